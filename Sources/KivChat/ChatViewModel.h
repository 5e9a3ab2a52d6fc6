#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/SerialWork.h"
#include "KivChat/ChatHistoryPersistence.h"
#include "KivChat/ChatMessageModel.h"
#include "KivChat/ChatStreamClient.h"
#include "KivChat/ChatTurnServices.h"
#include "KivChat/ForgeNotices.h"
#include "KivChat/KeptTurnsState.h"
#include "KivConversation/CutReply.h"
#include "KivNotifications/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::appkit {
class ChatCostObserver;
}

namespace kiv::chat {

// One side of a turn asked or answered outside this session.
struct InjectedLine {
    std::string text;
    std::optional<Uuid> id {};
    std::optional<std::string> agent {};
};

// A question asked elsewhere (the phone, the coding agent's fleet) and what
// answered it, stored together: the question, then its reply when there is
// one. There is no way to inject a reply without its question.
struct InjectedExchange {
    InjectedLine question;
    std::optional<InjectedLine> reply {};
    std::string surface;
};

// Turns neither file took when they were made, with why: noted on the
// store's worker as it fails to keep them, so the quit, which waits for the
// worker, finds every one. Tried again with the kept turns on their timer;
// lost at the quit unless a file takes them by then.
class UnkeptTurns {
public:
    using Write = std::pair<conversation::KeptTurn, std::string>;
    void add(Write write)
    {
        std::lock_guard lock(m_mutex);
        m_writes.push_back(std::move(write));
    }
    std::vector<Write> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_writes, {});
    }
    bool empty()
    {
        std::lock_guard lock(m_mutex);
        return m_writes.empty();
    }

private:
    std::mutex m_mutex;
    std::vector<Write> m_writes;
};

// What a write of the session's turns runs with on the store's worker.
struct WriteTarget {
    std::shared_ptr<conversation::ConversationStore> store;
    // Why there is no store.
    std::string unopened;
    std::optional<conversation::KeptTurns> kept;
    std::shared_ptr<UnkeptTurns> unkept;
};

// A write that went to the kept file, or, with `refused`, to neither file.
struct KeptWrite {
    std::string reason;
    std::optional<std::string> refused;
};

struct WriteOutcome {
    std::optional<KeptWrite> kept;
    // The kept turns were tried after it: why they still wait, if they do.
    std::optional<std::optional<std::string>> keptTried;
};

// The desktop's chat session: owns the live transcript, sends each user
// message to the gateway's chat route, applies the streamed reply to the
// assistant bubble, records both turns and follows turns made on the phone.
// Lives on the main thread and is called only there.
class ChatViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(kiv::chat::ChatMessageModel* messages READ messageModel CONSTANT)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QVariantMap pendingModelSuggestion READ pendingModelSuggestionMap NOTIFY pendingModelSuggestionChanged)
    Q_PROPERTY(QString warmupModel READ warmupModelText NOTIFY warmupModelChanged)
    Q_PROPERTY(QString conversationId READ conversationIdText NOTIFY conversationIdChanged)
    Q_PROPERTY(QString storeNotice READ storeNoticeText NOTIFY storeNoticeChanged)

