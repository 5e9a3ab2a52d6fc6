#pragma once

#include "KivFlux/ComfyClient.h"
#include "KivFlux/GeneratedPicture.h"

#include <optional>
#include <stop_token>
#include <string>

namespace kiv::flux {

// Text to image with FLUX.1 Schnell on the local ComfyUI server.
class FluxGenerator {
public:
    explicit FluxGenerator(ComfyConnection connection);

    static ComfyMember member();

    // Whether the server answers at all; says nothing of its model files.
    bool checkComfyUI() { return m_client.checkAvailable(); }

    // The saved picture with the size asked for, which is not read from the
    // file. Width, height and steps go into the graph unchanged.
    std::optional<GeneratedPicture> generate(const std::string& prompt, std::int64_t width, std::int64_t height, std::int64_t steps,
        std::stop_token stop = {});

    // The nine-node graph, with a new seed.
    static nlohmann::json buildFluxSchnellWorkflow(const std::string& prompt, std::int64_t width, std::int64_t height, std::int64_t steps);

private:
    ComfyClient m_client;
};

} // namespace kiv::flux
