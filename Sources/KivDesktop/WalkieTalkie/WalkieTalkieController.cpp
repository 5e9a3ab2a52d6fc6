/*
 * Drives the floating walkie-talkie and feeds its private chat session. Typed and relayed lines
 * are trimmed, relayed ones also pass the dictation hook, and they end up in the session or with
 * the coding agent. Awaited relays form a queue with at most one in flight; the end of streaming
 * or a time limit answers it and posts the start of the next. Writes into the session are followed
 * by a stamp of day and conversation, which showing the window reads to resume or clear the
 * thread. Session and model signals refresh the single reply that the view displays.
 */
#include "KivDesktop/WalkieTalkie/WalkieTalkieController.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Core/CodingAgentReply.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivDesktop/WalkieTalkie/GlobalHotKey.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieWindow.h"
#include "KivText/Text.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/VoiceEngineAdapter.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace kiv::desktop {

// The phone's lines are relayed as the phone's: the session reads its surface.
static_assert(WalkieTalkieController::kPhoneSurface == chat::ChatViewModel::kPhoneSurface);

namespace {

std::string trimmedLine(const std::string& text)
{
    return text::trimmedWhitespace(text);
}

// A stored hot-key value that is no 32-bit unsigned number counts as absent.
std::uint32_t storedHotKeyValue(const defaults::UserDefaults& settings, std::string_view key, std::int64_t fallback)
{
    // Each value falls back by itself: a bad key code beside good modifiers gives the default code
    // with the stored modifiers. 4294967295 is still accepted, while 4294967296 and -1 give the
    // fallback instead of being cut to 32 bits.
    auto stored = settings.objectForKey(key);
    if (!stored || !stored->is_number_integer())
        return static_cast<std::uint32_t>(fallback);
    auto value = stored->get<std::int64_t>();
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(fallback);
    return static_cast<std::uint32_t>(value);
}

std::string describe(const QRect& rect)
{
    QString text;
    // The temporary QDebug ends with this statement and has then written everything into the
    // string, so the next line reads it complete.
    QDebug(&text).nospace() << rect;
    return text.toStdString();
}

} // namespace

// The awaited relay being answered: the session it was sent into, the reply
// it waits for, and what wakes it (the session's end of streaming, or the
// limit).
struct WalkieTalkieController::RelayInFlight {
    // The relay with its answer callback, moved out of the queue. The shared pointer beside it
    // keeps the session alive until the answer is given.
    AwaitedRelay relay;
    std::shared_ptr<chat::ChatViewModel> session;
    Uuid replyID;
    QMetaObject::Connection streamingWatch;
    ScheduledCall deadline;
};

// The voice adapter is built from m_deps, not from the parameter, which has been moved from by
// then. This relies on m_deps being declared before m_voice.
WalkieTalkieController::WalkieTalkieController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_voice(std::make_unique<voice::VoiceEngineAdapterShim>(m_deps.engine, m_deps.engineState))
{
    // passedLine() calls the hook without a check, and calling an empty std::function throws. The
    // default outcome is passThrough, so without a dictation mode each line goes on unchanged.
    if (!m_deps.transcription)
        m_deps.transcription = [](const std::string&) { return TranscriptionOutcome {}; };
}

// Whoever still waits for a reply hears that none comes.
WalkieTalkieController::~WalkieTalkieController()
{
    // The view goes first, while the objects its properties point at still exist, and the hot key
    // next, before callers are told.
    m_window.reset();
    m_hotKey.reset();
    if (auto inFlight = std::move(m_inFlight)) {
        QObject::disconnect(inFlight->streamingWatch);
        inFlight->relay.answer(std::nullopt);
    }
    // The queue is emptied before the callbacks run, so one that reaches back to it cannot disturb
    // this loop.
    for (auto& waiting : std::exchange(m_awaitedRelays, {}))
        waiting.answer(std::nullopt);
    // QObject's own destructor would cut these only after the members are gone; until then a
    // session signal could run updateReply() on destroyed strings.
    for (auto& connection : m_sessionConnections)
        QObject::disconnect(connection);
}

chat::ChatViewModel& WalkieTalkieController::chatVM()
{
    // Made on first use. m_chatVM must be set before followSession(), which reads it directly and
    // refreshes the reply at once.
    if (!m_chatVM) {
        m_chatVM = m_deps.makePrivateSession();
        followSession();
    }
    return *m_chatVM;
}

QObject* WalkieTalkieController::chatObject()
{
    return &chatVM();
}

QObject* WalkieTalkieController::voiceObject()
{
    return m_voice.get();
}

