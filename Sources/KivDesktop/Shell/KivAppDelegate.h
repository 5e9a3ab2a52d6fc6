#pragma once

#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/DebugTrace.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QIcon>
#include <QImage>
#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {
class DesktopModeBridge;
}

namespace kiv::desktop {

class EmbeddingServer;

// A new 1024 × 1024 picture, clear, with `image` drawn into the square at
// (100, 100) of side 824.
QImage macIconWithMargin(const QImage& image);

// That picture as the windows' icon, at the sides window systems show (16 to
// 256): the 1024 one alone would be held as 4 MB here and again as each
// window's icon property in the display server.
QIcon windowIconWithMargin(const QImage& image);

// The application's launch and quit work: the process-wide steps that must
// not wait for a window, and the ordered quit handlers. Main thread only.
class KivAppDelegate : public QObject {
    Q_OBJECT

public:
    using ShutdownHandler = std::function<void()>;

    static constexpr std::string_view kPreferredLocalModelKey = "kiv.local.preferred-model";
    static constexpr std::chrono::milliseconds kSurfaceDelay { 400 };

    struct Dependencies {
        const DebugTrace& trace;
        defaults::UserDefaults settings;
        brain::DesktopModeBridge& desktopMode;
        EmbeddingServer& embeddingServer;
        Scheduler& scheduler;
        // The project's icon; a null picture keeps the platform's.
        QImage icon;
    };

    explicit KivAppDelegate(Dependencies dependencies, QObject* parent = nullptr);

    // How the launch pins the foreground agents to the setup model off Apple
    // silicon: through the brain's agent registry, as the onboarding does.
    void pinForegroundAgentsWith(std::function<void(const std::string& model)> pin) { m_pinForegroundAgents = std::move(pin); }
    void applicationDidFinishLaunching();
    // Gives every window the project's icon at the sides window systems
    // show. Drawing them costs the launch tens of milliseconds, so the
    // program does it once the first frame is up.
    void showIcon();
    // Runs the shutdown handlers in the order they were added, once.
    void applicationWillTerminate();
    // Raises "kiv.main", else the largest visible window.
    void surfaceMainWindow();

    void addShutdownHandler(ShutdownHandler handler) { m_shutdownHandlers.push_back(std::move(handler)); }
    std::size_t shutdownHandlerCount() const { return m_shutdownHandlers.size(); }
    bool didFinishLaunching() const { return m_launched; }

private:
    void fillCompanionFlags();
    void pinSetupModelOffAppleSilicon();

    const DebugTrace& m_trace;
    defaults::UserDefaults m_settings;
    brain::DesktopModeBridge& m_desktopMode;
    EmbeddingServer& m_embeddingServer;
    Scheduler& m_scheduler;
    std::function<void(const std::string& model)> m_pinForegroundAgents;
    QImage m_icon;
    bool m_launched { false };
    std::vector<ShutdownHandler> m_shutdownHandlers;
    ScheduledCall m_surfaceLater;
};

} // namespace kiv::desktop
