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

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// How often a try of the kept turns looks again at a file another program
// holds; the turns go in this long after it lets go, at most.
constexpr auto kHeldFileLook = std::chrono::milliseconds(250);

// MARK: run on the store's worker

// Nothing once the store took the write, else why it did not.
std::optional<std::string> writeNow(const WriteTarget& target, const conversation::KeptTurn& write)
{
    if (!target.store)
        return target.unopened;
    auto& store = *target.store;
    const auto& path = store.paths().dbPath;
    // A statement on a held file waits seconds for it; the turn goes into
    // the kept file at once instead.
    if (store.isHeldElsewhere())
        return conversation::heldFileReason(path);
    if (write.opensConversation) {
        const auto& turn = write.turn;
        if (auto made = store.upsertConversationForSync(turn.conversationId, write.title, turn.createdAt, turn.createdAt); !made)
            return conversation::keptReason(made.error(), path);
    }
    if (auto stored = store.appendTurn(write.turn); !stored)
        return conversation::keptReason(stored.error(), path);
    return std::nullopt;
}

KeptWrite keepWrite(const WriteTarget& target, const conversation::KeptTurn& write, std::string reason)
{
    auto held = target.kept ? target.kept->keep(write) : Expected<void>(std::unexpected(Error { "no folder to keep it in" }));
    if (!held) {
        if (target.unkept)
            target.unkept->add({ write, reason + "; " + held.error().message });
        return { std::move(reason), held.error().message };
    }
    return { std::move(reason), std::nullopt };
}

// Turns neither file took go to either now if one takes them (a disk freed
// meanwhile); one still refused waits among the unkept again.
void retryUnkept(const WriteTarget& target)
{
    if (!target.unkept)
        return;
    for (const auto& [write, reason] : target.unkept->take())
        if (auto failure = writeNow(target, write))
            (void)keepWrite(target, write, *failure);
}

// Why the kept turns still wait; nothing once they are stored.
std::optional<std::string> storeKept(const WriteTarget& target)
{
    if (!target.store)
        return target.unopened;
    if (!target.kept)
        return std::nullopt;
    if (auto stored = target.kept->storeInto(*target.store); !stored)
        return conversation::keptReason(stored.error(), target.store->paths().dbPath);
    return std::nullopt;
}

