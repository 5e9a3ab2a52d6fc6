#pragma once

#include <cstdio>
#include <string>

namespace kiv::brain {

// One line on standard error, for what must be seen even when the brain's
// log is not set up (or is the thing being restarted).
inline void consoleLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace kiv::brain
