#pragma once

#include "KivBase/KIVLog.h"

#include <string>

namespace kiv::brain {

// One line of the leveled logger, which writes it to standard error when the
// brain's log is not set up (or is the thing being restarted); `line` names
// its part itself ("[iMessage] ...").
inline void consoleLine(const std::string& line) { base::KIVLog::info(line, {}); }

} // namespace kiv::brain