public:
    static constexpr std::string_view kDesktopSurface = "desktop";
    // A line the phone sent that this program only relays: its turn is sent
    // as the phone's, never as one asked at this window.
    static constexpr std::string_view kPhoneSurface = "ios";
    static constexpr std::string_view kForgeFailedNotice = forge::kFailed;
    // What ends a reply that a new message or Escape cut short.
    static constexpr std::string_view kInterruptedReplyMark = conversation::cutReplyMark;
    // What opens the server's words under a reply that failed or broke off.
    static constexpr std::string_view kFailureSign = "\u26A0\uFE0F ";
    // Said while turns wait for the conversation store to take them.
    static constexpr std::string_view kUnsavedNoticeStart = "This chat is not saved yet: ";
    static constexpr std::string_view kUnsavedNoticeEnd = ". It is kept here and saved as soon as the file is free.";
    static constexpr std::string_view kUnsavedNoticeEndOnceFixed = ". It is kept here and saved into the chat history once the file can take it.";
    static constexpr std::string_view kNotKeptNoticeStart = "This chat is not saved: ";
    static constexpr std::chrono::milliseconds kUnsavedRetryDelay { 2000 };
    static constexpr std::string_view kBrainStoppedNotice = "The brain is not running, so this message was not sent. It is kept here; send it again once the brain is back.";
    // The lead persona, named when a finished conversation is handed off.
    static constexpr std::string_view kFallbackAgentId = "vello";
    static constexpr std::size_t kTitleCharacters = 60;
    static constexpr std::chrono::seconds kForgeExplainedWindow { 60 };
    static constexpr std::chrono::seconds kDuplicateReplyWindow { 10 };
    static constexpr std::size_t kForgeErrorCharacters = 500;
    // The largest artifact image read from a path the stream names.
    static constexpr std::int64_t kArtifactMaxBytes = 64 * 1024 * 1024;

    struct Dependencies {
        appkit::ChatCostObserver& costObserver;
        std::shared_ptr<const ChatStreamClient> client;
        std::unique_ptr<ChatHistoryPersistence> persistence;
        MainQueue& mainQueue;
        const Clock& clock;
        ChatTurnServices services;
        notify::NotificationCenter& notifications;
        // Retries the turns the conversation store could not take yet; without
        // one they are retried with the next turn and when the session ends.
        Scheduler* scheduler { nullptr };
        // The program's one view of the kept-turns file: the session's
        // notice of kept turns goes as soon as it says they are stored,
        // whoever stored them.
        KeptTurnsState* keptState { nullptr };
        // Where the session's writes of the conversation file run, off the
        // main thread and in order: the program's one for all its sessions,
        // or, without one, the session's own.
        std::shared_ptr<base::SerialWork> storeWrites {};
    };

    explicit ChatViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ChatViewModel() override;

    ChatMessageModel* messageModel() { return &m_messages; }
    const std::vector<ChatMessage>& messages() const { return m_messages.messages(); }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    const std::optional<ModelSuggestion>& pendingModelSuggestion() const { return m_pendingModelSuggestion; }
    const std::optional<std::string>& warmupModel() const { return m_warmupModel; }
    const Uuid& conversationId() const { return m_conversationId; }
    // Why turns of this chat are not stored yet; nothing once all are.
    const std::optional<std::string>& storeNotice() const { return m_storeNotice; }
    const std::string& chatId() const { return m_chatId; }

    void send(const std::string& text, std::vector<Attachment> attachments, std::optional<std::string> agentId,
        std::optional<Uuid> preMintedUserID, std::optional<Uuid> preMintedAssistantID, std::string surface);
    Q_INVOKABLE void send(const QString& text, const QString& agentId = {});
    Q_INVOKABLE void setExternalDispatchWaiting(bool waiting) { setStreaming(waiting); }
    // Ends the reply in progress where it stands, as a new message would,
    // without sending one; answers whether there was a reply to end.
    bool stopReply();
    Q_INVOKABLE void dismissModelSuggestion() { setPendingModelSuggestion(std::nullopt); }

    Q_INVOKABLE void clearChat();
    // Starts over as `clearChat` does, without handing the conversation on
    // to the memory: it was deleted.
    void forgetChat();
    void loadConversation(const Uuid& id);
    void injectUserTurn(const std::string& text, std::optional<std::string> agentId, std::optional<Uuid> preMintedID,
        const std::string& surface, std::vector<Attachment> attachments);
    void injectAssistantTurn(const std::string& text, std::optional<std::string> agentName, std::optional<Uuid> preMintedID,
        const std::string& surface);
    // Shows and stores the exchange's question and then its reply, next to
    // each other. While this session waits for a reply of its own, the
    // exchange waits too and goes in after that reply, never between it and
    // its question. A blank question stores nothing.
    void injectExchange(InjectedExchange exchange);
    // A reply that failed, shown and kept as a failed stream is: what was
    // said so far marked as cut, then the failure, in the error style.
    void injectFailedAssistantTurn(const std::string& partial, const std::string& failure, std::optional<std::string> agentName,
        std::optional<Uuid> preMintedID, const std::string& surface);
    // The brain behind the services stopped: the store opened on its turn bus
    // must not outlive it, and a send has no gateway to go to until
    // `attachToBrain`. Call before that brain is destroyed.
    void detachFromBrain();
    // A brain runs again; the next turn opens the store on its bus.
    void attachToBrain() { m_brainStopped = false; }
    // Said in the transcript as the program quits, in place of the notice.
    void showQuitNotice(const std::string& text);
    // The person stays after all: the notice shown before the quit comes
    // back, and the turns not taken are tried again on the timer.
    void withdrawQuitNotice();
    // The turns of this session that neither the conversation file nor the
    // kept file took, tried once more into each; answers why those that
    // are still not taken are not, with how many there are (0: none).
    std::pair<std::size_t, std::string> keepUnkeptTurns();
    // Names, in the store notice, the kept-turns files that could not be
    // read and were kept aside, when no other notice shows.
    void sayUnreadableKeptFiles();

