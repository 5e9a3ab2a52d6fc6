#pragma once

// The desktop program composed in the test's own process on temporary
// folders, with a hand-driven clock and a fake Ollama server, as the shell's
// tests run it.

#include "DesktopTestSupport.h"

#include "KivDesktop/Shell/DesktopShellModel.h"
#include "RunningDesktop.h"
#include "KivDockQt/DockSettings.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace kiv::desktop::test {

// From a launch to the program's first frame: the program's whole start,
// which a loaded machine can stretch past a round trip's limit.
inline constexpr std::chrono::seconds kLaunchLimit { 180 };

// The desktop program in this process, black, with its dock pinned on the left.
class ShellProgram {
public:
    enum class Onboarding { done, pending };

    // `adjust` may hand the program services of later subsystems.
    explicit ShellProgram(std::function<void(DesktopOptions&)> adjust = {})
        : ShellProgram(Onboarding::done, std::move(adjust))
    {
    }
    // With the onboarding pending, the first launch opens on it.
    explicit ShellProgram(Onboarding onboarding, std::function<void(DesktopOptions&)> adjust = {})
        : m_onboarding(onboarding)
        , m_adjust(std::move(adjust))
    {
        application();
        defaults::UserDefaults settings(home.path() + "/config/ai.qavo.Kiv.json");
        (void)settings.setString("kiv.theme.mode", "black");
        (void)settings.setBool(dock::DockSettings::kAutoHideKey, false);
        seeds = notify::NotificationCenter::defaultCenter().addObserver(DesktopShellModel::kOnboardingDidComplete,
            [this](const notify::Notification& n) { seedMessages.push_back(n.userInfo); });
        launch();
    }

    // Quits the program and starts a new one on the same folders, as the
    // person's next launch would.
    void relaunch()
    {
        app.reset();
        launch();
    }

    QQuickWindow* mainWindow() const
    {
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.main" && window->isVisible())
                return qobject_cast<QQuickWindow*>(window);
        return nullptr;
    }
    QQuickItem* item(const char* name) const { return mainWindow() ? findItem(mainWindow()->contentItem(), name) : nullptr; }
    DesktopShellModel& shell() const { return *app->windows().shellModel(); }

    // The person scrolls the dock until the whole tile is in view, and a frame
    // shows it there. The dock's grid places a new tile after it is made
    // (until then it stands at the grid's origin), so its place is read once
    // it stays put from one frame to the next.
    bool scrollDockTo(QQuickItem* tile) const
    {
        auto* scroller = item("dockScroller");
        auto* content = scroller ? scroller->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!tile || !content)
            return false;
        QPointF last(-1, -1);
        return waitFor([&] {
            if (!waitForFrame(mainWindow()))
                return false;
            const auto at = tile->mapToItem(content, QPointF(0, 0));
            const bool settled = at == last && tile->height() > 0 && at.y() + tile->height() <= content->height() + 0.5;
            last = at;
            scroller->setProperty("contentY", std::clamp(at.y() - 40, 0.0, std::max(0.0, content->height() - scroller->height())));
            const auto shown = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
            return settled && shown.contains(tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height())));
        }) && waitForFrame(mainWindow());
    }

    // Runs the launch splash's timing until the splash and the onboarding
    // have handed over to the shell. The splash runs from the window's first
    // frame, which a launch on a loaded machine draws late.
    bool passSplash()
    {
        if (!waitFor([this] { return app->windows().shellModel() && shell().firstFrameShown(); }, kLaunchLimit))
            return false;
        return waitFor([this] {
            clock.advance(std::chrono::milliseconds(100));
            return item("kiv.shell.view") && !shell().showHeroSplash() && !shell().showOnboarding();
        });
    }

    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    std::vector<nlohmann::json> seedMessages;
    notify::ObserverToken seeds;
    std::unique_ptr<KivDesktopApp> app;

private:
    void launch()
    {
        auto options = desktopOptions(
            { .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock, .onboardingDone = m_onboarding == Onboarding::done });
        if (m_adjust)
            m_adjust(options);
        app = launchDesktop(std::move(options));
    }

    Onboarding m_onboarding;
    std::function<void(DesktopOptions&)> m_adjust;
};

} // namespace kiv::desktop::test
