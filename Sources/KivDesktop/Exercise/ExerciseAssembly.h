#pragma once

#include "KivDesktop/Core/DesktopCore.h"

#include <string>
#include <string_view>

namespace kiv::desktop {

// The Exercise app in place of its row of the built-in table; each view
// reads <data>/KIV/Exercise/exercise.json anew.
class ExerciseAssembly {
public:
    static constexpr std::string_view kAppID = "kiv.exercise";

    explicit ExerciseAssembly(DesktopCore& core);
    ExerciseAssembly(const ExerciseAssembly&) = delete;
    ExerciseAssembly& operator=(const ExerciseAssembly&) = delete;

    static std::string logPath(const base::DataLayout& layout);
};

} // namespace kiv::desktop
