// The chat session's ties to the rest of the system: recording turns,
// handing finished conversations to memory, loading stored conversations,
// injecting turns made elsewhere and following the phone's turns.

#include "KivChat/ChatViewModel.h"

#include "KivAppKitQt/ChatCostObserver.h"
#include "KivBase/KIVLog.h"
#include "KivBase/Time.h"
#include "KivSQLite/Database.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <iostream>

namespace kiv::chat {
namespace {

using conversation::Role;
using conversation::Turn;

conversation::Timestamp timestampOf(time::TimePoint moment)
{
    return time::unixSeconds(moment);
}

time::TimePoint timePointOf(conversation::Timestamp seconds)
{
    return time::fromUnixSeconds(seconds, "timestamp", time::Resolution::clock).value_or(time::TimePoint {});
}


} // namespace

std::optional<std::string> ChatViewModel::openConversationStore()
{
    if (m_conversationStore)
        return std::nullopt;
    if (!m_services.openConversationStore)
        return "no conversation store in this program";
    auto opened = m_services.openConversationStore();
    if (!opened)
        return opened.error().message;
    m_conversationStore = std::move(*opened);
    return std::nullopt;
}

void ChatViewModel::detachFromBrain()
{
    m_brainStopped = true;
    m_conversationStore.reset();
}

void ChatViewModel::recordUserTurn(const ChatMessage& bubble, const std::optional<std::string>& agentId, const std::string& surface)
{
    if (m_services.appendContinuityEvent)
        m_services.appendContinuityEvent({ "desktop:chat", agentId.value_or("user"), bubble.content, "user" });
    if (!m_services.openConversationStore)
        return;
    // The chat's conversation is made under the session's own id with its
    // first turn, so a turn the file cannot take yet still knows where it goes.
    UnsavedWrite write { .opensConversation = !m_conversationCreated, .title = std::nullopt,
        .turn = { bubble.id, m_conversationId, Role::user, bubble.content, agentId, timestampOf(bubble.timestamp), std::nullopt, surface } };
    if (write.opensConversation) {
        auto title = text::firstCodePoints(bubble.content, kTitleCharacters);
        write.title = title.empty() ? std::nullopt : std::optional(title);
    }
    m_conversationCreated = true;
    storeInOrder(std::move(write));
}

void ChatViewModel::recordAssistantTurn(const ChatMessage& bubble, const std::string& surface, ExchangeKeeper keeper)
{
    if (bubble.content.empty())
        return;
    if (m_services.appendContinuityEvent)
        m_services.appendContinuityEvent({ "desktop:chat", bubble.agentName.value_or("assistant"), bubble.content, "assistant" });
    if (!m_services.openConversationStore)
        return;
    std::optional<std::string> userMessage;
    for (auto message = m_messages.messages().rbegin(); message != m_messages.messages().rend(); ++message)
        if (message->role == ChatMessage::Role::user) {
            userMessage = message->content;
            break;
        }
    // No conversation exists yet (no user turn was recorded): storing under the
    // fresh id would leave a turn without its conversation.
    if (m_conversationCreated) {
        storeInOrder({ .opensConversation = false, .title = std::nullopt,
            .turn = { bubble.id, m_conversationId, Role::assistant, bubble.content, bubble.agentName, timestampOf(bubble.timestamp),
                std::nullopt, surface } });
    } else {
        base::KIVLog::warn("the reply was not stored: this chat has no stored conversation yet", "ChatViewModel");
    }
    if (keeper == ExchangeKeeper::thisSession && userMessage && !userMessage->empty() && m_services.processExchange)
        m_services.processExchange(*userMessage, bubble.content, m_lastAssistantModel.value_or("unknown"));
}

// MARK: turns the file did not take yet

namespace {

// SQLite's primary result codes of a file another connection holds.
constexpr int kSQLiteBusy = 5;
constexpr int kSQLiteLocked = 6;

std::string heldFileReason(const std::string& path)
{
    return "another program holds " + path + "; close it there";
}

bool isBusy(const conversation::ConversationError& error)
{
    const int primary = error.code & 0xFF;
    return primary == kSQLiteBusy || primary == kSQLiteLocked;
}

std::string reasonOf(const conversation::ConversationError& error, const std::string& path)
{
    if (isBusy(error))
        return heldFileReason(path);
    return error.message;
}

// Whether another connection holds the file's write lock now, asked without
// waiting for it: a retry must not hold the window while the file is held.
bool isHeldElsewhere(const std::string& path)
{
    auto database = sqlite::Database::open(path, { .mode = sqlite::OpenMode::readWrite, .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 0 });
    if (!database)
        return false;
    if (!(*database)->execute("BEGIN IMMEDIATE"))
        return true;
    (void)(*database)->execute("ROLLBACK");
    return false;
}

} // namespace

void ChatViewModel::storeInOrder(UnsavedWrite write)
{
    m_unsaved.push_back(std::move(write));
    // Turns already waiting go first; the retry under way writes this one
    // after them, and without a scheduler this turn is that retry.
    if (m_unsaved.size() == 1 || !m_scheduler)
        storeUnsavedOrRetry();
}

std::optional<std::string> ChatViewModel::writeUnsaved()
{
    while (!m_unsaved.empty()) {
        if (auto failure = openConversationStore())
            return failure;
        auto& write = m_unsaved.front();
        const auto& path = m_conversationStore->paths().dbPath;
        if (write.opensConversation) {
            auto made = m_conversationStore->upsertConversationForSync(write.turn.conversationId, write.title, write.turn.createdAt, write.turn.createdAt);
            if (!made)
                return reasonOf(made.error(), path);
            write.opensConversation = false;
        }
        if (auto stored = m_conversationStore->appendTurn(write.turn); !stored)
            return reasonOf(stored.error(), path);
        m_unsaved.pop_front();
    }
    return std::nullopt;
}

void ChatViewModel::storeUnsavedOrRetry()
{
    m_unsavedRetry.cancel();
    // A statement on a held file waits seconds for it; the window does not.
    if (m_conversationStore && isHeldElsewhere(m_conversationStore->paths().dbPath)) {
        keepUnsaved(heldFileReason(m_conversationStore->paths().dbPath));
        return;
    }
    auto waiting = m_unsaved.size();
    if (auto failure = writeUnsaved()) {
        keepUnsaved(*failure);
        return;
    }
    if (m_storeNotice)
        base::KIVLog::info(fmt::format("the {} chat turns kept while the conversation store could not take them are stored", waiting), "ChatViewModel");
    setStoreNotice(std::nullopt);
}

void ChatViewModel::keepUnsaved(const std::string& reason)
{
    if (!m_storeNotice)
        base::KIVLog::warn(fmt::format("{} chat turns are kept until the conversation store takes them: {}", m_unsaved.size(), reason), "ChatViewModel");
    setStoreNotice(std::string(kUnsavedNoticeStart) + reason + std::string(kUnsavedNoticeEnd));
    if (!m_scheduler)
        return;
    std::weak_ptr<ChatViewModel*> self = m_self;
    m_unsavedRetry = m_scheduler->schedule(kUnsavedRetryDelay, [self] {
        if (auto alive = self.lock())
            (*alive)->storeUnsavedOrRetry();
    });
}

void ChatViewModel::setStoreNotice(std::optional<std::string> value)
{
    if (m_storeNotice != value) {
        m_storeNotice = std::move(value);
        Q_EMIT storeNoticeChanged();
    }
}

void ChatViewModel::handOffConversation()
{
    if (!m_conversationStore || !m_conversationCreated)
        return;
    std::string fallback(kFallbackAgentId);
    if (m_services.digestSession)
        m_services.digestSession(m_conversationId, *m_conversationStore, fallback);
    if (m_services.distillConversationNow)
        m_services.distillConversationNow(m_conversationId);
    if (m_services.tagEpisodes)
        m_services.tagEpisodes(m_conversationId, *m_conversationStore, fallback);
    if (m_services.extractGoals)
        m_services.extractGoals(m_conversationId, *m_conversationStore, fallback);
}

void ChatViewModel::setConversationId(const Uuid& id)
{
    bool changed = m_conversationId != id;
    m_conversationId = id;
    m_chatId = id.text();
    m_costObserver.setChatId(m_chatId);
    if (changed)
        Q_EMIT conversationIdChanged();
}

void ChatViewModel::clearChat()
{
    emptyChat();
    handOffConversation();
    startNewConversation();
}

void ChatViewModel::forgetChat()
{
    emptyChat();
    startNewConversation();
}

void ChatViewModel::emptyChat()
{
    cancelActiveReply();
    ++m_generation;
    m_messages.reset({});
    setErrorMessage(std::nullopt);
    setPendingModelSuggestion(std::nullopt);
    setStreaming(false);
    if (m_persistence)
        m_persistence->clear();
}

void ChatViewModel::startNewConversation()
{
    setConversationId(Uuid::random());
    m_conversationCreated = false;
}

void ChatViewModel::loadConversation(const Uuid& id)
{
    cancelActiveReply();
    ++m_generation;
    setErrorMessage(std::nullopt);
    setPendingModelSuggestion(std::nullopt);
    setStreaming(false);
    if (auto failure = openConversationStore()) {
        base::KIVLog::warn("the conversation was not loaded: the store did not open (" + *failure + ")", "ChatViewModel");
        return;
    }
    auto turns = m_conversationStore->turns(id, std::nullopt);
    if (!turns) {
        base::KIVLog::warn("the conversation was not loaded: its turns could not be read (" + turns.error().message + ")", "ChatViewModel");
        return;
    }
    m_messages.reset(bubblesFrom(*turns));
    setConversationId(id);
    m_conversationCreated = true;
    save(std::string(kDesktopSurface));
}

void ChatViewModel::injectUserTurn(const std::string& text, std::optional<std::string> agentId, std::optional<Uuid> preMintedID,
    const std::string& surface, std::vector<Attachment> attachments)
{
    auto trimmed = text::trimmedWhitespace(text);
    if (trimmed.empty() && attachments.empty())
        return;
    ChatMessage user;
    user.id = preMintedID.value_or(Uuid::random());
    user.role = ChatMessage::Role::user;
    user.content = !trimmed.empty()   ? trimmed
        : attachments.size() == 1 ? "[Attachment: " + attachments.front().filename + "]"
                                  : fmt::format("[{} attachments]", attachments.size());
    user.timestamp = now();
    if (!attachments.empty())
        user.attachments = std::move(attachments);
    m_messages.append(user);
    save(surface);
    recordUserTurn(user, agentId, surface);
}

void ChatViewModel::injectAssistantTurn(const std::string& text, std::optional<std::string> agentName,
    std::optional<Uuid> preMintedID, const std::string& surface)
{
    auto trimmed = text::trimmedWhitespace(text);
    if (trimmed.empty())
        return;
    for (auto message = m_messages.messages().rbegin(); message != m_messages.messages().rend(); ++message) {
        if (message->role != ChatMessage::Role::assistant)
            continue;
        if (text::trimmedWhitespace(message->content) == trimmed && now() - message->timestamp < kDuplicateReplyWindow) {
            base::KIVLog::info("injectAssistantTurn dedup — last assistant message is identical, skipping", "ChatViewModel");
            return;
        }
        break;
    }
    ChatMessage bubble;
    bubble.id = preMintedID.value_or(Uuid::random());
    bubble.timestamp = now();
    bubble.role = ChatMessage::Role::assistant;
    bubble.content = trimmed;
    bubble.agentName = std::move(agentName);
    m_messages.append(bubble);
    save(surface);
    recordAssistantTurn(bubble, surface, ExchangeKeeper::thisSession);
}

std::vector<ChatMessage> ChatViewModel::bubblesFrom(const std::vector<Turn>& turns) const
{
    std::vector<ChatMessage> bubbles;
    for (const auto& turn : turns)
        if (turn.role != Role::system)
            bubbles.push_back(bubbleFrom(turn));
    return bubbles;
}

ChatMessage ChatViewModel::bubbleFrom(const Turn& turn) const
{
    ChatMessage bubble;
    bubble.id = turn.id;
    bubble.role = turn.role == Role::user ? ChatMessage::Role::user : ChatMessage::Role::assistant;
    bubble.content = turn.content;
    bubble.agentName = turn.agentId;
    bubble.timestamp = timePointOf(turn.createdAt);
    return bubble;
}

void ChatViewModel::startCrossSurfaceSubscription()
{
    m_crossSurface.reset();
    if (!m_services.turnEvents)
        return;
    m_crossSurface = m_services.turnEvents->subscribe();
    std::weak_ptr<ChatViewModel*> self = m_self;
    auto& queue = m_mainQueue;
    m_crossSurface->setWakeup([self, &queue] {
        queue.post([self] {
            if (auto alive = self.lock())
                (*alive)->drainCrossSurfaceTurns();
        });
    });
}

void ChatViewModel::drainCrossSurfaceTurns()
{
    while (m_crossSurface) {
        auto turn = m_crossSurface->tryNext();
        if (!turn)
            return;
        if (!mirrorActive() || turn->surface == kDesktopSurface)
            continue;
        if (turn->conversationId == m_conversationId)
            appendCrossSurfaceTurn(*turn);
        else
            autoFollowIOSConversation(turn->conversationId);
    }
}

void ChatViewModel::appendCrossSurfaceTurn(const Turn& turn)
{
    if (m_messages.indexOf(turn.id) || turn.role == Role::system)
        return;
    m_messages.append(bubbleFrom(turn));
    save(std::string(kDesktopSurface));
}

void ChatViewModel::autoFollowIOSConversation(const Uuid& id)
{
    if (!m_conversationStore)
        return;
    if (m_conversationCreated && m_conversationId != id)
        handOffConversation();
    auto previous = m_conversationId;
    setConversationId(id);
    auto turns = m_conversationStore->turns(id, std::nullopt);
    if (!turns) {
        base::KIVLog::warn("the phone's conversation was not followed: its turns could not be read (" + turns.error().message
                + ") — back to " + previous.text(),
            "ChatViewModel");
        setConversationId(previous);
        return;
    }
    m_messages.reset(bubblesFrom(*turns));
    save(std::string(kDesktopSurface));
}

} // namespace kiv::chat