// MARK: window and visibility

void WalkieTalkieController::install()
{
    // m_window is set only on success: a failed build is tried again at the next show(), while
    // later calls neither rebuild the window nor grab the hot key twice.
    if (m_window)
        return;
    (void)chatVM();
    auto window = m_deps.makeWindow(*this);
    if (!window) {
        base::KIVLog::error("the walkie-talkie window could not be made", kLogTag);
        return;
    }
    m_window = std::make_unique<WalkieTalkieWindow>(std::move(window), m_deps.settings, m_deps.scheduler);
    registerGlobalHotKey();
}

void WalkieTalkieController::show()
{
    install();
    if (!m_window)
        return;
    // Before the fade-in, so the window comes up with the right thread already in the session.
    resumeTodayThreadIfNeeded();
    m_window->recenterIfOffscreen();
    m_window->fadeIn();
    setVisible(true);
    base::KIVLog::debug("show() — frame=" + describe(m_window->frame()) + " visible=true", kLogTag);
}

void WalkieTalkieController::hide()
{
    if (!m_window)
        return;
    m_window->fadeOut();
    setVisible(false);
}

void WalkieTalkieController::toggle()
{
    // Goes by the flag that setVisible() keeps, not by the window, whose fade may still be
    // running.
    if (m_isVisible)
        hide();
    else
        show();
}

void WalkieTalkieController::setVisible(bool visible)
{
    // The bridge counts a change of its mirror, never a repeat.
    m_deps.desktopMode.setWalkieTalkieVisible(visible);
    // The exchange stores the new value and yields the old one, so the signal goes out on a real
    // change only, with the getter already giving the new value.
    if (std::exchange(m_isVisible, visible) != visible)
        Q_EMIT isVisibleChanged();
}

void WalkieTalkieController::registerGlobalHotKey()
{
    StoredHotKey combination { storedHotKeyValue(m_deps.settings, kHotKeyCodeKey, StoredHotKey::kDefaultKeyCode),
        storedHotKeyValue(m_deps.settings, kHotKeyModifiersKey, StoredHotKey::kDefaultModifiers) };
    // The callback is held outside the controller, so it checks a QPointer, which turns null when
    // the controller is destroyed.
    QPointer<WalkieTalkieController> self(this);
    auto registration = GlobalHotKey::registerHotKey(combination, [self] {
        if (self)
            self->toggle();
    });
    if (!registration.hotKey) {
        // Once: a refused grab is not tried again.
        base::KIVLog::warn("the global hot key could not be taken (" + registration.failure
                + "); Ctrl+Shift+W in a Kiv window, the title bar's menu and the bar's Walkie-Talkie slot still show it",
            kLogTag);
        return;
    }
    m_hotKey = std::move(registration.hotKey);
}

// MARK: the daily thread

std::string WalkieTalkieController::today() const
{
    return time::localDayString(m_deps.wallClock());
}

void WalkieTalkieController::resumeTodayThreadIfNeeded()
{
    auto stored = m_deps.settings.stringForKey(kLastThreadDayKey).value_or("");
    // A thread stamped on Monday and shown on Tuesday is cleared. Clearing does not stamp: the
    // stored day and ID stay as they were until something is next written.
    if (stored != today()) {
        chatVM().clearChat();
        return;
    }
    auto threadID = m_deps.settings.stringForKey(kLastThreadIDKey);
    auto parsed = threadID ? Uuid::parse(*threadID) : std::nullopt;
    // The conversation already loaded is left alone, so hiding and showing on the same day does
    // not reload it. An ID that is missing or does not parse leaves the session as it is.
    if (parsed && *parsed != chatVM().conversationId())
        chatVM().loadConversation(*parsed);
}

// The day's conversation is the one the walkie-talkie wrote into last, so a
// later show on the same day finds it again.
void WalkieTalkieController::stampDay()
{
    (void)m_deps.settings.setString(kLastThreadDayKey, today());
    (void)m_deps.settings.setString(kLastThreadIDKey, chatVM().conversationId().text());
}

std::optional<std::string> WalkieTalkieController::selectedAgent() const
{
    const auto& id = m_deps.activeAgent.selectedAgentID();
    if (id.empty())
        return std::nullopt;
    return id;
}

// MARK: relays

