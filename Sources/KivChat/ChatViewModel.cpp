/*
 * Moves one chat reply at a time from a network stream into the transcript. send() closes whatever
 * was still being received, appends the user message and an empty assistant bubble, and passes the
 * history to consume(), whose reader thread touches the session only through closures posted to
 * the main queue. There apply() edits the bubble event by event, and finishReply() closes it
 * through markDone(), which also saves and records it. m_generation ties queued events to the
 * reply they came from, and m_self lets queued work notice that the session is gone. markDone()
 * reads m_errorMessage, so an error has to be set before it runs.
 */
#include "KivChat/ChatViewModel.h"

#include "KivChat/ChatQtText.h"
#include "KivAppKitQt/ChatCostObserver.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/KIVLog.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cmath>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::chat {
namespace {

// Gives a message without text something to show: one file named a.pdf becomes "[Attachment:
// a.pdf]", three files become "[3 attachments]". With text, the attachments are not mentioned.
// send() returns early when both are empty, so "[0 attachments]" does not arise from there.
std::string displayText(const std::string& trimmed, const std::vector<Attachment>& attachments)
{
    if (!trimmed.empty())
        return trimmed;
    if (attachments.size() == 1)
        return "[Attachment: " + attachments.front().filename + "]";
    return fmt::format("[{} attachments]", attachments.size());
}

WireAttachment wireAttachment(const Attachment& attachment)
{
    // The values are matched to the fields of WireAttachment by position, so a change in that
    // struct's field order has to be repeated here.
    return { attachment.id.text(), attachment.filename, std::string(rawValue(attachment.kind)), attachment.mimeType(),
        attachment.wireBase64(), attachment.referenceURL(), attachment.originalSize, attachment.wasShrunk };
}



// Ends the calls still marked running when their reply ends, since no finish event will reach them
// any more. A result already present is kept; `result` only fills an empty one.
void closeRunningToolCalls(ChatMessage& message, const std::string& result)
{
    if (!message.toolCalls)
        return;
    for (auto& call : *message.toolCalls) {
        if (!call.isRunning)
            continue;
        call.isRunning = false;
        if (!call.result)
            call.result = result;
    }
}

// The image signatures an artifact file may start with.
bool looksLikeImage(std::string_view head)
{
    constexpr std::array<std::string_view, 6> signatures { "\x89PNG\r\n\x1a\n", "\xff\xd8\xff", "GIF8", "II*\0", "MM\0*", "RIFF" };
    for (auto signature : signatures)
        if (head.starts_with(signature))
            return signature != "RIFF" || head.substr(8, 4) == "WEBP";
    return false;
}

// A regular file of at most `maxBytes` that starts like an image; nothing
// for anything else, so a path from the stream cannot make the desktop read
// a device, a pipe or a huge file.
std::optional<std::string> readArtifactImage(const std::string& path, std::int64_t maxBytes)
{
    // O_NONBLOCK keeps open() from hanging on a pipe that has no writer. The checks below use
    // fstat() on the open descriptor, not the path, so the file examined is the same one that is
    // read, even if the path is replaced in between.
    base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > maxBytes)
        return std::nullopt;
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // read() may return fewer bytes than asked, so it is repeated until the size seen by fstat()
    // is reached. A file that shrank meanwhile gives 0 and counts as unreadable, so a partly
    // filled buffer is not returned.
    while (done < data.size()) {
        auto got = ::read(file.get(), data.data() + done, data.size() - done);
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    // Twelve bytes cover the longest check, the WEBP type at offsets 8 to 11.
    if (!looksLikeImage(std::string_view(data).substr(0, 12)))
        return std::nullopt;
    return data;
}


} // namespace

// The reply being received: the request's stream and the thread that hands
// its events to the main queue. Dropping it stops reading and aborts the
// request.
struct ChatViewModel::ActiveReply {
    std::unique_ptr<ChatStream> stream;
    std::jthread reader;
    // The reader uses a raw pointer to `stream`, so it has to be joined before the stream is
    // destroyed. The join blocks the caller until the reader has posted its last closure and
    // returned.
    ~ActiveReply()
    {
        reader.request_stop();
        if (reader.joinable())
            reader.join();
    }
};

