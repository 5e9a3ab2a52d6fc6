#pragma once

#include "KivProcess/ProcessTypes.h"

namespace kiv::brain {

// A finished child's exit code as a shell reports it: its own code, or 128
// plus the number of the signal that ended it.
inline int shellExitCode(const process::ExitStatus& status)
{
    constexpr int signalExitBase = 128;
    return status.kind == process::ExitStatus::Kind::Exited ? status.code : signalExitBase + status.code;
}

} // namespace kiv::brain