std::optional<std::string> WalkieTalkieController::passedLine(
    const std::string& text, const std::string& surface, const RelayAnswer& answer)
{
    auto line = trimmedLine(text);
    if (line.empty()) {
        // A caller that waits must hear back even when there is nothing to send. The check is
        // needed because relayUserText() passes no callback.
        if (answer)
            answer(std::nullopt);
        return std::nullopt;
    }
    auto outcome = m_deps.transcription(line);
    switch (outcome.kind) {
    case TranscriptionOutcome::Kind::passThrough:
        return line;
    case TranscriptionOutcome::Kind::entered:
    case TranscriptionOutcome::Kind::appended:
        // The dictation mode kept the line, so nothing is sent to the chat and a waiting caller is
        // told there is no reply. The day is stamped all the same, so the thread counts as
        // today's.
        stampDay();
        if (answer)
            answer(std::nullopt);
        return std::nullopt;
    case TranscriptionOutcome::Kind::exited:
        // The closing line serves twice: as an assistant turn in the session and as the reply for
        // whoever waits, though no agent was asked.
        chatVM().injectAssistantTurn(outcome.closingLine, std::nullopt, std::nullopt, surface);
        stampDay();
        if (answer)
            answer(brain::RelayedReply { outcome.closingLine });
        return std::nullopt;
    }
    return std::nullopt;
}

void WalkieTalkieController::sendLine(const std::string& line)
{
    // Send first, stamp second: the stamp stores the conversation ID the session has after the
    // send.
    chatVM().send(line, {}, selectedAgent(), std::nullopt, std::nullopt, std::string(kDesktopSurface));
    stampDay();
}

void WalkieTalkieController::relayUserText(const std::string& text)
{
    auto line = passedLine(text, std::string(kDesktopSurface), {});
    if (!line)
        return;
    sendTypedLine(*line);
}

void WalkieTalkieController::sendTypedLine(const std::string& line)
{
    if (!typedLineGoesToCodingAgent(m_deps.settings, m_deps.codingAgents)) {
        sendLine(line);
        return;
    }
    routeToCodingAgent(line, selectedAgent(), m_deps.settings.stringForKey(kCodingAgentWorkDirKey));
}

void WalkieTalkieController::routeToCodingAgent(const std::string& line, std::optional<std::string> agent, std::optional<std::string> workDirectory)
{
    // A coding agent that is not ready does not lose the line; it goes to the chat as an ordinary
    // message.
    if (!m_deps.codingAgents.zuraziruReady()) {
        sendLine(line);
        return;
    }
    // The question is put into the thread by hand, since this path bypasses send(). The waiting
    // flag is raised before the job is queued, so an answer cannot come ahead of it.
    chatVM().injectUserTurn(line, std::move(agent), std::nullopt, std::string(kDesktopSurface), {});
    chatVM().setExternalDispatchWaiting(true);
    CodingAgentQueue::Job job { .prompt = line,
        .callerAgentID = std::string(kCodingAgentCaller),
        .conversationContext = std::nullopt,
        .workingDirectory = std::move(workDirectory),
        .priority = 0,
        .timeout = kCodingAgentTimeout };
    QPointer<WalkieTalkieController> self(this);
    // The agent may answer after the controller or its session has gone.
    std::weak_ptr<chat::ChatViewModel> session = m_chatVM;
    // The session is captured weakly, so a job that may run for minutes does not keep it alive. If
    // it or the controller has gone, the outcome is dropped.
    m_deps.codingAgents.runAndWait(std::move(job), [self, session](const brain::HarnessOutcome& outcome) {
        auto target = session.lock();
        if (!self || !target)
            return;
        // The reply first: exchanges held while it was awaited go in after it.
        injectCodingAgentReply(*target, outcome, std::string(kCodingAgentName), std::string(kDesktopSurface));
        target->setExternalDispatchWaiting(false);
        self->stampDay();
    });
}

void WalkieTalkieController::relayUserTextAndAwaitReply(const std::string& text, std::optional<Uuid> preMintedUserID,
    std::optional<Uuid> preMintedAssistantID, std::string surface, RelayAnswer answer)
{
    // Past the dictation mode, an awaited line always goes to the chat session, never to the
    // coding agent: its answer is read from the session's reply bubble.
    auto line = passedLine(text, surface, answer);
    if (!line)
        return;
    m_awaitedRelays.push_back({ std::move(*line), preMintedUserID, preMintedAssistantID, std::move(surface), std::move(answer) });
    // With a relay in flight, finishAwaitedRelay() sees to the next. If C arrives after A's answer
    // but before the posted start, this call sends B, the front of the queue; the posted one then
    // finds B in flight and does nothing.
    if (!m_inFlight)
        startNextAwaitedRelay();
}