ChatViewModel::ChatViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_costObserver(dependencies.costObserver)
    , m_client(std::move(dependencies.client))
    , m_persistence(std::move(dependencies.persistence))
    , m_mainQueue(dependencies.mainQueue)
    , m_clock(dependencies.clock)
    , m_services(std::move(dependencies.services))
    , m_wallOrigin(time::Clock::now())
    , m_clockOrigin(m_clock.now())
    , m_self(std::make_shared<ChatViewModel*>(this))
    , m_conversationId(Uuid::random())
    , m_scheduler(dependencies.scheduler)
    , m_keptState(dependencies.keptState)
    , m_storeWrites(dependencies.storeWrites ? std::move(dependencies.storeWrites) : std::make_shared<base::SerialWork>(dependencies.mainQueue))
{
    setConversationId(m_conversationId);
    if (m_persistence) {
        std::optional<std::set<std::string>> surfaces;
        // With the mirror off, only turns made at the desktop are asked for; with it on, no set of
        // surfaces is passed.
        if (!mirrorActive())
            surfaces = std::set<std::string> { std::string(kDesktopSurface) };
        if (auto restored = m_persistence->load(surfaces); !restored.empty()) {
            m_messages.reset(std::move(restored));
            // The restored thread is the conversation the store continues:
            // a turn typed under it goes into it, not into a new one.
            if (auto id = m_persistence->conversationId())
                setConversationId(*id);
        }
    }
    // Queued closures hold this weak pointer instead of `this`. They run on the main thread, where
    // the session is also destroyed, so a successful lock() means the session lasts for the whole
    // closure.
    std::weak_ptr<ChatViewModel*> self = m_self;
    // Posted rather than called, so the store is opened from the main queue and not inside the
    // constructor.
    m_mainQueue.post([self] {
        auto alive = self.lock();
        if (!alive || !(*alive)->m_services.openConversationStore)
            return;
        auto& session = **alive;
        if (auto failure = session.openConversationStore())
            // Nothing for the person to do: the next turn opens it again.
            base::KIVLog::debug("the conversation store did not open (" + *failure + ")", "ChatViewModel");
        // A pane restored from the last run may show turns that still wait.
        if (session.ownKeptTurns() > 0)
            session.storeKeptOrRetry();
        session.sayUnreadableKeptFiles();
    });
    if (m_keptState)
        connect(m_keptState, &KeptTurnsState::changed, this, &ChatViewModel::keptStateChanged);
    startCrossSurfaceSubscription();
    m_forgeFailedObserver = dependencies.notifications.addObserver(
        std::string(kForgeFailedNotice),
        [self](const notify::Notification& notice) {
            if (auto alive = self.lock())
                (*alive)->handleForgeFailed(notice.userInfo);
        },
        m_mainQueue);
}

// The order matters. The sources of new work go first: signals, the observer, the cross-surface
// stream, the reply and the retry timer. Only then are the pending writes finished and the turns
// still waiting counted. Closures the reader posted as it ended find m_self expired and do
// nothing.
ChatViewModel::~ChatViewModel()
{
    if (m_keptState)
        disconnect(m_keptState, nullptr, this, nullptr);
    m_forgeFailedObserver.reset();
    m_crossSurface.reset();
    m_activeReply.reset();
    m_unsavedRetry.cancel();
    auto kept = keptTurns();
    // The writes given so far go in, or into the kept file, before the
    // session goes; none is left in its memory.
    m_storeWrites->finish();
    if (!kept || ownKeptTurns() == 0)
        return;
    // Only the store already open is tried: what opens another may be gone.
    if (m_writeStore) {
        (void)m_storeWrites->runAndWait([store = m_writeStore, kept] { return kept->storeInto(*store); });
        keptFileChanged();
    }
    // Counted again, because the attempt above may have stored some or all of the waiting turns.
    if (auto waiting = ownKeptTurns(); waiting > 0)
        base::KIVLog::warn(fmt::format("{} chat turns are not stored yet; they wait in {} and are stored at the next start", waiting, kept->path()),
            "ChatViewModel");
}

// Adds the time elapsed on the injected clock to the wall time read at construction. A session
// built at 10:00:00 whose clock has advanced 5 s gives 10:00:05, whatever happened to the system
// time meanwhile.
time::TimePoint ChatViewModel::now() const
{
    return m_wallOrigin + std::chrono::duration_cast<time::Clock::duration>(m_clock.now() - m_clockOrigin);
}

