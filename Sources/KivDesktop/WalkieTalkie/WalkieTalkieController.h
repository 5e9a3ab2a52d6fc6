#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieInputStore.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QQuickWindow;

namespace kiv::agents {
class ActiveAgentState;
}
namespace kiv::brain {
class DesktopModeBridge;
}
namespace kiv::chat {
class ChatViewModel;
struct ChatMessage;
struct InjectedExchange;
}
namespace kiv::voice {
class VoiceEngine;
class VoiceEngineAdapterShim;
class VoiceEngineState;
}

namespace kiv::desktop {

class CodingAgentQueue;
class GlobalHotKey;
class WalkieTalkieWindow;

// What the dictation-to-notes mode made of a relayed line.
struct TranscriptionOutcome {
    enum class Kind { passThrough, entered, appended, exited };
    Kind kind { Kind::passThrough };
    // With `exited`: the line that closes the note, shown as a reply.
    std::string closingLine {};
};

// The walkie-talkie: the one owner of its floating window and hot key, the
// daily thread it keeps the chat session on, and the relays through which
// the phone, the coding agent and the gateway write into that session. One
// per program, made by its assembly; main thread only.
class WalkieTalkieController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(bool isPhoneMirrorActive READ isPhoneMirrorActive WRITE setPhoneMirrorActive NOTIFY isPhoneMirrorActiveChanged)
    Q_PROPERTY(QObject* chat READ chatObject NOTIFY chatChanged)
    Q_PROPERTY(QObject* voice READ voiceObject CONSTANT)
    Q_PROPERTY(QObject* input READ inputObject CONSTANT)
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyChanged)
    Q_PROPERTY(QString replyID READ replyID NOTIFY replyChanged)
    // The last reply failed or was cut off: shown in the error style.
    Q_PROPERTY(bool replyFailed READ replyFailed NOTIFY replyChanged)
    Q_PROPERTY(bool showsWhimsy READ showsWhimsy NOTIFY replyChanged)
    Q_PROPERTY(bool hasReply READ hasReply NOTIFY replyChanged)

public:
    static constexpr std::string_view kLogTag = "WalkieTalkie";
    static constexpr std::string_view kHotKeyCodeKey = "kiv.walkieTalkie.hotkey.keyCode";
    static constexpr std::string_view kHotKeyModifiersKey = "kiv.walkieTalkie.hotkey.modifiers";
    static constexpr std::string_view kLastThreadDayKey = "kiv.walkieTalkie.lastThreadDay";
    static constexpr std::string_view kLastThreadIDKey = "kiv.walkieTalkie.lastThreadID";
    static constexpr std::string_view kCodingAgentWorkDirKey = "kiv.wt.ccWorkDir";
    static constexpr std::string_view kDesktopSurface = "desktop";
    static constexpr std::string_view kPhoneSurface = "ios";
    static constexpr std::string_view kCodingAgentName = "CC";
    static constexpr std::string_view kCodingAgentCaller = "wt-voice";
    static constexpr std::chrono::seconds kReplyLimit { 120 };
    static constexpr std::chrono::seconds kCodingAgentTimeout { 600 };
    static constexpr std::string_view kFileTagPrefix = "[file: ";

    struct Dependencies {
        defaults::UserDefaults settings;
        brain::DesktopModeBridge& desktopMode;
        voice::VoiceEngine& engine;
        voice::VoiceEngineState& engineState;
        agents::ActiveAgentState& activeAgent;
        CodingAgentQueue& codingAgents;
        Scheduler& scheduler;
        // The window's QML, made with the controller as its model.
        std::function<std::unique_ptr<QQuickWindow>(WalkieTalkieController&)> makeWindow;
        // Its session, its own: the workbench's chat is never the
        // walkie-talkie's, so neither shows nor stores the other's turns.
        std::function<std::shared_ptr<chat::ChatViewModel>()> makePrivateSession;
        std::function<TranscriptionOutcome(const std::string& line)> transcription;
        std::function<time::TimePoint()> wallClock { [] { return time::Clock::now(); } };
    };

    explicit WalkieTalkieController(Dependencies dependencies, QObject* parent = nullptr);
    ~WalkieTalkieController() override;

    // Builds the window and registers the hot key, once.
    void install();
    void show();
    void hide();
    Q_INVOKABLE void toggle();

    using RelayAnswer = std::function<void(std::optional<brain::RelayedReply>)>;

    void relayUserText(const std::string& text);
    // Answers with the reply to exactly this line, or nothing; awaited relays
    // are sent one after another in call order.
    void relayUserTextAndAwaitReply(const std::string& text, std::optional<Uuid> preMintedUserID, std::optional<Uuid> preMintedAssistantID,
        std::string surface, RelayAnswer answer);
    // A line asked elsewhere and its reply, into the thread together.
    void relayExchange(chat::InjectedExchange exchange);
    void setMicMuted(bool muted);
    void setSpeakerMuted(bool muted);

    bool isVisible() const { return m_isVisible; }
    bool isPhoneMirrorActive() const { return m_isPhoneMirrorActive; }
    void setPhoneMirrorActive(bool active);
    chat::ChatViewModel& chatVM();
    WalkieTalkieInputStore& input() { return m_input; }
    voice::VoiceEngineAdapterShim& voice() { return *m_voice; }
    // Once installed.
    WalkieTalkieWindow* window() const { return m_window.get(); }
    bool hasHotKey() const { return m_hotKey != nullptr; }

    QString replyText() const { return m_replyText; }
    QString replyID() const { return m_replyID; }
    bool replyFailed() const { return m_replyFailed; }
    bool showsWhimsy() const { return m_showsWhimsy; }
    bool hasReply() const { return m_hasReply; }

    // The view's actions.
    Q_INVOKABLE void sendTyped();
    Q_INVOKABLE void close();
    Q_INVOKABLE void interrupt();
    Q_INVOKABLE void attachFile(const QString& path);
    Q_INVOKABLE void toggleAudio();

