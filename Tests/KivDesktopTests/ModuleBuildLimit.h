#pragma once

#include "DesktopTestSupport.h"

#include "KivDidOdura/ModuleBuilder.h"

#include <chrono>

namespace kiv::desktop::test {

// How long a test waits for one real module build (cmake and the compiler
// against the host SDK): past the builder's own time-out, so a build that a
// loaded machine makes slow ends with the program's own answer, built or
// timed out, never with the test's guard first.
inline constexpr std::chrono::seconds kModuleBuildLimit =
    std::chrono::seconds(static_cast<std::chrono::seconds::rep>(didodura::BuildSettings::kDefaultTimeoutSeconds)) + kWaitLimit;

} // namespace kiv::desktop::test
