#pragma once

#include "KivBrain/Assembly/BrainShared.h"

#include <memory>
#include <string>

namespace kiv::flux {
struct ComfyConnection;
class FluxGenerator;
class KontextGenerator;
class SAM2Extractor;
}

namespace kiv::brain {

// Where the brain's media clients find their servers.
struct MediaEndpoints {
    std::string comfyUIBaseURL;
    // How long a ComfyUI probe answer is reused.
    double healthCacheDuration { 60 };
    // Where the figure-extraction model runs on the ComfyUI server: Apple's
    // "mps" exists only on a Mac.
    std::string sam2Device { "cpu" };
};

// The local picture workflows on the ComfyUI server the program names: one
// text-to-image and one image-edit client for the image engine, and a
// figure-extraction client per request for the art tools. Their failure
// lines go to the brain's log.
class MediaAssembly {
public:
    MediaAssembly(BrainShared& shared, const BrainOptions& options);
    ~MediaAssembly();
    MediaAssembly(const MediaAssembly&) = delete;
    MediaAssembly& operator=(const MediaAssembly&) = delete;

    const MediaEndpoints endpoints;
    std::shared_ptr<flux::FluxGenerator> flux;
    std::shared_ptr<flux::KontextGenerator> kontext;

    // A new client, so each extraction probes the server afresh.
    std::unique_ptr<flux::SAM2Extractor> makeSAM2Extractor() const;

private:
    flux::ComfyConnection connection() const;

    BrainLog& m_log;
};

} // namespace kiv::brain
