#pragma once

#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string_view>

namespace kiv::brain {

// Recognises a successful image generation in a tool's result text and
// builds the "tool_artifact" event that shows the picture in the chat.
class ImageArtifactSniffer {
public:
    static std::optional<nlohmann::json> sniff(std::string_view toolName, std::string_view result);
};

} // namespace kiv::brain
