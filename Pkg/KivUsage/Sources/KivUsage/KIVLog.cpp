/*
 * Formats leveled log lines for standard error; the four public methods differ only in the level
 * name they hand to writeEntry, which builds the whole line before writing it.
 */
#include "KivUsage/KIVLog.h"

#include <cstdio>
#include <string>

namespace kiv::usage {

namespace {

// One fwrite per line so lines from concurrent callers never interleave.
void writeEntry(std::string_view level, std::string_view subsystem, std::string_view message)
{
    std::string line;
    // Brackets, spaces and newline take 7 bytes, so 8 spare ones let the line be built in a single
    // allocation.
    line.reserve(level.size() + subsystem.size() + message.size() + 8);
    line += '[';
    line += level;
    line += "] [";
    line += subsystem;
    line += "] ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

void KIVLog::debug(std::string_view message, std::string_view subsystem) { writeEntry("DEBUG", subsystem, message); }

void KIVLog::info(std::string_view message, std::string_view subsystem) { writeEntry("INFO", subsystem, message); }

void KIVLog::warn(std::string_view message, std::string_view subsystem) { writeEntry("WARN", subsystem, message); }

void KIVLog::error(std::string_view message, std::string_view subsystem) { writeEntry("ERROR", subsystem, message); }

} // namespace kiv::usage
