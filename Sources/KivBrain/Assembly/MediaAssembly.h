#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include "KivBase/HookSlot.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivImageGen/ImageGenEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::immune {
class ImmuneBus;
}

namespace kiv::flux {
struct ComfyConnection;
class FluxGenerator;
class KontextGenerator;
class SAM2Extractor;
}

namespace kiv::imagegen {
class ImageGenStore;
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
    // Hears every picture the engine keeps; the creations list fills it.
    base::HookSlot<std::function<void(const imagegen::ImageCreation&)>> creationAnnouncer;

    // A new client, so each extraction probes the server afresh.
    std::unique_ptr<flux::SAM2Extractor> makeSAM2Extractor() const;
    // The store's library as the creations sync reads and fills it.
    std::shared_ptr<CreationsImageLibrary> creationsLibrary() const;
    // The picture tools over the store's engine; each picture is shown on
    // `canvas` (none: it is only kept) before the tool answers.
    ToolFamily imageToolFamily(const CanvasAssembly* canvas) const;
    // The music tool; each song plays on `canvas` before the tool answers.
    ToolFamily musicToolFamily(const CanvasAssembly* canvas) const;
    // The song route's client and key, and health's music flag.
    void offerRoutes(GatewayServices& services) const;

private:
    flux::ComfyConnection connection() const;

    BrainLog& m_log;
    immune::ImmuneBus* m_immuneBus { nullptr };
};

} // namespace kiv::brain
