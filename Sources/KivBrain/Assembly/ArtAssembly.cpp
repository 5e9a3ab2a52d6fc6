#include "KivBrain/Assembly/ArtAssembly.h"

#include "KivArt/ArtRenderPort.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/Assembly/DrawingFamily.h"
#include "KivBrain/Assembly/VideoAnimationAssembly.h"

#include <array>

namespace kiv::brain {

namespace {

ToolFamily noArtToolsYet(const ArtFamilyInputs&)
{
    return {};
}

// One line per family, in no particular order: the bootstrap registers
// them in its own fixed order. A family of its own module adds its maker
// here.
constexpr auto artFamilyMakers = std::to_array<ArtFamilyMaker>({
    { "art", noArtToolsYet },
    { "video_animation", makeVideoAnimationFamily },
    { "viver", makeDrawingFamily },
});

} // namespace

ArtAssembly::ArtAssembly(BrainShared& shared, const BrainOptions& options, const MediaAssembly& media, const CanvasAssembly* canvas)
    : renderer(options.artRenderer ? options.artRenderer : art::ArtRenderPort::unavailable())
{
    const ArtFamilyInputs inputs { shared, options, media, canvas, renderer };
    for (const auto& maker : artFamilyMakers)
        families.emplace(std::string(maker.label), maker.make(inputs));
}

ArtAssembly::~ArtAssembly() = default;

void ArtAssembly::offerFamilies(ToolFamilies& toolFamilies) const
{
    for (const auto& [label, family] : families)
        toolFamilies.try_emplace(label, family);
}

} // namespace kiv::brain
