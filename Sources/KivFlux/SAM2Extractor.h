#pragma once

#include "KivFlux/ComfyClient.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv::flux {

// Cuts the three figures of a triptych (left, center and right panel) out
// as alpha-masked pictures with SAM2.1 on the local ComfyUI server.
class SAM2Extractor {
public:
    // `device` is where the segmentation model runs on the server.
    SAM2Extractor(ComfyConnection connection, std::string device);

    static ComfyMember member();

    bool checkAvailable() { return m_client.checkAvailable(); }

    // Exactly three pictures, left, center and right, or nothing.
    std::optional<std::vector<std::string>> extractFigures(const std::string& triptychData, std::int64_t width, std::int64_t height,
        std::stop_token stop = {});

    std::optional<std::string> uploadImage(const std::string& picture) { return m_client.upload(picture); }

    nlohmann::json buildExtractionWorkflow(const std::string& uploadedFilename, std::int64_t width, std::int64_t height) const;

    // The positive point of each panel as the graph takes it: [{"x":…,"y":…}].
    static std::array<std::string, 3> panelPoints(std::int64_t width, std::int64_t height);

private:
    std::optional<std::vector<std::string>> pollForThreeImages(const std::string& promptId, std::stop_token stop);

    ComfyClient m_client;
    const std::string m_device;
};

} // namespace kiv::flux
