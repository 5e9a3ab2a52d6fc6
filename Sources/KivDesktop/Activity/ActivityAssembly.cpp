/*
 * Registers the Activity app with the desktop core as a pair of nested factories. The outer one
 * builds the app's description, and the inner one builds the view model its QML view reads.
 */
#include "KivDesktop/Activity/ActivityAssembly.h"

#include "KivActivity/ActivityFeedViewModel.h"
#include "KivDesktop/Mesh/DesktopMeshAssembly.h"
#include "KivDesktop/Shell/ControlledApp.h"

namespace kiv::desktop {

ActivityAssembly::ActivityAssembly(DesktopCore& core, const DesktopMeshAssembly& mesh)
{
    // `core` is captured by reference and must outlive the registered factory. The mesh ports are
    // copied into the closure here, so `mesh` itself is not touched later.
    core.hooks.ownApps.emplace_back(std::string(kAppID), [&core, devices = mesh.devices(), runtime = mesh.runtime()] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(kAppID),
                                                   .displayName = "Activity",
                                                   .icon = "waveform.path.ecg",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Activity/ActivityFeedView.qml" },
            core.mainQueue, core.controls, nullptr, [&core, devices, runtime] {
                // Each call makes a new model. The empty `now` makes its constructor fall back to
                // the system clock.
                return new activity::ActivityFeedViewModel({ .gateway = core.inApp,
                    .mainQueue = &core.mainQueue,
                    .scheduler = &core.scheduler,
                    .meshDevices = devices,
                    .meshRuntime = runtime,
                    .now = {} });
            });
    });
}

} // namespace kiv::desktop
