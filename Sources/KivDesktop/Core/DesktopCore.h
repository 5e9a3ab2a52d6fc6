#pragma once

#include "KivAppControl/AppHooks.h"
#include "KivAppControl/KivAppControlTools.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivAppKitQt/TimerScheduler.h"
#include "KivAppKitQt/UrlOpener.h"
#include "KivBase/DataLayout.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivDesktop/Core/DebugTrace.h"
#include "KivDesktop/Core/DesktopOptions.h"
#include "KivDesktop/Core/GatewayAddress.h"
#include "KivHttp/HttpClient.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivInAppGateway/InAppToken.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv::brain {
struct BrainShared;
}
namespace kiv::canvas {
class CanvasStore;
}
namespace kiv::modxpc {
class ModuleHosts;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::desktop {

class DesktopApp;

// What a subsystem's assembly adds to the program as it is made, so that a
// new subsystem brings its assembly and one line in the root, and edits no
// other assembly: its tools for the brain (in `brainOptions`), its own apps,
// the objects its views take in every main window, and its steps at the
// first window's boot and at quit.
struct DesktopHooks {
    // Made when the built-in apps are registered, after the first window opens.
    std::vector<std::pair<std::string, std::function<std::shared_ptr<DesktopApp>()>>> ownApps;
    // Run right after the built-in apps are registered (apps with a
    // registration of their own).
    std::vector<std::function<void()>> afterBuiltinApps;
    // Run where the built-in apps' registration lets the desktop's own app
    // controls join the control registry.
    std::vector<std::function<void()>> controlRegistrations;
    // Whether the brain's memory is up, as the Wiki's registration traces it.
    std::function<bool()> memoryAvailable;
    // Initial properties of every main window, by the name its QML declares.
    QVariantMap windowProperties;
    // Run once, in the order the assemblies were made, when the first main
    // window opens.
    std::vector<std::function<void()>> bootSteps;
    // Run once, in the same order, after the first main window has shown its
    // first frame: work the user cannot see behind the launch splash (the
    // dock's apps, the modules) does not hold that frame up.
    std::vector<std::function<void()>> afterFirstFrame;
    // Run at quit in the reverse order.
    std::vector<std::function<void()>> quitSteps;
};

// The few pieces every desktop assembly builds from, made once by the root:
// the brain's shared pieces (data layout, log, settings, keychain and key
// manager, usage ledger), the notification centre, the main queue and the
// scheduler, the trace, the QML engine, the bridges to the brain and the app
// controls, the canvas, and the hooks above. Main thread only.
class DesktopCore {
public:
    DesktopCore(const DesktopOptions& options, QObject& mainQueueContext);
    ~DesktopCore();
    DesktopCore(const DesktopCore&) = delete;
    DesktopCore& operator=(const DesktopCore&) = delete;

    // The running gateway's, as `gateway` holds it.
    std::string baseURL() const { return gateway.baseURL(); }
    std::string homeDirectory() const;
    // Where recordings and generated videos go, each in a folder "Kiv".
    std::string videosDirectory() const;

    const DesktopOptions& options;
    // The port the brain's host records once its gateway listens.
    GatewayAddress gateway;
    // This launch's secret for the brain of the process, and the one builder
    // of the desktop's own requests to its gateway, which sends it.
    std::shared_ptr<const InAppToken> inAppToken;
    InAppGateway inApp;
    // The centre of a desktop whose program brought none.
    std::unique_ptr<notify::NotificationCenter> ownNotifications;
    notify::NotificationCenter& center;
    DebugTrace trace;
    appkit::QtMainQueue mainQueue;
    // The Qt timers, unless the options brought a scheduler.
    appkit::TimerScheduler timers;
    Scheduler& scheduler;
    // The options the brain is made with; the assemblies before the brain's
    // add their tools and ports.
    brain::BrainOptions brainOptions;
    // Shared with every brain the program runs: one usage ledger per
    // usage.db and one keychain per process.
    std::shared_ptr<brain::BrainShared> shared;
    const base::DataLayout& layout;
    defaults::UserDefaults& settings;
    // One owner of module hosts, for the brain and the module loader.
    std::shared_ptr<modxpc::ModuleHosts> moduleHosts;
    http::HttpClient http;
    brain::DesktopModeBridge desktopMode;
    appcontrol::KivControlRegistry controls;
    appcontrol::DockNavigationBridge dock;
    appcontrol::KivAppControlTools appControlTools;
    // The program's one canvas, used only on the main queue; the brain serves it.
    std::shared_ptr<canvas::CanvasStore> canvasStore;
    // The one opener of the web pages the views link to.
    appkit::UrlOpener urlOpener;
    // Whether the web views and the off-screen renderers may start Chromium.
    const canvas::views::WebSandbox webSandbox;
    DesktopHooks hooks;
    // Last, so it goes before the queue and the timers its views use.
    QQmlApplicationEngine engine;
};

} // namespace kiv::desktop
