#pragma once

#include <string_view>

namespace kiv::usage {

// The shared leveled logger. Each call writes one line to standard error:
// "[LEVEL] [<subsystem>] <message>". The message is data, never a format.
struct KIVLog {
    static void debug(std::string_view message, std::string_view subsystem);
    static void info(std::string_view message, std::string_view subsystem);
    static void warn(std::string_view message, std::string_view subsystem);
    static void error(std::string_view message, std::string_view subsystem);
};

} // namespace kiv::usage
