#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop {

// The "voice" tool family: "speak_text" reads a chosen text aloud through
// the speech output, apart from any voice conversation.
class VoiceTools {
public:
    static constexpr std::size_t maxSpokenCharacters = 8000;

    // Starts speaking a whole text (stopping whatever was said before) and
    // returns once speech has started.
    using Speak = std::function<void(const std::string& text)>;

    static std::vector<std::string> toolNames();
    static std::optional<nlohmann::json> definition(const std::string& name);
    static std::string execute(const std::string& toolName, const brain::ToolArguments& args, const Speak& speak);

    static brain::ToolFamily family(Speak speak);
};

} // namespace kiv::desktop
