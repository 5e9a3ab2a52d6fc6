/*
 * Answers a desktop turn that asks for a medium no engine here can make with text on what to set
 * up, as a complete event stream. Deciding sends nothing on the connection, so the answer can be
 * held and written later.
 */
#include "KivBrain/Chat/Turn/TurnIntercepts.h"

#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"

#include <fmt/format.h>

namespace kiv::brain::chat {

std::optional<CreativeAnswer> creativeAnswerFor(
    std::string_view clientSource, std::string_view userText, const CreativeEngines& engines, BrainLog& log)
{
    if (clientSource != clientSourceDesktop)
        return std::nullopt;
    auto capability = CreativeIntentClassifier::capability(userText);
    if (!capability)
        return std::nullopt;
    // An empty `canMake` slot counts as able, so without engine information the turn still goes to
    // the model.
    if (!engines.canMake || engines.canMake(*capability)) {
        log.emit(Severity::info,
            fmt::format("[ChatStream] Creative intent detected ({}) \u2192 an engine of this machine can make it; the model takes the turn",
                rawValue(*capability)));
        return std::nullopt;
    }
    log.emit(Severity::info,
        fmt::format("[ChatStream] Creative intent detected ({}) \u2014 no engine of this machine can make it; saying what to set up",
            rawValue(*capability)));
    auto text = engines.setupHint ? engines.setupHint(*capability) : std::string(noCreativeEngineText);
    return CreativeAnswer { *capability, std::move(text) };
}

void writeCreativeAnswer(ChatConnection& connection, const CreativeAnswer& answer)
{
    // The head must precede the events, and `done` is written here because this function sends the
    // whole stream.
    rawSend(connection, std::string(responseHead));
    writeEvent(connection, chatstreamevent::token(answer.text));
    writeEvent(connection, chatstreamevent::done());
}

} // namespace kiv::brain::chat
