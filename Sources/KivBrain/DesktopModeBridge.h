#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::brain {

// A 16-byte identifier handed through the slots as pre-minted turn ids.
using TurnID = std::array<std::uint8_t, 16>;

// The desktop's reply to a relayed line: what it said and, for a reply that
// failed or was cut off, why. A reader looks at `failure` first: `said` is
// then only what came before the failure.
struct RelayedReply {
    // The failure of a reply cut off that gave no words of its own.
    static constexpr std::string_view bareCut = "The reply was cut off before it finished.";

    std::string said;
    std::optional<std::string> failure {};

    bool operator==(const RelayedReply&) const = default;
};

// One line of a turn as the desktop's transcript keeps it.
struct MirroredLine {
    std::optional<TurnID> id;
    std::string text;

    bool operator==(const MirroredLine&) const = default;
};

// A question and what answered it, handed to the desktop in one call so it
// stores them together, the question first: a reply can never be filed
// without its question, nor after lines another caller added meanwhile. A
// question that got no reply (the run failed, or is still under way) goes
// alone; a reply without a question cannot be written.
struct MirroredExchange {
    MirroredLine question;
    std::optional<MirroredLine> reply {};

    bool operator==(const MirroredExchange&) const = default;
};

// Callbacks that only the desktop can perform. Each is empty until the
// desktop installs it; callers skip an empty slot or answer that the desktop
// is not ready.
struct DesktopModeSlots {
    std::function<void()> showWalkieTalkie;
    std::function<void()> hideWalkieTalkie;
    std::function<void(const std::string& text)> relayWalkieTalkieText;
    std::function<std::optional<RelayedReply>(const std::string& text, std::optional<TurnID> userTurnID, std::optional<TurnID> assistantTurnID)> relayWalkieTalkieTextAndAwaitReply;
    std::function<void(bool muted)> setWalkieTalkieMicMuted;
    std::function<void(bool muted)> setWalkieTalkieTTSMuted;
    std::function<void(float level)> ingestRemoteAudioLevel;
    // A phone's line the coding agent answered, into the walkie-talkie's thread.
    std::function<void(const MirroredExchange& exchange)> echoWalkieTalkieExchange;
    // A phone's chat turn, into the desktop's transcript while the phone mirror is on.
    std::function<void(const MirroredExchange& exchange)> mirrorIOSExchange;
    // A phone's task the coding-agent fleet ran, into the desktop's transcript.
    std::function<void(const MirroredExchange& exchange)> mirrorZuraziruExchange;
    struct InterceptResult {
        bool handled { false };
        std::optional<std::string> closingLine;
    };
    // Who sent a chat turn: the desktop's own chat, walkie-talkie or voice
    // loop (the desktop's client tag with the program's own token), or any
    // other caller, a request that names no client included.
    enum class TurnSender { desktop, outside };
    // Sees the user's text of every chat turn, with who sent it, before a
    // model is asked.
    std::function<InterceptResult(const std::string& text, TurnSender sender)> transcriptionInterceptor;
    std::function<void(const std::string& appID)> openAppByID;
    std::function<void(bool muted)> applyMuteDesktopMic;
    std::function<void(bool owns)> applyIOSMirrorOwnsAudio;
    std::function<void(const std::string& threadID)> applyThreadID;
    std::function<void(bool active)> applyZuraziruActive;
    std::function<void(bool active)> applyIOSMirrorActive;
    std::function<void(const std::string& modelID)> applyLocalModel;
    std::function<std::optional<std::string>(const std::string& prompt, std::optional<std::string> systemPrompt)> setupBrainResponder;
    // Whether the setup model's file and the programs that run it are installed.
    std::function<bool()> setupBrainAvailable;
};

// The one place through which the layers below the desktop reach what only
// the desktop can do: its slots, mirrors of desktop state (every change of a
// mirror raises companionModesVersion) and the watchdog that hands the
// microphone and audio back to the desktop when a companion stops asserting
// that it holds them.
class DesktopModeBridge {
public:
    static constexpr std::string_view setupBrainModelID = "kiv:setup-brain";
    static constexpr std::string_view initialLocalModel = "gemma4:26b";
    // The setting the local model the person chose is kept under.
    static constexpr std::string_view preferredLocalModelKey = "kiv.local.preferred-model";

    struct AudioWatchdogTiming {
        std::chrono::milliseconds checkInterval { std::chrono::seconds(5) };
        std::chrono::milliseconds assertionLifetime { std::chrono::seconds(60) };
    };

    DesktopModeBridge() = default;
    explicit DesktopModeBridge(AudioWatchdogTiming timing);
    ~DesktopModeBridge();
    DesktopModeBridge(const DesktopModeBridge&) = delete;
    DesktopModeBridge& operator=(const DesktopModeBridge&) = delete;

    // Slots: a copy is handed out so that callers invoke them unlocked.
    DesktopModeSlots slots() const;
    void updateSlots(const std::function<void(DesktopModeSlots&)>& edit);

    bool isWalkieTalkieVisible() const;
    bool isZuraziruActive() const;
    bool isIOSMirrorActive() const;
    std::string currentLocalModel() const;
    std::int64_t companionModesVersion() const;
    std::string currentThreadID() const;
    bool muteDesktopMic() const;
    bool iosMirrorOwnsAudio() const;

    void setWalkieTalkieVisible(bool value);
    void setZuraziruActive(bool value);
    void setIOSMirrorActiveMirror(bool value);
    void setMuteDesktopMicMirror(bool value);
    void setIOSMirrorOwnsAudioMirror(bool value);
    // Blank-only names are ignored; the stored name is trimmed of spaces and tabs.
    void setCurrentLocalModelMirror(std::string_view model);
    // Trimmed like the model name; an empty result is stored.
    void setCurrentThreadIDMirror(std::string_view threadID);

    // Called after every rise of companionModesVersion, on the thread that
    // made the change and with no lock held, so a view can follow modes that
    // the gateway or another window changed. The id removes it again.
    std::uint64_t addModesObserver(std::function<void()> observer);
    void removeModesObserver(std::uint64_t id);

    // A companion holding the microphone or audio calls this at least once per
    // assertion lifetime; the watchdog runs while either flag is set.
    void noteAudioFlagsAsserted();
    bool isAudioWatchdogRunning() const;

private:
    void setFlag(bool& field, bool value);
    void notifyModesChanged() const;
    void ensureAudioWatchdogRunning();
    void runAudioWatchdog(std::stop_token stopToken);
    bool releaseExpiredAudioFlags(bool& releasedMic, bool& releasedAudio);

    AudioWatchdogTiming m_timing;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    DesktopModeSlots m_slots;
    bool m_walkieTalkieVisible { false };
    bool m_zuraziruActive { false };
    bool m_iosMirrorActive { false };
    std::string m_currentLocalModel { initialLocalModel };
    std::int64_t m_companionModesVersion { 0 };
    std::string m_currentThreadID;
    bool m_muteDesktopMic { false };
    bool m_iosMirrorOwnsAudio { false };
    std::optional<std::chrono::steady_clock::time_point> m_audioFlagsLastAssertedAt;
    bool m_audioWatchdogRunning { false };
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_modesObservers;
    std::uint64_t m_nextObserverID { 1 };
    // Last member, so the watchdog stops before the state it reads goes away.
    std::jthread m_audioWatchdog;
};

} // namespace kiv::brain
