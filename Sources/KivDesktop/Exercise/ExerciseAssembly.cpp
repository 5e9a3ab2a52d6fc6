#include "KivDesktop/Exercise/ExerciseAssembly.h"

#include "KivDesktop/Shell/ControlledApp.h"
#include "KivExercise/ExerciseViewModel.h"

namespace kiv::desktop {

ExerciseAssembly::ExerciseAssembly(DesktopCore& core)
{
    core.hooks.ownApps.emplace_back(std::string(kAppID), [&core] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(kAppID),
                                                   .displayName = "Exercise",
                                                   .icon = "figure.strengthtraining.traditional",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Exercise/ExerciseAppView.qml" },
            core.mainQueue, core.controls, nullptr, [&core] { return new exercise::ExerciseViewModel(logPath(core.layout)); });
    });
}

std::string ExerciseAssembly::logPath(const base::DataLayout& layout)
{
    return layout.data + "/KIV/Exercise/exercise.json";
}

} // namespace kiv::desktop