// A new send cuts off a reply still streaming in the session, so each
// awaited relay is sent only once the one before it has its answer.
void WalkieTalkieController::startNextAwaitedRelay()
{
    while (!m_inFlight && !m_awaitedRelays.empty()) {
        auto relay = std::move(m_awaitedRelays.front());
        m_awaitedRelays.pop_front();
        auto& session = chatVM();
        session.send(relay.line, {}, selectedAgent(), relay.userID, relay.assistantID, relay.surface);
        stampDay();
        const auto& messages = session.messages();
        // Searched from the back, right after the send, to find the newest assistant bubble. Its
        // ID is kept rather than its position, so bubbles added later do not change which reply is
        // answered.
        auto reply = std::find_if(messages.rbegin(), messages.rend(), [](const chat::ChatMessage& message) {
            return message.role == chat::ChatMessage::Role::assistant;
        });
        if (reply == messages.rend()) {
            relay.answer(std::nullopt);
            continue;
        }
        m_inFlight = std::make_unique<RelayInFlight>(RelayInFlight { std::move(relay), m_chatVM, reply->id, {}, {} });
        // A reply that is already complete will give no further end-of-streaming signal, so it is
        // answered here instead of waiting for the limit.
        if (!session.isStreaming()) {
            finishAwaitedRelay();
            return;
        }
        m_inFlight->streamingWatch = connect(&session, &chat::ChatViewModel::isStreamingChanged, this, [this] {
            if (m_inFlight && !m_inFlight->session->isStreaming())
                finishAwaitedRelay();
        });
        m_inFlight->deadline = m_deps.scheduler.schedule(kReplyLimit, [this] { finishAwaitedRelay(); });
    }
}

// A reply that failed or was cut off is told as such: what it said before
// the cut, and the failure the session showed after it.
brain::RelayedReply WalkieTalkieController::relayedReplyOf(const chat::ChatMessage& bubble)
{
    const auto& content = bubble.content;
    auto cut = content.find(chat::ChatViewModel::kInterruptedReplyMark);
    bool failed = bubble.status == chat::ChatMessage::Status::error || bubble.status == chat::ChatMessage::Status::failed;
    if (!failed && cut == std::string::npos)
        return { content };
    // The last failure sign counts, so an earlier one within the reply does not start the reason.
    // For "Half an ans", the interruption mark, the sign and "timeout", the text is "Half an ans"
    // and the reason "timeout". Without a mark the text ends at the sign; without either it is the
    // whole content, with bareCut as the reason.
    auto sign = content.rfind(chat::ChatViewModel::kFailureSign);
    auto why = sign == std::string::npos ? std::string() : text::trimmedWhitespace(std::string_view(content).substr(sign + chat::ChatViewModel::kFailureSign.size()));
    if (why.empty())
        why = std::string(brain::RelayedReply::bareCut);
    auto end = cut != std::string::npos ? cut : (sign != std::string::npos ? sign : content.size());
    return { text::trimmedWhitespace(std::string_view(content).substr(0, end)), std::move(why) };
}

// A reply still streaming at the limit is answered as far as it came.
void WalkieTalkieController::finishAwaitedRelay()
{
    // Taking the pointer leaves m_inFlight null, so whichever of the two triggers comes second
    // returns below.
    auto inFlight = std::move(m_inFlight);
    if (!inFlight)
        return;
    // Both triggers act on whatever relay is in flight. Left active, this one's 120-second timer
    // could end the next relay early.
    QObject::disconnect(inFlight->streamingWatch);
    inFlight->deadline.cancel();
    std::optional<brain::RelayedReply> reply;
    const auto& messages = inFlight->session->messages();
    auto found = std::find_if(messages.begin(), messages.end(), [&](const chat::ChatMessage& message) { return message.id == inFlight->replyID; });
    // A bubble no longer in the session, or one still empty at the limit, is answered with
    // nothing.
    if (found != messages.end() && !found->content.empty())
        reply = relayedReplyOf(*found);
    inFlight->relay.answer(std::move(reply));
    // Not from inside the session's own signal: the reply that just ended is
    // still being closed there, and a send now would be closed with it.
    QMetaObject::invokeMethod(this, &WalkieTalkieController::startNextAwaitedRelay, Qt::QueuedConnection);
}

void WalkieTalkieController::relayExchange(chat::InjectedExchange exchange)
{
    exchange.question.agent = selectedAgent();
    chatVM().injectExchange(std::move(exchange));
    stampDay();
}

// MARK: audio

void WalkieTalkieController::setMicMuted(bool muted)
{
    m_deps.engine.setMicMuted(muted);
}

void WalkieTalkieController::setSpeakerMuted(bool muted)
{
    m_deps.engine.setMuted(muted);
}

