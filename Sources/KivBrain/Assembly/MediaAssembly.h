#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include "KivBase/HookSlot.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Creative/CreativeProvider.h"
#include "KivImageGen/ImageGenEngine.h"
#include "KivImageGen/ImageGenTools.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace kiv::flux {
struct ComfyConnection;
class FluxGenerator;
class KontextGenerator;
class SAM2Extractor;
class ToonCrafterGenerator;
class WanGenerator;
}

namespace kiv::imagegen {
class CreationsList;
class ImageGenStore;
}

namespace kiv::videogen {
class RunwayEngine;
}

namespace kiv::musicgen {
class ACEStepBackend;
class MusicGenEngine;
}

namespace kiv::brain {

class CanvasAssembly;
class CreationsImageLibrary;
struct GatewayServices;

// Where the brain's media clients find their servers.
struct MediaEndpoints {
    std::string comfyUIBaseURL {};
    // How long a ComfyUI probe answer is reused.
    double healthCacheDuration { 60 };
    // Where the figure-extraction model runs on the ComfyUI server: Apple's
    // "mps" exists only on a Mac.
    std::string sam2Device { "cpu" };
    // The hosted image service's origin.
    std::string pollinationsBaseURL {};
    // The waits between a workflow's history look-ups; real ones when empty.
    std::function<void(std::chrono::nanoseconds, std::stop_token)> comfyPollWait {};
};

// The local picture workflows on the ComfyUI server the program names: one
// text-to-image and one image-edit client for the image engine, and a
// figure-extraction client per request for the art tools. Their failure
// lines go to the brain's log. And the one image engine with its library
// under the support folder, which the creations sync lists unless the
// program brings a library of its own. And the song makers: ACE-Step on the
// same ComfyUI and the cloud song client, both saving to "<data>/Music".
class MediaAssembly {
public:
    MediaAssembly(BrainShared& shared, const BrainOptions& options);
    ~MediaAssembly();
    MediaAssembly(const MediaAssembly&) = delete;
    MediaAssembly& operator=(const MediaAssembly&) = delete;

    const MediaEndpoints endpoints;
    std::shared_ptr<flux::FluxGenerator> flux {};
    std::shared_ptr<flux::KontextGenerator> kontext {};

    std::shared_ptr<imagegen::ImageGenStore> images {};

    std::shared_ptr<musicgen::ACEStepBackend> aceStep {};
    std::shared_ptr<musicgen::MusicGenEngine> songs {};
    // The user's cloud song key: the program's resolver, else the keychain's
    // "SUNO_API_KEY", else the variable of that name.
    std::function<std::optional<std::string>()> songKey {};
    // Whether songKey answers a key, for the health answer: it rereads the
    // keychain only after a key is stored or a moment has passed.
    std::function<bool()> songKeyPresent {};
    // The keychain's "RUNWAY_API_KEY", else the variable of that name.
    std::function<std::optional<std::string>()> videoKey {};
    std::shared_ptr<videogen::RunwayEngine> runway {};
    // Hears every picture the engine keeps; the creations list fills it.
    base::HookSlot<std::function<void(const imagegen::ImageCreation&)>> creationAnnouncer;
    // Everything made, on its own main queue.
    std::shared_ptr<imagegen::CreationsList> creations {};

    // The program's list, else one of the brain's own on the canvas's main
    // queue, seeded from the store's library. Each kept picture is listed
    // before the engine answers, and regeneration runs through the engine
    // onto the canvas.
    void attachCreationsList(std::shared_ptr<imagegen::CreationsList> given, const CanvasAssembly& canvas);
    // Lists what the canvas's creations hook hands it.
    std::function<void(const CanvasCreationItem&)> creationSink() const;

    // A new client, so each extraction probes the server afresh.
    std::unique_ptr<flux::SAM2Extractor> makeSAM2Extractor() const;
    // The same for the art tools' keyframe tweens and the video-animation
    // tools' image animations.
    std::unique_ptr<flux::ToonCrafterGenerator> makeToonCrafter() const;
    std::unique_ptr<flux::WanGenerator> makeWan() const;
    // The store's library as the creations sync reads and fills it.
    std::shared_ptr<CreationsImageLibrary> creationsLibrary() const;
    // The picture tools over the store's engine; each picture is shown on
    // `canvas` (none: it is only kept) before the tool answers.
    ToolFamily imageToolFamily(const CanvasAssembly* canvas) const;
    // The music tool; each song plays on `canvas` before the tool answers.
    ToolFamily musicToolFamily(const CanvasAssembly* canvas) const;
    // The video tool; videos go to the canvas's video folder, and each is
    // shown on `canvas` and listed once before the tool answers.
    ToolFamily runwayToolFamily(const CanvasAssembly* canvas) const;
    // Whether one of these engines can make `capability` now: pictures on
    // ComfyUI or, unless local-only mode is on, the hosted service; songs on
    // ACE-Step or with a cloud key; videos on ComfyUI's video workflows or
    // with a Runway key. Local-only mode leaves the song and video tools
    // out, so neither is made then. Speech is the model's to answer.
    bool canMake(CreativeCapability capability) const;
    // What the user starts or stores so that `capability` can be made here.
    std::string setupHint(CreativeCapability capability) const;
    // The song route's client and key, and health's music flag.
    void offerRoutes(GatewayServices& services) const;

private:
    flux::ComfyConnection connection() const;
    imagegen::CanvasDelivery canvasDelivery(const CanvasAssembly* canvas) const;

    BrainLog& m_log;
    BrainShared& m_shared;
    std::string m_videoFolder;
};

} // namespace kiv::brain
