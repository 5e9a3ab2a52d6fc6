#pragma once

#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Creative/CreativeProvider.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

class BrainLog;

} // namespace kiv::brain

namespace kiv::brain::chat {

// What this machine's own media engines can make now. No `canMake` slot
// leaves every creative turn to the model.
struct CreativeEngines {
    std::function<bool(CreativeCapability)> canMake;
    // What to start or store so an engine can; asked only when none can.
    std::function<std::string(CreativeCapability)> setupHint;
};

inline constexpr std::string_view noCreativeEngineText = "Nothing on this machine can make that right now.\n";

// A desktop turn asking for a medium that no engine here can make: the
// text that says what to set up.
struct CreativeAnswer {
    CreativeCapability capability;
    std::string text;
};

// Nothing when the turn is not a desktop one, asks for no medium, or an
// engine of this machine can make it (the model then takes the turn with
// the media tools).
std::optional<CreativeAnswer> creativeAnswerFor(
    std::string_view clientSource, std::string_view userText, const CreativeEngines& engines, BrainLog& log);

// Head, token, done.
void writeCreativeAnswer(ChatConnection& connection, const CreativeAnswer& answer);

} // namespace kiv::brain::chat
