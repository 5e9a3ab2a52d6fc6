#pragma once

#include "KivFlux/ComfyClient.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace kiv::flux {

// The motion between two keyframes as an MP4, with ToonCrafter on the local
// ComfyUI server.
class ToonCrafterGenerator {
public:
    explicit ToonCrafterGenerator(ComfyConnection connection);

    static ComfyMember member();

    // Whether the server offers the ToonCrafter interpolation node.
    bool checkAvailable() { return m_client.checkAvailable(); }

    // The video's bytes; does not probe.
    std::optional<std::string> tween(const std::string& frameA, const std::string& frameB, const std::string& prompt, std::int64_t frames,
        std::int64_t fps, std::int64_t steps, double cfg, std::stop_token stop = {});

    // The thirteen-node graph, with a new seed.
    static nlohmann::json buildWorkflow(const std::string& frameAName, const std::string& frameBName, const std::string& prompt,
        std::int64_t frames, std::int64_t fps, std::int64_t steps, double cfg);

private:
    ComfyClient m_client;
};

} // namespace kiv::flux