bool ChatViewModel::mirrorActive() const
{
    return m_services.isIOSMirrorActive && m_services.isIOSMirrorActive();
}

// MARK: published state

QString ChatViewModel::errorMessageText() const { return m_errorMessage ? qText(*m_errorMessage) : QString(); }
QString ChatViewModel::warmupModelText() const { return m_warmupModel ? qText(*m_warmupModel) : QString(); }
QString ChatViewModel::conversationIdText() const { return qText(m_conversationId.text()); }
QString ChatViewModel::storeNoticeText() const { return m_storeNotice ? qText(*m_storeNotice) : QString(); }

// An empty map means there is no suggestion. Without a known cost ratio, "costRatio" is still
// present but holds an invalid QVariant, so a reader has to test for that before using it as a
// number.
QVariantMap ChatViewModel::pendingModelSuggestionMap() const
{
    if (!m_pendingModelSuggestion)
        return {};
    const auto& suggestion = *m_pendingModelSuggestion;
    return { { "decision", suggestion.decision == ModelSuggestion::Decision::upgrade ? "upgrade" : "downgrade" },
        { "currentModelID", qText(suggestion.currentModelID) }, { "suggestedModelID", qText(suggestion.suggestedModelID) },
        { "suggestedTier", qText(suggestion.suggestedTier) }, { "reason", qText(suggestion.reason) },
        { "costRatio", suggestion.costRatio ? QVariant(*suggestion.costRatio) : QVariant() } };
}

void ChatViewModel::setStreaming(bool value)
{
    // The new value is already in place when the loop below runs, so storeExchange() sees a
    // session that no longer waits. An unchanged value returns here without a signal.
    if (std::exchange(m_isStreaming, value) == value)
        return;
    // The reply awaited is in (or given up): exchanges made meanwhile follow it.
    while (!m_isStreaming && !m_heldExchanges.empty()) {
        // Taken out of the queue before it is stored, so a nested call to setStreaming() cannot
        // store the same exchange twice. The signal comes after the loop, when its listeners
        // already find these exchanges handled.
        auto exchange = std::move(m_heldExchanges.front());
        m_heldExchanges.pop_front();
        storeExchange(exchange);
    }
    Q_EMIT isStreamingChanged();
}

void ChatViewModel::setErrorMessage(std::optional<std::string> value)
{
    if (m_errorMessage != value) {
        m_errorMessage = std::move(value);
        Q_EMIT errorMessageChanged();
    }
}

void ChatViewModel::setPendingModelSuggestion(std::optional<ModelSuggestion> value)
{
    if (m_pendingModelSuggestion != value) {
        m_pendingModelSuggestion = std::move(value);
        Q_EMIT pendingModelSuggestionChanged();
    }
}

void ChatViewModel::setWarmupModel(std::optional<std::string> value)
{
    // Tokens clear the warm-up model one after another; the comparison keeps that from emitting a
    // signal for each of them.
    if (m_warmupModel != value) {
        m_warmupModel = std::move(value);
        Q_EMIT warmupModelChanged();
    }
}

void ChatViewModel::save(const std::string& surface)
{
    if (m_persistence)
        m_persistence->save(m_messages.messages(), surface, m_conversationId);
}

// MARK: sending

void ChatViewModel::send(const QString& text, const QString& agentId)
{
    std::optional<std::string> agent;
    if (!agentId.isEmpty())
        agent = agentId.toStdString();
    send(text.toStdString(), {}, std::move(agent), std::nullopt, std::nullopt, std::string(kDesktopSurface));
}

