#pragma once

#include "KivFlux/ComfyClient.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kiv::flux {

// A still picture set in motion as an MP4, with Wan 2.2 TI2V-5B on the local
// ComfyUI server.
class WanGenerator {
public:
    // What the sampler is steered away from.
    static constexpr std::string_view negativePrompt
        = "Bright tones, overexposed, static, blurred details, subtitles, style, works, paintings, images, static, overall gray, worst "
          "quality, low quality, JPEG compression residue, ugly, incomplete, extra fingers, poorly drawn hands, poorly drawn faces, "
          "deformed, disfigured, misshapen limbs, fused fingers, still picture, messy background, three legs, many people in the "
          "background, walking backwards";

    explicit WanGenerator(ComfyConnection connection);

    static ComfyMember member();

    // Whether the server's Wan model loader offers a TI2V-5B file.
    bool checkAvailable() { return m_client.checkAvailable(); }

    // The video's bytes; does not probe.
    std::optional<std::string> animate(const std::string& seedImage, const std::string& prompt, std::int64_t frames, std::int64_t fps,
        std::int64_t steps, double cfg, std::stop_token stop = {});

    // The eleven-node graph, with a new seed.
    static nlohmann::json buildWorkflow(const std::string& seedFilename, const std::string& prompt, std::int64_t frames, std::int64_t fps,
        std::int64_t steps, double cfg);

    // The probe's test: a model list naming a TI2V-5B file.
    static bool offersTI2V5B(int status, const std::string& body);

private:
    ComfyClient m_client;
};

} // namespace kiv::flux
