#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <memory>
#include <string_view>

namespace kiv::art {
class ArtRenderPort;
class ArtStore;
}

namespace kiv::brain {

class CanvasAssembly;
class MediaAssembly;
struct BrainOptions;
struct BrainShared;

// What an art tool family is made from, valid while it is made: the brain's
// shared pieces and options, the picture workflows of the media assembly, the canvas its
// results are shown on (none: they are only kept) and the port that renders
// agent-written code, unfilled in a brain without a desktop.
struct ArtFamilyInputs {
    BrainShared& shared;
    const BrainOptions& options;
    const MediaAssembly& media;
    const CanvasAssembly* canvas;
    std::shared_ptr<art::ArtRenderPort> renderer;
    // The brain's one render manager and art gallery ("<data>/art").
    std::shared_ptr<art::ArtStore> store;
};

// Makes one tool family under its bootstrap label.
struct ArtFamilyMaker {
    std::string_view label;
    ToolFamily (*make)(const ArtFamilyInputs& inputs);
};

// The art families: the generative-art tools and those built on the same
// renderers, each made once, as the brain is composed.
class ArtAssembly {
public:
    ArtAssembly(BrainShared& shared, const BrainOptions& options, const MediaAssembly& media, const CanvasAssembly* canvas);
    ~ArtAssembly();
    ArtAssembly(const ArtAssembly&) = delete;
    ArtAssembly& operator=(const ArtAssembly&) = delete;

    // The program's renderer, else one whose calls err at once.
    const std::shared_ptr<art::ArtRenderPort> renderer;
    const std::shared_ptr<art::ArtStore> store;

    // Each family by its bootstrap label.
    ToolFamilies families;

    // Puts each art family in `toolFamilies`, keeping one the program
    // brought under the same label.
    void offerFamilies(ToolFamilies& toolFamilies) const;
};

} // namespace kiv::brain