void ChatViewModel::send(const std::string& text, std::vector<Attachment> attachments, std::optional<std::string> agentId,
    std::optional<Uuid> preMintedUserID, std::optional<Uuid> preMintedAssistantID, std::string surface)
{
    auto trimmed = text::trimmedWhitespace(text);
    if (trimmed.empty() && attachments.empty())
        return;
    // The order of these steps counts: the reader is stopped first, then the old bubble is closed
    // while m_isStreaming still tells that it was unfinished, and only then does streaming end.
    // That last step also lets held exchanges in, ahead of the new question.
    cancelActiveReply();
    closeInterruptedReply();
    setStreaming(false);
    setErrorMessage(std::nullopt);
    setPendingModelSuggestion(std::nullopt);

    ChatMessage user;
    // A caller that already gave the message an id elsewhere passes it in, so both sides name the
    // same turn; otherwise a random one is made.
    user.id = preMintedUserID.value_or(Uuid::random());
    user.role = ChatMessage::Role::user;
    user.content = displayText(trimmed, attachments);
    user.timestamp = now();
    if (!attachments.empty())
        user.attachments = attachments;
    ChatMessage placeholder;
    placeholder.id = preMintedAssistantID.value_or(Uuid::random());
    placeholder.role = ChatMessage::Role::assistant;
    placeholder.isStreaming = true;
    placeholder.agentName = agentId;
    placeholder.status = ChatMessage::Status::streaming;
    placeholder.timestamp = now();
    auto assistantId = placeholder.id;

    m_messages.append(user);
    m_messages.append(std::move(placeholder));
    setStreaming(true);
    setWarmupModel(std::nullopt);
    // Outlives this call: consume() picks the line's sender from it, and markDone() later saves
    // and records the reply under it.
    m_currentSendSurface = surface;
    // The chats of the windows and the walkie-talkie share one cost observer:
    // the chat that sends is the one its "This Chat" counts.
    m_costObserver.setChatId(m_chatId);
    recordUserTurn(user, agentId, surface);
    // The error is set before markDone(), which then gives the bubble the error status. The bubble
    // holds just the notice, without the interrupted mark, so markDone() does not record it as a
    // reply. The user's turn was recorded above.
    if (m_brainStopped) {
        // The message stays in the transcript and its saved copy.
        setErrorMessage(std::string(kBrainStoppedNotice));
        showFailure(assistantId, *m_errorMessage);
        markDone(assistantId);
        setStreaming(false);
        return;
    }

    std::vector<WireMessage> history;
    // The history is the whole transcript without the empty placeholder. Only the new message
    // carries its attachments; earlier ones go as their text, so a past image is represented by
    // its "[Attachment: …]" line or by the words sent with it.
    for (const auto& message : m_messages.messages()) {
        if (message.id == assistantId)
            continue;
        WireMessage wire { std::string(rawValue(message.role)), message.content, std::nullopt };
        if (message.id == user.id && !attachments.empty()) {
            wire.attachments.emplace();
            for (const auto& attachment : attachments)
                wire.attachments->push_back(wireAttachment(attachment));
        }
        history.push_back(std::move(wire));
    }
    consume(std::move(agentId), std::move(history), assistantId);
}

// Answers false when no stream is open, even if isStreaming is true because
// setExternalDispatchWaiting() set it.
bool ChatViewModel::stopReply()
{
    if (!m_activeReply)
        return false;
    cancelActiveReply();
    // Events of the ended reply still on the main queue are not applied.
    ++m_generation;
    // Has to come before setStreaming(false), as it does nothing once m_isStreaming is false. The
    // cut reply is saved and recorded later, when its queued finishReply() reaches markDone().
    closeInterruptedReply();
    setStreaming(false);
    setWarmupModel(std::nullopt);
    return true;
}

void ChatViewModel::cancelActiveReply()
{
    // The reader hands the cancelled reply's ending to the main queue; it
    // closes that reply's own bubble only.
    m_activeReply.reset();
}

void ChatViewModel::closeInterruptedReply()
{
    const auto& messages = m_messages.messages();
    if (!m_isStreaming || messages.empty() || messages.back().role != ChatMessage::Role::assistant)
        return;
    // A copy, because the stored messages are reachable only as const; replace() puts the edited
    // one back at the same row.
    auto last = messages.back();
    auto row = messages.size() - 1;
    bool hasToolCalls = last.toolCalls && !last.toolCalls->empty();
    // A reply with neither text nor tool calls leaves no bubble behind. Its late finishReply()
    // then finds no row for the id, so nothing is recorded for it.
    if (text::trimmedWhitespace(last.content).empty() && !hasToolCalls) {
        m_messages.remove(row);
        return;
    }
    last.isStreaming = false;
    last.status = ChatMessage::Status::idle;
    // Whoever reads the transcript later, the model included, sees that
    // this reply stopped short rather than ended there.
    if (!text::trimmedWhitespace(last.content).empty() && !last.content.contains(kInterruptedReplyMark))
        last.content += kInterruptedReplyMark;
    closeRunningToolCalls(last, "ok");
    m_messages.replace(row, std::move(last));
}

