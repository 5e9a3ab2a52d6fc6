#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/DesktopModeBridge.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

} // namespace kiv::brain

namespace kiv::brain::chat {

// One entry of the memory's append-only event stream.
struct StreamEventEntry {
    enum class Kind {
        message,
    };
    Kind kind { Kind::message };
    std::string channelKey;
    std::string agentID;
    std::string content;
    std::map<std::string, std::string> metadata;
    std::optional<std::int64_t> parentID;
    std::optional<std::string> userID;
};

// The event stream as the chat turn writes to it.
class EventStreamWriter {
public:
    virtual ~EventStreamWriter() = default;
    // Appends one entry and gives its id; the caller waits for it.
    virtual Expected<std::int64_t> append(const StreamEventEntry& entry) = 0;
};

// The memory router's intake of finished exchanges.
class ExchangeDistiller {
public:
    virtual ~ExchangeDistiller() = default;
    // Only queues the extraction; returns at once and never fails the caller.
    virtual void processExchange(const std::string& userMessage, const std::string& assistantResponse, const std::string& model,
        const std::vector<std::string>& activeSkillIDs, const std::set<std::string>& executedToolNames)
        = 0;
};

// Where a finished turn's side effects go. An absent service is skipped, as
// when the memory or the desktop is not running.
struct TurnSideEffectServices {
    DesktopModeBridge* desktopMode { nullptr }; // no mirroring to the desktop when null
    std::shared_ptr<EventStreamWriter> eventStream;
    std::shared_ptr<ExchangeDistiller> distiller;
    BrainLog* log { nullptr }; // required
};

inline constexpr std::string_view iosChatChannel = "ios:chat";
inline constexpr std::string_view desktopChatChannel = "desktop:chat";
// The model name a coding-agent turn is distilled under.
inline constexpr std::string_view codingAgentDistillModel = "cc-zuraziru";

using conversation::markedAsCut;

// The 16 bytes of a UUID written in its hyphenated text form, either case.
std::optional<TurnID> turnIDFromText(std::string_view text);

// The turn's latest user text under its own message id (when that is a
// UUID) and the reply under replyID, as one exchange; none without a
// question, and the question alone when the reply is empty.
std::optional<MirroredExchange> exchangeOf(const std::vector<ChatStreamRequestBody::Message>& messages, std::string_view reply,
    const TurnID& replyID);

// Echoes a phone turn into the desktop's transcript as one exchange. Other
// sources, a turn without a question and an unset slot are skipped.
void mirrorIOSTurnIfNeeded(std::string_view clientSource, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view assistantText, const TurnID& assistantID, const TurnSideEffectServices& services);

// Appends a phone or desktop turn to the event stream: the user's latest text,
// then the reply under agentID. Empty halves are skipped.
void writeToStreamIfNeeded(std::string_view clientSource, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view assistantText, std::string_view agentID, const TurnSideEffectServices& services);

// Hands a phone or desktop exchange with both halves present to the memory
// router, and logs whether it did. The tools the turn ran go with it, so the
// librarian can leave alone what sensitive tools brought into the reply.
void distillExchangeIfNeeded(std::string_view clientSource, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view assistantText, std::string_view model, const std::set<std::string>& executedToolNames,
    const TurnSideEffectServices& services);

} // namespace kiv::brain::chat
