/*
 * Carries a finished chat turn to its side effects: the desktop's transcript, the memory's event
 * stream and the distiller. Each of the three checks the client source first, then takes the
 * latest user text from the request's messages and the reply from its caller. They share no state
 * and can run without one another; what they need comes in through the services struct. A failed
 * append to the stream ends as a warning in the log and does not reach the chat turn.
 */
#include "KivBrain/Chat/Roads/TurnMirroring.h"

#include "KivBrain/BrainLog.h"
#include "KivText/Text.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBase/Hash.h"
#include "KivBase/Uuid.h"

#include <fmt/format.h>

#include <cctype>

namespace kiv::brain::chat {

namespace {

BrainLog& logOf(const TurnSideEffectServices& services)
{
    return *services.log;
}

// Doubles as the test for which clients are kept: the stream and the distiller both skip a turn
// whose source gives no channel.
std::optional<std::string_view> streamChannel(std::string_view clientSource)
{
    if (clientSource == clientSourceIOS)
        return iosChatChannel;
    if (clientSource == clientSourceDesktop)
        return desktopChatChannel;
    return std::nullopt;
}

// A missing id and one that is not a UUID both give nullopt; the question is then mirrored without
// an id rather than dropped.
std::optional<TurnID> userMessageID(const std::vector<ChatStreamRequestBody::Message>& messages)
{
    const ChatStreamRequestBody::Message* message = lastUserMessage(messages);
    if (!message || !message->id)
        return std::nullopt;
    return turnIDFromText(*message->id);
}

void appendEvent(const TurnSideEffectServices& services, std::string_view channel, std::string_view author, std::string content,
    std::string_view role)
{
    StreamEventEntry entry;
    entry.channelKey = std::string(channel);
    entry.agentID = std::string(author);
    entry.content = std::move(content);
    entry.metadata = { { "role", std::string(role) } };
    // Each entry is appended on its own, so a question that fails to append does not keep the
    // reply from being tried.
    if (Expected<std::int64_t> appended = services.eventStream->append(entry); !appended)
        logOf(services).emit(Severity::warn, "[ChatStreamRoute] event stream append failed: " + appended.error().message);
}

} // namespace

std::optional<TurnID> turnIDFromText(std::string_view text)
{
    const std::optional<kiv::Uuid> uuid = kiv::Uuid::parse(text);
    if (!uuid)
        return std::nullopt;
    TurnID bytes {};
    std::size_t index = 0;
    const std::string& canonical = uuid->text();
    // Hyphens in UUID text fall between byte pairs, so looking for one at the start of a pair is
    // enough. The index bound keeps the writes inside the 16 bytes.
    for (std::size_t position = 0; position + 1 < canonical.size() && index < bytes.size();) {
        if (canonical[position] == '-') {
            ++position;
            continue;
        }
        // Two hex digits make one byte, high digit first: "7F" gives 7 * 16 + 15 = 127.
        bytes[index++] = static_cast<std::uint8_t>(base::hexDigitValue(canonical[position]) * 16 + base::hexDigitValue(canonical[position + 1]));
        position += 2;
    }
    return bytes;
}

std::optional<MirroredExchange> exchangeOf(const std::vector<ChatStreamRequestBody::Message>& messages, std::string_view reply,
    const TurnID& replyID)
{
    std::string question = recentUserText(messages);
    if (question.empty())
        return std::nullopt;
    MirroredExchange exchange { .question = { userMessageID(messages), std::move(question) } };
    // Without a reply the field stays unset, so replyID goes unused.
    if (!reply.empty())
        exchange.reply = MirroredLine { replyID, std::string(reply) };
    return exchange;
}

void mirrorIOSTurnIfNeeded(std::string_view clientSource, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view assistantText, const TurnID& assistantID, const TurnSideEffectServices& services)
{
    if (clientSource != clientSourceIOS || !services.desktopMode)
        return;
    // The desktop's slot hops onto its own UI thread itself.
    const auto mirror = services.desktopMode->slots().mirrorIOSExchange;
    // An unset slot ends here, before the messages are searched for a question.
    if (!mirror)
        return;
    if (auto exchange = exchangeOf(messages, assistantText, assistantID))
        mirror(*exchange);
}

void writeToStreamIfNeeded(std::string_view clientSource, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view assistantText, std::string_view agentID, const TurnSideEffectServices& services)
{
    const std::optional<std::string_view> channel = streamChannel(clientSource);
    if (!channel || !services.eventStream)
        return;
    std::string userText = recentUserText(messages);
    if (!userText.empty())
        appendEvent(services, *channel, "user", std::move(userText), "user");
    // The reply goes second, so the append-only stream keeps question and answer in reading order.
    if (!assistantText.empty())
        appendEvent(services, *channel, agentID, std::string(assistantText), "assistant");
}

void distillExchangeIfNeeded(std::string_view clientSource, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view assistantText, std::string_view model, const std::set<std::string>& executedToolNames,
    const TurnSideEffectServices& services)
{
    BrainLog& log = logOf(services);
    if (!streamChannel(clientSource)) {
        log.emitDebug([&] {
            return fmt::format("[Distill] Not keeping this exchange in memory: only chats of the desktop and the phone app are kept, "
                               "and this one came from client {}",
                clientSource);
        });
        return;
    }
    const std::string userText = recentUserText(messages);
    const std::size_t userLength = text::characterCount(userText);
    const std::size_t replyLength = text::characterCount(assistantText);
    // One empty half is enough to skip the exchange; a reply of 0 characters to a 12-character
    // message is logged with both counts.
    if (userText.empty() || assistantText.empty()) {
        log.emitDebug([&] {
            return fmt::format("[Distill] Not keeping this exchange in memory: the message ({} characters) or the reply ({} characters) is empty",
                userLength, replyLength);
        });
        return;
    }
    // A request without a "client" field counts as the desktop's, which puzzles
    // whoever sent it with curl; the line says so.
    const std::string_view clientNote = clientSource == clientSourceDesktop ? " (a request that names no client counts as the desktop's)" : "";
    log.emitDebug([&] {
        return fmt::format("[Distill] Keeping what this exchange says in memory: a {}-character message and a {}-character reply from client {}{}, "
                           "answered by {}",
            userLength, replyLength, clientSource, clientNote, model);
    });
    // The skill list is passed empty; the tool names are those the caller handed in.
    if (services.distiller)
        services.distiller->processExchange(userText, std::string(assistantText), std::string(model), {}, executedToolNames);
}

} // namespace kiv::brain::chat