Q_SIGNALS:
    void isStreamingChanged();
    void errorMessageChanged();
    void pendingModelSuggestionChanged();
    void warmupModelChanged();
    void conversationIdChanged();
    void storeNoticeChanged();

private:
    struct ActiveReply;
    enum class Ending { done, closed, cancelled, failed };

    QString errorMessageText() const;
    QVariantMap pendingModelSuggestionMap() const;
    QString warmupModelText() const;
    QString conversationIdText() const;
    QString storeNoticeText() const;
    void setStreaming(bool value);
    void setErrorMessage(std::optional<std::string> value);
    void setPendingModelSuggestion(std::optional<ModelSuggestion> value);
    void setWarmupModel(std::optional<std::string> value);
    time::TimePoint now() const;

    void cancelActiveReply();
    void closeInterruptedReply();
    void consume(std::optional<std::string> agentId, std::vector<WireMessage> wire, Uuid assistantId);
    void apply(const ChatStreamServerEvent& event, const Uuid& assistantId);
    void finishReply(std::uint64_t generation, const Uuid& assistantId, Ending ending, std::optional<std::string> failure);
    template <typename Edit>
    void editBubble(const Uuid& id, Edit&& edit);
    void appendToolStart(const Uuid& assistantId, const std::string& name);
    void markToolFinished(const Uuid& assistantId, const std::string& name, bool isError, const std::string& error);
    void appendArtifact(const Uuid& assistantId, const ToolArtifact& artifact);
    void appendInstallOffer(const Uuid& assistantId, const InstallOffer& offer);
    // The server's words under what the reply said so far, which is marked
    // as cut; alone in a reply that said nothing.
    void showFailure(const Uuid& assistantId, const std::string& message);
    void markDone(const Uuid& assistantId);
    void handleForgeFailed(const nlohmann::json& userInfo);
    void save(const std::string& surface);

    // Nothing when the store is open (or opened now), else why not.
    std::optional<std::string> openConversationStore();
    void recordUserTurn(const ChatMessage& bubble, const std::optional<std::string>& agentId, const std::string& surface);
    // Who hands a reply's exchange to memory: a reply the brain streamed was
    // handed over by the brain, which knows its model and its tools.
    enum class ExchangeKeeper { thisSession, brain };
    void recordAssistantTurn(const ChatMessage& bubble, const std::string& surface, ExchangeKeeper keeper);
    void storeExchange(const InjectedExchange& exchange);
    void addAssistantTurn(const std::string& text, std::optional<std::string> agentName, std::optional<Uuid> preMintedID,
        const std::string& surface);
    // Stores the write after the turns kept before it, or keeps it with them,
    // on the store's worker.
    void storeInOrder(conversation::KeptTurn write);
    // Back on the main thread: what became of a write.
    void afterWrite(const WriteOutcome& outcome);
    void noteKept(const KeptWrite& kept);
    // Hands the kept turns to the store on its worker; while any of this
    // chat's remain, says why and tries again: while another program holds
    // the file the try goes on beside the window until it is free, other
    // causes are tried again later.
    void storeKeptOrRetry();
    void afterKeptTried(const std::optional<std::string>& reason);
    // What the worker writes with, taken on the main thread; the store is
    // one of its own, so the main thread's reads never wait for its writes.
    WriteTarget writeTarget();
    std::optional<conversation::KeptTurns> keptTurns() const;
    // How many of the turns this chat shows wait in the kept file.
    std::size_t ownKeptTurns() const;
    void showKeptNotice(const std::string& reason);
    // The kept file changed: the program's state reads it again.
    void keptFileChanged();
    void keptStateChanged();
    void endKeptNoticeOfAnotherChat();
    void showKeptTurnsOf(const Uuid& id);
    void retryKeptLater();
    void setStoreNotice(std::optional<std::string> value);
    void handOffConversation();
    void emptyChat();
    void startNewConversation();
    // The chat's cost is counted under its conversation's id: the turns carry
    // it to the gateway and the cost observer sums what the ledger holds for it.
    void setConversationId(const Uuid& id);
    void startCrossSurfaceSubscription();
    void drainCrossSurfaceTurns();
    void appendCrossSurfaceTurn(const conversation::Turn& turn);
    void autoFollowIOSConversation(const Uuid& id);
    ChatMessage bubbleFrom(const conversation::Turn& turn) const;
    // The stored turns as bubbles, the system's left out.
    std::vector<ChatMessage> bubblesFrom(const std::vector<conversation::Turn>& turns) const;
    bool mirrorActive() const;

    appkit::ChatCostObserver& m_costObserver;
    std::shared_ptr<const ChatStreamClient> m_client;
    std::unique_ptr<ChatHistoryPersistence> m_persistence;
    MainQueue& m_mainQueue;
    const Clock& m_clock;
    ChatTurnServices m_services;
    // Message times are wall-clock times that move with the timing seam.
    time::TimePoint m_wallOrigin;
    Clock::TimePoint m_clockOrigin;
    std::shared_ptr<ChatViewModel*> m_self;

    ChatMessageModel m_messages;
    bool m_isStreaming { false };
    std::optional<std::string> m_errorMessage;
    std::optional<ModelSuggestion> m_pendingModelSuggestion;
    std::optional<std::string> m_warmupModel;
    std::string m_chatId;
    std::string m_currentSendSurface { kDesktopSurface };
    std::unique_ptr<conversation::ConversationStore> m_conversationStore;
    // Used on the store's worker only.
    std::shared_ptr<conversation::ConversationStore> m_writeStore;
    Uuid m_conversationId;
    bool m_conversationCreated { false };
    bool m_brainStopped { false };
    std::optional<std::string> m_lastAssistantModel;
    std::uint64_t m_generation { 0 };
    std::unique_ptr<ActiveReply> m_activeReply;
    std::unique_ptr<conversation::TurnStream> m_crossSurface;
    Scheduler* m_scheduler { nullptr };
    ScheduledCall m_unsavedRetry;
    std::optional<std::string> m_storeNotice;
    // The notice shown says turns wait in the kept file (their store ends it).
    bool m_noticeIsKept { false };
    KeptTurnsState* m_keptState { nullptr };
    // Turns neither file took when they were made, with why; lost at quit
    // unless a file takes them then.
    std::shared_ptr<UnkeptTurns> m_unkept { std::make_shared<UnkeptTurns>() };
    // Exchanges made elsewhere while this session's own reply was awaited.
    std::deque<InjectedExchange> m_heldExchanges;
    // A try of the kept turns is on the worker; one at a time.
    bool m_keptTryRunning { false };
    // The quit's words show: nothing the worker answers replaces them.
    bool m_quitNoticeShown { false };
    // The store notice the quit's words replaced, for a person who stays.
    std::optional<std::string> m_noticeBeforeQuit;
    bool m_noticeBeforeQuitIsKept { false };
    notify::ObserverToken m_forgeFailedObserver;
    // Last, so it ends first, after running what it was given.
    std::shared_ptr<base::SerialWork> m_storeWrites;
};

} // namespace kiv::chat
