#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Uuid.h"
#include "KivDesktop/Shell/ShellServices.h"
#include "KivNotifications/NotificationCenter.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop::forging {

enum class Phase { idle, starting, writing, installing, resolving, completed };

// "complete" for `completed`, the case name for the rest.
const char* rawValue(Phase phase);
std::optional<Phase> phaseFromRaw(std::string_view raw);

struct FileChunk {
    Uuid id;
    std::string path;
    std::string content;
    std::chrono::system_clock::time_point writtenAt;
};

struct ThinkChunk {
    Uuid id;
    std::string text;
};

struct DockRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
};

// What changed and over how long the views should animate it (0: at once).
enum class Property { phase, files, intent, targetAppID, overlayMode, dismissed, targetDockRect, thinking };
struct Change {
    Property property;
    std::chrono::milliseconds animation { 0 };
};

// The display state of the module being forged, driven by the forge's
// notices and the shell: a line of intent, the files as they are written,
// the model's thinking, a phase and the app that receives the result. It
// never sticks: every forge ends in a reset, through the scene's end of
// burst, the built app surfacing, an abort or a watchdog. Main thread only;
// its waits run on the program's scheduler.
class ForgingState final : public desktop::ForgingState {
public:
    // The lists keep the newest chunks only, each cut to a bound, so a long
    // forge cannot grow the display without end.
    static constexpr std::size_t kMaxChunks = 200;
    static constexpr std::size_t kMaxChunkBytes = 64 * 1024;
    static constexpr const char* kDefaultIntent = "Building\u2026";

    struct Dependencies {
        Scheduler& scheduler;
        MainQueue& mainQueue;
        notify::NotificationCenter& center;
        std::function<std::chrono::system_clock::time_point()> wallClock;
    };

    explicit ForgingState(Dependencies dependencies);
    ForgingState(const ForgingState&) = delete;
    ForgingState& operator=(const ForgingState&) = delete;

    void start(const std::string& intent, bool overlay) override;
    std::string phase() const override { return rawValue(m_phase); }

    void appendFile(const std::string& path, const std::string& content);
    void appendThinking(const std::string& text);
    void markInstalling(const std::string& targetAppID);
    void markResolving();
    void finishBurst();
    void dismiss();
    void abort() { reset(); }
    void reset();
    void setTargetDockRect(std::optional<DockRect> rect);

    Phase currentPhase() const { return m_phase; }
    const std::deque<FileChunk>& files() const { return m_files; }
    const std::deque<ThinkChunk>& thinking() const { return m_thinking; }
    const std::optional<std::string>& intent() const { return m_intent; }
    const std::optional<std::string>& targetAppID() const { return m_targetAppID; }
    bool overlayMode() const { return m_overlayMode; }
    bool dismissed() const { return m_dismissed; }
    const std::optional<DockRect>& targetDockRect() const { return m_targetDockRect; }

    // Called on every change, after it is made.
    Subscription observe(std::function<void(const Change&)> observer);

private:
    void installNotificationBridge();
    void onFileWrote(const nlohmann::json& userInfo);
    void onCompleted(const nlohmann::json& userInfo);
    void onSurfaced(const nlohmann::json& userInfo);
    void enterResolving();
    void armWatchdog(std::chrono::milliseconds period);
    void setPhase(Phase phase, std::chrono::milliseconds animation);
    void clearContent();
    void changed(Property property, std::chrono::milliseconds animation = {});

    Dependencies m_deps;
    Phase m_phase { Phase::idle };
    std::deque<FileChunk> m_files;
    std::optional<std::string> m_intent;
    std::optional<std::string> m_targetAppID;
    bool m_overlayMode { false };
    bool m_dismissed { false };
    std::optional<DockRect> m_targetDockRect;
    std::deque<ThinkChunk> m_thinking;

    std::optional<Clock::TimePoint> m_lastForgeStartAt;
    std::optional<std::string> m_pendingSurfaceAppID;
    ScheduledCall m_watchdog;
    ScheduledCall m_resolveStep;
    ScheduledCall m_surfacedStep;
    ScheduledCall m_delayedClear;
    std::vector<std::pair<std::size_t, std::function<void(const Change&)>>> m_observers;
    std::size_t m_nextObserver { 0 };
    std::vector<notify::ObserverToken> m_bridge;
};

} // namespace kiv::desktop::forging