void ChatViewModel::consume(std::optional<std::string> agentId, std::vector<WireMessage> wire, Uuid assistantId)
{
    // Each reply gets its own number. Events carrying an older one are dropped when they reach the
    // main thread, for example tokens queued just before a new message was sent.
    auto generation = ++m_generation;
    auto reply = std::make_unique<ActiveReply>();
    const auto sender = m_currentSendSurface == kPhoneSurface ? ChatStreamClient::LineSender::relayed : ChatStreamClient::LineSender::window;
    reply->stream = m_client->stream(std::move(agentId), std::move(wire), m_chatId, sender);
    std::weak_ptr<ChatViewModel*> self = m_self;
    auto* stream = reply->stream.get();
    auto& queue = m_mainQueue;
    reply->reader = std::jthread([self, stream, &queue, generation, assistantId](std::stop_token stop) {
        // Posts in the order the stream yields, so the finishReply() sent last runs after the
        // events before it have been applied.
        auto onMain = [&](std::function<void(ChatViewModel&)> work) {
            queue.post([self, work = std::move(work)] {
                if (auto alive = self.lock())
                    work(**alive);
            });
        };
        while (auto event = stream->next(stop)) {
            if (std::holds_alternative<stream::Done>(*event)) {
                onMain([generation, assistantId](ChatViewModel& model) { model.finishReply(generation, assistantId, Ending::done, std::nullopt); });
                return;
            }
            // Only the events are checked against the generation here. finishReply() is called for
            // an outdated reply too, because its own bubble still has to be closed and recorded.
            onMain([generation, assistantId, event = std::move(*event)](ChatViewModel& model) {
                if (generation == model.m_generation)
                    model.apply(event, assistantId);
            });
        }
        // The stream ended without a Done event. A requested stop counts as cancelled and its
        // failure is ignored, so aborting the request does not show up as an error; otherwise a
        // reported failure makes it failed, and a plain end makes it closed.
        auto ending = stop.stop_requested() ? Ending::cancelled : Ending::closed;
        auto failure = stop.stop_requested() ? std::nullopt : stream->failure();
        if (failure)
            ending = Ending::failed;
        onMain([generation, assistantId, ending, message = failure ? std::optional(failure->message) : std::nullopt](ChatViewModel& model) {
            model.finishReply(generation, assistantId, ending, message);
        });
    });
    // The thread may already have posted events, but they cannot run before this assignment,
    // because the main thread is still in this function.
    m_activeReply = std::move(reply);
}

// Called on the main thread for events of the current reply. An event whose bubble has been
// removed changes no message, since editBubble() ignores an unknown id.
void ChatViewModel::apply(const ChatStreamServerEvent& event, const Uuid& assistantId)
{
    std::visit(
        [&](const auto& value) {
            using Event = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Event, stream::Token>) {
                setWarmupModel(std::nullopt);
                editBubble(assistantId, [&](ChatMessage& bubble) { bubble.content += value.text; });
            } else if constexpr (std::is_same_v<Event, stream::ToolStart>) {
                setWarmupModel(std::nullopt);
                appendToolStart(assistantId, value.name);
            } else if constexpr (std::is_same_v<Event, stream::ToolFinish>) {
                markToolFinished(assistantId, value.name, value.isError, value.error);
            } else if constexpr (std::is_same_v<Event, ToolArtifact>) {
                appendArtifact(assistantId, value);
            } else if constexpr (std::is_same_v<Event, stream::Cost>) {
                m_costObserver.finalize(value.usd, value.model, value.inputTokens, value.outputTokens, std::nullopt);
                m_lastAssistantModel = value.model;
            } else if constexpr (std::is_same_v<Event, ModelSuggestion>) {
                setPendingModelSuggestion(value);
            } else if constexpr (std::is_same_v<Event, stream::Warmup>) {
                setWarmupModel(value.model);
            } else if constexpr (std::is_same_v<Event, InstallOffer>) {
                setWarmupModel(std::nullopt);
                appendInstallOffer(assistantId, value);
            } else if constexpr (std::is_same_v<Event, stream::Failure>) {
                // The stream may go on after this event. The message stays set until the reply
                // ends, which is how markDone() comes to give the bubble the error status.
                setErrorMessage(value.message);
                showFailure(assistantId, value.message);
            }
        },
        event);
}

