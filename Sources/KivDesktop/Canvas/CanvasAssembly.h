#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"

#include <memory>

namespace kiv::canvas::views {
class CanvasStoreModel;
}

namespace kiv::desktop {

class ActiveAgentAvatarModel;
class CanvasChromeBarModel;

// The canvas's desktop side: the store as the Canvas app's views bind it
// (one for all of them), the chrome bar over it, the canvas's agent avatar,
// and the Canvas app itself.
class CanvasAssembly {
public:
    // What the process needs before its application object exists: the
    // graphics every web view of the program (not only the canvas's) runs
    // with, chosen before the web engine is loaded.
    static void prepareProcess();

    CanvasAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts);
    ~CanvasAssembly();
    CanvasAssembly(const CanvasAssembly&) = delete;
    CanvasAssembly& operator=(const CanvasAssembly&) = delete;

    canvas::views::CanvasStoreModel& model() { return *m_model; }
    CanvasChromeBarModel& chromeBar() { return *m_chromeBar; }
    ActiveAgentAvatarModel& avatar() { return *m_avatar; }

private:
    std::unique_ptr<CanvasChromeBarModel> m_chromeBar;
    std::unique_ptr<ActiveAgentAvatarModel> m_avatar;
    std::unique_ptr<canvas::views::CanvasStoreModel> m_model;
};

} // namespace kiv::desktop
