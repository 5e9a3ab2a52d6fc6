#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"
#include "KivProcess/ProcessTypes.h"

#include <sys/types.h>

namespace kiv::process {

class ChildConfinement;

// A program just started, and the parent's ends of the pipes asked for.
struct StartedChild {
    pid_t pid { -1 };
    base::FileDescriptor input;
    base::FileDescriptor output;
    base::FileDescriptor error;
};

// Starts the program as `options` say: by posix_spawn, or by a fork whose
// child prepares itself (the kernel's end at its parent's death, a
// confinement) where posix_spawn has no such step.
Expected<StartedChild> startChild(const SpawnOptions& options, const ChildConfinement* confinement);

} // namespace kiv::process