void ChatViewModel::finishReply(std::uint64_t generation, const Uuid& assistantId, Ending ending, std::optional<std::string> failure)
{
    bool current = generation == m_generation;
    // Only a failed ending of the current reply shows an error; done, closed and cancelled differ
    // in nothing else here. An outdated failure must not put its message over a newer reply.
    if (ending == Ending::failed && current && failure) {
        setErrorMessage(failure);
        showFailure(assistantId, *failure);
    }
    markDone(assistantId);
    if (!current)
        return;
    // The reply is let go before anyone hears that streaming ended: a send
    // made from that signal starts a reply of its own, which must survive.
    m_activeReply.reset();
    setWarmupModel(std::nullopt);
    setStreaming(false);
}

// Applies `edit` to a copy and writes the copy back through the model. Returning early inside
// `edit` is therefore fine: the message goes back as far as it was changed.
template <typename Edit>
void ChatViewModel::editBubble(const Uuid& id, Edit&& edit)
{
    auto row = m_messages.indexOf(id);
    if (!row)
        return;
    auto message = m_messages.messages()[*row];
    edit(message);
    m_messages.replace(*row, std::move(message));
}

void ChatViewModel::appendToolStart(const Uuid& assistantId, const std::string& name)
{
    editBubble(assistantId, [&](ChatMessage& bubble) {
        if (!bubble.toolCalls)
            bubble.toolCalls.emplace();
        bubble.toolCalls->push_back({ Uuid::random(), name, "", std::nullopt, true, now() });
    });
}

void ChatViewModel::markToolFinished(const Uuid& assistantId, const std::string& name, bool isError, const std::string& error)
{
    editBubble(assistantId, [&](ChatMessage& bubble) {
        if (!bubble.toolCalls)
            return;
        // Finish events carry a name but no call id, so the newest running call of that name is
        // taken. With two "search" calls running, the first finish closes the second call and the
        // next finish closes the first.
        for (auto call = bubble.toolCalls->rbegin(); call != bubble.toolCalls->rend(); ++call) {
            if (call->name == name && call->isRunning) {
                call->isRunning = false;
                call->result = isError ? "error" : "ok";
                call->error = isError ? error : std::string();
                return;
            }
        }
    });
}

void ChatViewModel::appendArtifact(const Uuid& assistantId, const ToolArtifact& artifact)
{
    // The bubble is looked up before the file is opened, so an artifact for a removed reply costs
    // no disk read of up to 64 MiB.
    if (artifact.kind != "image" || !m_messages.indexOf(assistantId))
        return;
    auto data = readArtifactImage(artifact.filePath, kArtifactMaxBytes);
    if (!data) {
        base::KIVLog::warn("the tool's image was not shown: " + artifact.filePath + " could not be read", "ChatViewModel");
        return;
    }
    // "/tmp/plot.png" gives "plot.png". Without a slash, find_last_of() returns npos, and npos + 1
    // wraps to 0, so the whole path is the name.
    auto name = artifact.filePath.substr(artifact.filePath.find_last_of('/') + 1);
    // Read before the next line moves the bytes out of `data`.
    auto size = static_cast<std::int64_t>(data->size());
    Attachment image { Uuid::random(), name, Attachment::Kind::image, Attachment::Bytes { std::move(*data), artifact.mime }, size, false };
    editBubble(assistantId, [&](ChatMessage& bubble) {
        if (!bubble.attachments)
            bubble.attachments.emplace();
        bubble.attachments->push_back(std::move(image));
    });
}

void ChatViewModel::appendInstallOffer(const Uuid& assistantId, const InstallOffer& offer)
{
    editBubble(assistantId, [&](ChatMessage& bubble) {
        if (!bubble.installOffers)
            bubble.installOffers.emplace();
        // One offer per provider and bubble: a repeated offer is dropped and the first one stays.
        for (const auto& existing : *bubble.installOffers)
            if (existing.providerID == offer.providerID)
                return;
        bubble.installOffers->push_back(offer);
    });
}

