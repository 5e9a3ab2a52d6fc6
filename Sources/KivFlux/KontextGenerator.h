#pragma once

#include "KivFlux/ComfyClient.h"
#include "KivFlux/GeneratedPicture.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::flux {

// Edits a reference picture by an instruction with FLUX.1 Kontext on the
// local ComfyUI server.
class KontextGenerator {
public:
    static constexpr std::int64_t kUnknownSide = 1024;

    explicit KontextGenerator(ComfyConnection connection);

    static ComfyMember member();

    // Whether the server's UNET loader offers a file whose name holds "kontext".
    bool checkAvailable() { return m_client.checkAvailable(); }

    // The saved picture with its size as its PNG header gives it, 1024 by
    // 1024 when the header cannot be read.
    std::optional<GeneratedPicture> generate(const std::string& prompt, const std::string& referenceImageData, std::int64_t steps,
        double guidance, std::stop_token stop = {});

    std::optional<std::string> uploadReferenceImage(const std::string& picture) { return m_client.upload(picture); }

    // The thirteen-node graph over the stored reference, with a new seed.
    static nlohmann::json buildKontextWorkflow(const std::string& prompt, const std::string& referenceFilename, std::int64_t steps,
        double guidance);

    // Width and height from the header of a PNG file; nothing for anything else.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parsePNGDimensions(std::string_view data);

    static bool offersKontextModel(int status, const std::string& body);

private:
    ComfyClient m_client;
};

} // namespace kiv::flux
