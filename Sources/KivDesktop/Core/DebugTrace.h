#pragma once

#include "KivBase/DebugTrace.h"

namespace kiv::desktop {

using DebugTrace = base::DebugTrace;

} // namespace kiv::desktop