Q_SIGNALS:
    void isVisibleChanged();
    void isPhoneMirrorActiveChanged();
    void chatChanged();
    void replyChanged();

private:
    struct AwaitedRelay {
        std::string line;
        std::optional<Uuid> userID;
        std::optional<Uuid> assistantID;
        std::string surface;
        RelayAnswer answer;
    };
    struct RelayInFlight;

    QObject* chatObject();
    QObject* voiceObject();
    QObject* inputObject() { return &m_input; }
    void setVisible(bool visible);
    void resumeTodayThreadIfNeeded();
    void stampDay();
    std::string today() const;
    std::optional<std::string> selectedAgent() const;
    void registerGlobalHotKey();
    void routeToCodingAgent(const std::string& line, std::optional<std::string> agent, std::optional<std::string> workDirectory);
    void sendLine(const std::string& line);
    // A line the person typed or spoke: to the coding agent or the chat, by the one routing decision.
    void sendTypedLine(const std::string& line);
    // A relayed line after trimming and the dictation mode; nothing when it
    // was taken (its answer, if any, given already).
    std::optional<std::string> passedLine(const std::string& text, const std::string& surface,
        const RelayAnswer& answer);
    void startNextAwaitedRelay();
    void finishAwaitedRelay();
    static brain::RelayedReply relayedReplyOf(const chat::ChatMessage& bubble);
    void followSession();
    void updateReply();

    Dependencies m_deps;
    bool m_isVisible { false };
    bool m_isPhoneMirrorActive { false };
    std::shared_ptr<chat::ChatViewModel> m_chatVM;
    std::unique_ptr<voice::VoiceEngineAdapterShim> m_voice;
    WalkieTalkieInputStore m_input;
    std::unique_ptr<GlobalHotKey> m_hotKey;
    std::deque<AwaitedRelay> m_awaitedRelays;
    std::unique_ptr<RelayInFlight> m_inFlight;
    std::vector<QMetaObject::Connection> m_sessionConnections;
    QString m_replyText;
    QString m_replyID;
    bool m_replyFailed { false };
    bool m_showsWhimsy { false };
    bool m_hasReply { false };
    // Last: the view goes before the state it shows.
    std::unique_ptr<WalkieTalkieWindow> m_window;
};

} // namespace kiv::desktop
