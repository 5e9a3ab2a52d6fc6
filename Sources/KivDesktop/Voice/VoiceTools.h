#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Tools/ToolFamily.h"

#include <chrono>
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

    // How a spoken text ended for the caller: heard to its end, or still
    // playing when the wait for it ran out.
    enum class Spoken {
        heard,
        stillPlaying,
    };

    // Speaks a whole text (stopping whatever was said before) and returns
    // once it was heard, or its wait ran out, or with why it was not heard.
    using Speak = std::function<Expected<Spoken>(const std::string& text)>;

    // How long a caller waits for `characters` to be spoken: a system
    // voice's slow pace with room for the voice to start.
    static std::chrono::milliseconds speakingBound(std::size_t characters);

    static std::vector<std::string> toolNames();
    static std::optional<nlohmann::json> definition(const std::string& name);
    static std::string execute(const std::string& toolName, const brain::ToolArguments& args, const Speak& speak);

    static brain::ToolFamily family(Speak speak);
};

} // namespace kiv::desktop
