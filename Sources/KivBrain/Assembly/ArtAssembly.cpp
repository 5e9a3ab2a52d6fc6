#include "KivBrain/Assembly/ArtAssembly.h"

#include "KivArt/ArtRenderPort.h"
#include "KivArt/ArtTools.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/Assembly/DrawingFamily.h"
#include "KivBrain/Assembly/VideoAnimationAssembly.h"
#include "KivBrain/Routes/StoreAnswers.h"
#include "KivCanvas/CanvasStore.h"

#include <array>
#include <filesystem>

namespace kiv::brain {

namespace {

// Each piece is shown on the canvas before the tool answers.
art::ArtTools::CanvasWrite canvasWrite(const CanvasAssembly* canvas)
{
    if (!canvas || !canvas->store || !canvas->mainQueue)
        return {};
    return [store = canvas->store, queue = canvas->mainQueue](const std::string& title, const std::string& page) {
        queue->runAndWait([&] { store->write(title, page, canvas::WriteMode::replace, std::nullopt, std::nullopt); });
    };
}

ToolFamily artTools(const ArtFamilyInputs& inputs)
{
    auto tools = std::make_shared<art::ArtTools>(*inputs.store, canvasWrite(inputs.canvas));
    // Pieces are drawn in the desktop's web views; the gallery is on disk.
    return { .toolNames = art::ArtTools::toolNames(),
        .definition = [](const std::string& name) { return art::ArtTools::definition(name); },
        .execute = [tools, store = inputs.store](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
            return tools->execute(name, args);
        },
        .toolNeeds = { { "art_render", { ToolNeed::window() } }, { "art_iterate", { ToolNeed::window() } } } };
}

// One line per family, in no particular order: the bootstrap registers
// them in its own fixed order. A family of its own module adds its maker
// here.
constexpr auto artFamilyMakers = std::to_array<ArtFamilyMaker>({
    { "art", artTools },
    { "video_animation", makeVideoAnimationFamily },
    { "viver", makeDrawingFamily },
});

} // namespace

ArtAssembly::ArtAssembly(BrainShared& shared, const BrainOptions& options, const MediaAssembly& media, const CanvasAssembly* canvas)
    : renderer(options.artRenderer ? options.artRenderer : art::ArtRenderPort::unavailable())
    , store(std::make_shared<art::ArtStore>(renderer, (std::filesystem::path(shared.layout.data) / "art").string(), shared.layout.data + "/backups/art"))
{
    // The gallery opens with the program, so health names its file when it
    // cannot serve, and the art tools and roads answer that state.
    const std::string gallery(art::ArtStore::kGalleryFileName);
    shared.stores->add(gallery, (std::filesystem::path(shared.layout.data) / gallery).string(), "backups/art", [store = store] { return store->galleryState(); });
    // The registry keeps the store for its reading: the store keeps the registry weakly, or neither would go.
    store->readProblemsFrom([stores = std::weak_ptr(shared.stores), gallery] { return storeanswer::unservedStore(stores.lock().get(), gallery); });
    shared.stores->openOrWait(gallery, [store = store] { (void)store->gallery(); });
    const ArtFamilyInputs inputs { shared, options, media, canvas, renderer, store };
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
