#pragma once

// The set-up of a desktop program under test: its options over a folder of
// the test's own, the notification centre of the test binary (which is a
// program's entry), and the headers of the assemblies the tests reach into.

#include "DesktopTestSupport.h"

#include "KivDesktop/Agents/AgentsAssembly.h"
#include "KivDesktop/Canvas/CanvasAssembly.h"
#include "KivDesktop/Chat/ChatAssembly.h"
#include "KivDesktop/Chrome/ChromeAssembly.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Program/KivDesktopApp.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivAppKit/DevUnlock.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Chrome/StdStreamLogCapture.h"
#include "KivDesktop/Forge/DesktopModules.h"
#include "KivDesktop/Forge/ModuleMakerTools.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/BrainStatusMonitor.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/AppSwitcherController.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivDesktop/Shell/WindowRegistry.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVoice/AudioEngine.h"
#include "KivVoice/AudioLevelMonitor.h"

#include <fmt/format.h>

#include <memory>
#include <string>

namespace kiv::desktop::test {

// Where a desktop under test keeps its files, and what it talks to.
struct DesktopPlace {
    // Its data, settings and state folders go under it.
    std::string root {};
    // The fake model server's base URL; the usual local one when empty.
    std::string modelServer {};
    Scheduler* clock { nullptr };
    // Whether the developer-mode marker and the modules' home are looked
    // for under `root` too, rather than under $HOME.
    bool ownHome { true };
    // Whether the first-run onboarding is stored as done, so the program
    // opens on its shell; left pending, the onboarding covers the shell.
    bool onboardingDone { true };
};

// Stores the first-run onboarding as done in the settings of `settingsDirectory`.
inline void storeOnboardingDone(const std::string& settingsDirectory)
{
    (void)defaults::UserDefaults(settingsDirectory + "/ai.qavo.Kiv.json").setBool(DesktopShellModel::kOnboardingCompletedKey, true);
}

inline DesktopOptions desktopOptions(const DesktopPlace& place)
{
    DesktopOptions options;
    options.port = freePort();
    options.notifications = &notify::NotificationCenter::defaultCenter();
    options.dataDirectory = place.root + "/data";
    options.settingsDirectory = place.root + "/config";
    if (place.ownHome)
        options.homeDirectory = place.root;
    options.traceFile = place.root + "/state/kiv-debug.log";
    if (place.onboardingDone)
        storeOnboardingDone(*options.settingsDirectory);
    options.scheduler = place.clock;
    // The core style's still, not its web page: a page would start Qt
    // WebEngine in every test that shows vello's orb. The core orb's own
    // suite turns it on.
    options.avatars.webOrbs = false;
    // Chromium stays out of the tests that are not about the forge's display.
    options.forgeDisplayShown = false;
    // The published setup model without its host's listing: no test asks the
    // model host on the internet for the file's digest.
    auto setupModel = onboarding::SetupModelManifest::published();
    setupModel.listingURL.clear();
    options.setupModelManifest = setupModel;
    if (!place.modelServer.empty()) {
        brain::ModelEndpoints endpoints;
        endpoints.ollamaBaseURL = place.modelServer;
        options.modelEndpoints = endpoints;
    }
    return options;
}

// The desktop made with `options`, launched: its first window is open.
inline std::unique_ptr<KivDesktopApp> launchDesktop(DesktopOptions options)
{
    auto app = std::make_unique<KivDesktopApp>(std::move(options));
    app->launch();
    return app;
}

// Sends one request to the program's gateway with its bearer token, as a
// client on this machine does; `secret` is a coding-agent instance's.
inline http::HttpResult<http::HttpResponse> gateway(KivDesktopApp& app, std::string method, const std::string& path, std::string body = {},
    const std::string& secret = {})
{
    http::HttpRequest request { .method = std::move(method), .url = app.core().baseURL() + path, .body = std::move(body) };
    request.headers.add("Content-Type", "application/json");
    if (auto token = brain::BrainConfig::gatewayToken())
        request.headers.add("Authorization", fmt::format("Bearer {}", *token));
    if (!secret.empty())
        request.headers.add("X-Kiv-Instance-Secret", secret);
    return fetch(std::move(request));
}

} // namespace kiv::desktop::test