void WalkieTalkieController::setPhoneMirrorActive(bool active)
{
    // A repeated call changes nothing, so a mute altered by hand while the mirror is on is not
    // overwritten by a second "on".
    if (m_isPhoneMirrorActive == active)
        return;
    m_isPhoneMirrorActive = active;
    if (active)
        m_deps.engine.stopSpeaking();
    m_deps.engine.setMuted(active);
    m_deps.engine.setMicMuted(active);
    m_deps.desktopMode.setIOSMirrorActiveMirror(active);
    Q_EMIT isPhoneMirrorActiveChanged();
}

void WalkieTalkieController::toggleAudio()
{
    // A mixed state counts as not muted: with the speaker muted and the microphone open, the first
    // press mutes both and the second opens both.
    bool bothMuted = m_deps.engine.isMuted() && m_deps.engine.isMicMuted();
    m_deps.engine.setMuted(!bothMuted);
    m_deps.engine.setMicMuted(!bothMuted);
}

// MARK: the view's actions

void WalkieTalkieController::sendTyped()
{
    auto text = trimmedLine(m_input.text().toStdString());
    if (text.empty())
        return;
    m_input.setText({});
    sendTypedLine(text);
}

void WalkieTalkieController::close()
{
    // Unlike hide(), which leaves the audio alone, closing also silences speech and mutes both
    // directions.
    m_deps.engine.stopSpeaking();
    m_deps.engine.setMuted(true);
    m_deps.engine.setMicMuted(true);
    hide();
}

void WalkieTalkieController::interrupt()
{
    m_deps.engine.stopSpeaking();
}

// Only the file's name goes in front of the text; nothing of the file is sent.
void WalkieTalkieController::attachFile(const QString& path)
{
    // Takes a file: URL or a plain path. For notes.txt with "summarise" already typed, the field
    // becomes "[file: notes.txt] summarise"; a second file's tag goes in front of the first.
    const auto local = path.startsWith(QStringLiteral("file:")) ? QUrl(path).toLocalFile() : path;
    const auto name = QFileInfo(local).fileName();
    if (name.isEmpty())
        return;
    m_input.setText(QString::fromUtf8(kFileTagPrefix.data(), static_cast<qsizetype>(kFileTagPrefix.size())) + name + QStringLiteral("] ") + m_input.text());
}

// MARK: the session and its reply pane

void WalkieTalkieController::followSession()
{
    // Old connections are cut first, so following again never runs updateReply() twice for one
    // change.
    for (auto& connection : m_sessionConnections)
        QObject::disconnect(connection);
    auto* session = m_chatVM.get();
    auto* model = session->messageModel();
    auto update = [this] { updateReply(); };
    m_sessionConnections = { connect(session, &chat::ChatViewModel::isStreamingChanged, this, update),
        connect(model, &QAbstractItemModel::rowsInserted, this, update), connect(model, &QAbstractItemModel::rowsRemoved, this, update),
        connect(model, &QAbstractItemModel::dataChanged, this, update), connect(model, &QAbstractItemModel::modelReset, this, update) };
    updateReply();
}

// One item, never a list: the phrase ticker while a reply streams or when the
// last reply came out empty, else the last reply.
void WalkieTalkieController::updateReply()
{
    const auto& messages = m_chatVM->messages();
    auto last = std::find_if(messages.rbegin(), messages.rend(), [](const chat::ChatMessage& message) {
        return message.role == chat::ChatMessage::Role::assistant;
    });
    const bool exists = last != messages.rend();
    const bool empty = !exists || trimmedLine(last->content).empty();
    // While streaming, hasReply stays false even though replyText already carries the partial
    // text. With no reply and no streaming both flags are false, and the pane has nothing to show.
    const bool whimsy = m_chatVM->isStreaming() || (exists && empty);
    const auto text = exists ? QString::fromStdString(last->content) : QString();
    const auto id = exists ? QString::fromStdString(last->id.text()) : QString();
    const bool failed = exists && (last->status == chat::ChatMessage::Status::error || last->status == chat::ChatMessage::Status::failed);
    // Model signals also come for rows other than the last reply; comparing all five values keeps
    // those from notifying the view for nothing.
    if (whimsy == m_showsWhimsy && (exists && !whimsy) == m_hasReply && text == m_replyText && id == m_replyID && failed == m_replyFailed)
        return;
    m_replyFailed = failed;
    m_showsWhimsy = whimsy;
    m_hasReply = exists && !whimsy;
    m_replyText = text;
    m_replyID = id;
    Q_EMIT replyChanged();
}

} // namespace kiv::desktop

#include "moc_WalkieTalkieController.cpp"