void ChatViewModel::showFailure(const Uuid& assistantId, const std::string& message)
{
    auto warning = std::string(kFailureSign) + message;
    editBubble(assistantId, [&](ChatMessage& bubble) {
        // A blank bubble becomes just the warning, without the mark, and markDone() relies on that
        // to tell it from a reply that broke off midway. "Half an" instead becomes "Half an", the
        // mark, a blank line and the warning.
        if (text::trimmedWhitespace(bubble.content).empty()) {
            bubble.content = warning;
            return;
        }
        // The same failure can arrive twice, as an event and again as the stream's ending; its
        // text is shown once.
        if (bubble.content.contains(warning))
            return;
        if (!bubble.content.contains(kInterruptedReplyMark))
            bubble.content += kInterruptedReplyMark;
        bubble.content += "\n\n" + warning;
    });
}

// Closes the bubble, then saves, then records, so that both the saved copy and the recorded turn
// hold the final text and no running tool calls. Does nothing if the bubble is gone.
void ChatViewModel::markDone(const Uuid& assistantId)
{
    auto row = m_messages.indexOf(assistantId);
    if (!row)
        return;
    editBubble(assistantId, [&](ChatMessage& bubble) {
        bubble.isStreaming = false;
        bubble.status = m_errorMessage ? ChatMessage::Status::error : ChatMessage::Status::idle;
        closeRunningToolCalls(bubble, m_errorMessage ? "error" : "ok");
    });
    save(m_currentSendSurface);
    // A reply cut short is kept as far as it came, marked; one that failed
    // before saying anything is no reply.
    const auto& done = m_messages.messages()[*row];
    if (!m_errorMessage || done.content.contains(kInterruptedReplyMark))
        recordAssistantTurn(done, m_currentSendSurface, ExchangeKeeper::brain);
}

void ChatViewModel::handleForgeFailed(const nlohmann::json& userInfo)
{
    auto error = forge::textEntry(userInfo, forge::kErrorKey).value_or("(no error message)");
    auto target = forge::targetAppID(userInfo);
    auto jobId = forge::textEntry(userInfo, forge::kJobIdKey).value_or("?");
    const ChatMessage* newest = nullptr;
    // Searched from the end, so this is the latest assistant message even when user messages
    // follow it.
    for (auto message = m_messages.messages().rbegin(); message != m_messages.messages().rend(); ++message)
        if (message->role == ChatMessage::Role::assistant) {
            newest = &*message;
            break;
        }
    // An assistant message less than 60 s old that contains one of these words in any letter case
    // counts as the explanation, for example "Failed to compile" from 20 s ago. The notice
    // appended below contains "failed" as well, so another failure soon after it is only logged.
    if (newest && now() - newest->timestamp < kForgeExplainedWindow) {
        auto lower = text::lowercased(newest->content);
        if (lower.find("error") != std::string::npos || lower.find("failed") != std::string::npos
            || lower.find("rejected") != std::string::npos) {
            base::KIVLog::info(fmt::format("kiv.forge.failed[{}] suppressed — agent already explained the bust", jobId), "ChatViewModel");
            return;
        }
    }
    // Cut by code points, not bytes, so a multi-byte character is not split. The byte sizes are
    // compared afterwards to see whether anything was dropped and the ellipsis is due.
    auto shown = text::firstCodePoints(error, kForgeErrorCharacters);
    if (shown.size() < error.size())
        shown += "\u2026";
    // Puts four spaces before each line, which Markdown shows as a code block: "a\nb" becomes "
    // a\n    b".
    const std::string indented = fmt::format("    {}", fmt::join(text::split(shown, '\n'), "\n    "));
    auto name = target ? "`" + *target + "`" : std::string("your mod");
    ChatMessage notice;
    notice.id = Uuid::random();
    notice.timestamp = now();
    notice.role = ChatMessage::Role::assistant;
    notice.content = "The build for " + name + " failed.\n\n" + indented + "\n\nWant me to look at the code and try again?";
    // `newest` points into the message list, which append() may reallocate, so it has to be read
    // before the notice is added.
    notice.agentName = newest ? newest->agentName : std::nullopt;
    notice.status = ChatMessage::Status::failed;
    m_messages.append(std::move(notice));
    // The notice goes into the saved transcript only; unlike a reply, it is not passed to
    // recordAssistantTurn().
    save(m_currentSendSurface);
    base::KIVLog::info(fmt::format("kiv.forge.failed[{}] surfaced (target={}, {}B error)", jobId, target.value_or("-"), error.size()), "ChatViewModel");
}

} // namespace kiv::chat

#include "moc_ChatViewModel.cpp"