WriteOutcome writeInOrder(const WriteTarget& target, const conversation::KeptTurn& write)
{
    // Turns kept earlier go first: this one waits behind them.
    if (target.kept && !target.kept->turnIds().empty())
        return { keepWrite(target, write, "earlier turns still wait for the conversation store"), storeKept(target) };
    if (auto failure = writeNow(target, write))
        return { keepWrite(target, write, *failure), std::nullopt };
    return {};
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

WriteTarget ChatViewModel::writeTarget()
{
    WriteTarget target;
    if (!m_writeStore && m_services.openConversationStore) {
        if (auto opened = m_services.openConversationStore())
            m_writeStore = std::move(*opened);
        else
            target.unopened = opened.error().message;
    } else if (!m_writeStore) {
        target.unopened = "no conversation store in this program";
    }
    target.store = m_writeStore;
    target.kept = keptTurns();
    target.unkept = m_unkept;
    return target;
}

void ChatViewModel::detachFromBrain()
{
    m_brainStopped = true;
    // The writes given so far go in while the brain's turn bus still exists.
    m_storeWrites->finish();
    m_writeStore.reset();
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
    conversation::KeptTurn write { .opensConversation = !m_conversationCreated, .title = std::nullopt,
        .turn = { bubble.id, m_conversationId, Role::user, bubble.content, agentId, timestampOf(bubble.timestamp), std::nullopt, surface } };
    // A chat is titled by its first message: one restored from the last run
    // already has its title, which a later turn does not replace.
    const bool firstOfChat = std::ranges::none_of(m_messages.messages(),
        [&](const ChatMessage& message) { return message.id != bubble.id && message.role == ChatMessage::Role::user; });
    if (write.opensConversation && firstOfChat) {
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
        storeInOrder(conversation::KeptTurn { .opensConversation = false, .title = std::nullopt,
            .turn = { bubble.id, m_conversationId, Role::assistant, bubble.content, bubble.agentName, timestampOf(bubble.timestamp),
                std::nullopt, surface } });
    } else {
        base::KIVLog::warn("the reply was not stored: this chat has no stored conversation yet", "ChatViewModel");
    }
    if (keeper == ExchangeKeeper::thisSession && userMessage && !userMessage->empty() && m_services.processExchange)
        m_services.processExchange(*userMessage, bubble.content, m_lastAssistantModel.value_or("unknown"));
}

// MARK: turns the file did not take yet

std::optional<conversation::KeptTurns> ChatViewModel::keptTurns() const
{
    if (m_services.keptTurns)
        return m_services.keptTurns;
    if (m_conversationStore)
        return conversation::KeptTurns(m_conversationStore->paths().directory);
    if (m_writeStore)
        return conversation::KeptTurns(m_writeStore->paths().directory);
    return std::nullopt;
}

std::size_t ChatViewModel::ownKeptTurns() const
{
    auto kept = keptTurns();
    if (!kept)
        return 0;
    auto ids = kept->turnIds();
    if (ids.empty())
        return 0;
    return static_cast<std::size_t>(std::count_if(m_messages.messages().begin(), m_messages.messages().end(),
        [&ids](const ChatMessage& message) { return ids.contains(message.id); }));
}

// The write may wait seconds for a file another program holds: the window
// goes on meanwhile, and hears what became of it through the main queue.
void ChatViewModel::storeInOrder(conversation::KeptTurn write)
{
    std::weak_ptr<ChatViewModel*> self = m_self;
    m_storeWrites->run([target = writeTarget(), write] { return writeInOrder(target, write); },
        [self](WriteOutcome outcome) {
            if (auto alive = self.lock())
                (*alive)->afterWrite(outcome);
        });
}

void ChatViewModel::afterWrite(const WriteOutcome& outcome)
{
    keptFileChanged();
    if (outcome.kept)
        noteKept(*outcome.kept);
    if (outcome.keptTried)
        afterKeptTried(*outcome.keptTried);
}

void ChatViewModel::noteKept(const KeptWrite& kept)
{
    const auto& reason = kept.reason;
    if (kept.refused) {
        base::KIVLog::error(fmt::format("a chat turn was neither stored ({}) nor kept ({})", reason, *kept.refused), "ChatViewModel");
        const auto why = reason + "; " + *kept.refused;
        if (!m_quitNoticeShown) {
            setStoreNotice(std::string(kNotKeptNoticeStart) + why + ".");
            retryKeptLater();
        }
        return;
    }
    if (m_quitNoticeShown)
        return;
    if (!m_storeNotice)
        base::KIVLog::warn(fmt::format("chat turns are kept in {} until the conversation store takes them: {}", keptTurns()->path(), reason),
            "ChatViewModel");
    showKeptNotice(reason);
}

void ChatViewModel::storeKeptOrRetry()
{
    m_unsavedRetry.cancel();
    if (m_quitNoticeShown || std::exchange(m_keptTryRunning, true))
        return;
    std::weak_ptr<ChatViewModel*> self = m_self;
    // While the file stays held the try goes on, looking at it again and
    // again, until it is free or other work waits behind.
    m_storeWrites->run(
        [target = writeTarget(), writes = m_storeWrites.get()] {
            retryUnkept(target);
            for (;;) {
                auto reason = storeKept(target);
                if (!reason || !conversation::isHeldFileReason(*reason) || writes->makesWayWithin(kHeldFileLook))
                    return reason;
            }
        },
        [self](std::optional<std::string> reason) {
            if (auto alive = self.lock()) {
                (*alive)->m_keptTryRunning = false;
                (*alive)->keptFileChanged();
                (*alive)->afterKeptTried(reason);
            }
        });
}

void ChatViewModel::afterKeptTried(const std::optional<std::string>& reason)
{
    if (m_quitNoticeShown)
        return;
    // The notice of turns neither file took stays while they wait.
    if (!m_unkept->empty()) {
        retryKeptLater();
        return;
    }
    if (ownKeptTurns() > 0) {
        showKeptNotice(reason.value_or("other turns still wait for the conversation store"));
        return;
    }
    if (m_storeNotice)
        base::KIVLog::info("the chat turns kept while the conversation store could not take them are stored", "ChatViewModel");
    setStoreNotice(std::nullopt);
    // Turns of a chat no longer shown still go in as soon as the file is free.
    if (auto kept = keptTurns(); kept && !kept->turnIds().empty())
        retryKeptLater();
}

void ChatViewModel::showKeptNotice(const std::string& reason)
{
    // Only a held file is freed by waiting; a read-only, damaged or full one
    // waits for what its reason says to do.
    const auto end = conversation::isHeldFileReason(reason) ? kUnsavedNoticeEnd : kUnsavedNoticeEndOnceFixed;
    setStoreNotice(std::string(kUnsavedNoticeStart) + reason + std::string(end));
    m_noticeIsKept = true;
    // A try over a held file goes on on the worker and stores the turns as
    // soon as the file is free.
    if (conversation::isHeldFileReason(reason) && !m_brainStopped)
        storeKeptOrRetry();
    else
        retryKeptLater();
}

void ChatViewModel::keptFileChanged()
{
    if (m_keptState)
        m_keptState->reread();
}

// Turns stored by another session or by the brain end this chat's notice at
// once; a notice of another kind stays.
void ChatViewModel::keptStateChanged()
{
    if (!m_noticeIsKept || ownKeptTurns() > 0)
        return;
    base::KIVLog::info("the chat turns kept while the conversation store could not take them are stored", "ChatViewModel");
    setStoreNotice(std::nullopt);
}

// The chat shown now has no turn of those the notice named.
void ChatViewModel::endKeptNoticeOfAnotherChat()
{
    if (m_noticeIsKept && ownKeptTurns() == 0)
        setStoreNotice(std::nullopt);
}

// A chat loaded from the store shows its turns that still wait in the kept
// file after the stored ones, and says they wait.
void ChatViewModel::showKeptTurnsOf(const Uuid& id)
{
    auto kept = keptTurns();
    auto waiting = kept ? kept->turns() : Expected<std::vector<conversation::KeptTurn>>(std::vector<conversation::KeptTurn> {});
    if (!waiting)
        return;
    bool shown = false;
    for (const auto& entry : *waiting)
        if (entry.turn.conversationId == id && entry.turn.role != Role::system && !m_messages.indexOf(entry.turn.id)) {
            m_messages.append(bubbleFrom(entry.turn));
            shown = true;
        }
    if (!shown)
        return;
    const auto& path = m_conversationStore->paths().dbPath;
    showKeptNotice(m_conversationStore->isHeldElsewhere() ? conversation::heldFileReason(path) : "other turns still wait for the conversation store");
}

void ChatViewModel::sayUnreadableKeptFiles()
{
    auto kept = keptTurns();
    if (!kept || m_storeNotice)
        return;
    auto notice = conversation::KeptTurns::unreadableNotice(std::filesystem::path(kept->path()).parent_path().string());
    if (!notice.empty())
        setStoreNotice(notice);
}

void ChatViewModel::retryKeptLater()
{
    if (!m_scheduler)
        return;
    std::weak_ptr<ChatViewModel*> self = m_self;
    m_unsavedRetry = m_scheduler->schedule(kUnsavedRetryDelay, [self] {
        if (auto alive = self.lock())
            (*alive)->storeKeptOrRetry();
    });
}

std::pair<std::size_t, std::string> ChatViewModel::keepUnkeptTurns()
{
    // The writes given so far end first: one may not have been kept yet.
    m_storeWrites->finish();
    auto unkept = m_unkept->take();
    if (unkept.empty())
        return { 0, {} };
    auto target = writeTarget();
    target.unkept.reset();
    auto left = m_storeWrites->runAndWait([target, unkept = std::move(unkept)] {
        std::vector<UnkeptTurns::Write> left;
        for (const auto& [write, reason] : unkept) {
            auto failure = writeNow(target, write);
            if (!failure)
                continue;
            if (auto kept = keepWrite(target, write, *failure); kept.refused)
                left.emplace_back(write, *failure + "; " + *kept.refused);
        }
        return left;
    });
    keptFileChanged();
    const auto count = left.size();
    auto why = left.empty() ? std::string() : left.back().second;
    for (auto& write : left)
        m_unkept->add(std::move(write));
    return { count, why };
}

void ChatViewModel::showQuitNotice(const std::string& text)
{
    // The quit's words stay until the window goes: no retry replaces them.
    m_unsavedRetry.cancel();
    if (!std::exchange(m_quitNoticeShown, true)) {
        m_noticeBeforeQuit = m_storeNotice;
        m_noticeBeforeQuitIsKept = m_noticeIsKept;
    }
    setStoreNotice(text);
}

void ChatViewModel::withdrawQuitNotice()
{
    if (!std::exchange(m_quitNoticeShown, false))
        return;
    setStoreNotice(std::exchange(m_noticeBeforeQuit, std::nullopt));
    m_noticeIsKept = m_noticeBeforeQuitIsKept;
    if (!m_unkept->empty() || ownKeptTurns() > 0)
        retryKeptLater();
}

void ChatViewModel::setStoreNotice(std::optional<std::string> value)
{
    m_noticeIsKept = false;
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
    endKeptNoticeOfAnotherChat();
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
    endKeptNoticeOfAnotherChat();
    showKeptTurnsOf(id);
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
    addAssistantTurn(trimmed, std::move(agentName), preMintedID, surface);
}

void ChatViewModel::addAssistantTurn(const std::string& text, std::optional<std::string> agentName, std::optional<Uuid> preMintedID,
    const std::string& surface)
{
    ChatMessage bubble;
    bubble.id = preMintedID.value_or(Uuid::random());
    bubble.timestamp = now();
    bubble.role = ChatMessage::Role::assistant;
    bubble.content = text;
    bubble.agentName = std::move(agentName);
    m_messages.append(bubble);
    save(surface);
    recordAssistantTurn(bubble, surface, ExchangeKeeper::thisSession);
}

void ChatViewModel::injectExchange(InjectedExchange exchange)
{
    if (m_isStreaming) {
        m_heldExchanges.push_back(std::move(exchange));
        return;
    }
    storeExchange(exchange);
}

// The two writes go to the store's worker one after the other from here,
// and it runs them in that order with nothing between.
void ChatViewModel::storeExchange(const InjectedExchange& exchange)
{
    const auto& [question, reply, surface] = exchange;
    if (text::trimmedWhitespace(question.text).empty()) {
        base::KIVLog::warn("an exchange without a question was not stored: its reply would answer nothing", "ChatViewModel");
        return;
    }
    injectUserTurn(question.text, question.agent, question.id, surface, {});
    if (!reply)
        return;
    // No check against the reply before: the question just stored stands
    // between them, and a same answer to a same question is an answer.
    if (auto said = text::trimmedWhitespace(reply->text); !said.empty())
        addAssistantTurn(said, reply->agent, reply->id, surface);
}

void ChatViewModel::injectFailedAssistantTurn(const std::string& partial, const std::string& failure, std::optional<std::string> agentName,
    std::optional<Uuid> preMintedID, const std::string& surface)
{
    auto said = text::trimmedWhitespace(partial);
    auto warning = std::string(kFailureSign) + text::trimmedWhitespace(failure);
    ChatMessage bubble;
    bubble.id = preMintedID.value_or(Uuid::random());
    bubble.timestamp = now();
    bubble.role = ChatMessage::Role::assistant;
    bubble.content = said.empty() ? warning : said + std::string(kInterruptedReplyMark) + "\n\n" + warning;
    bubble.agentName = std::move(agentName);
    bubble.status = ChatMessage::Status::error;
    m_messages.append(bubble);
    save(surface);
    // As with a stream that failed: kept as far as it came, marked; one that
    // failed before saying anything is no reply.
    if (!said.empty())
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
