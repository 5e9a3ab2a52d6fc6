#pragma once

#include "KivBase/KIVLog.h"

#include <cstdio>
#include <string>

namespace kiv::brain {

// One line on standard error, for what must be seen even when the brain's
// log is not set up (or is the thing being restarted), in the program's one
// line style; `line` names its part itself ("[iMessage] ...").
inline void consoleLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", base::logLine(base::LogLevel::info, {}, line).c_str());
}

} // namespace kiv::brain
