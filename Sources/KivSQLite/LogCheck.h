#pragma once

#include <optional>
#include <string>

namespace kiv::sqlite {

// Whether the write-ahead log beside `databasePath` still holds every
// frame the program's connections count as committed. The connections read
// the log through the shared index, which trusts what it once recorded; a
// log whose bytes were damaged afterwards would be cut at the first bad
// frame by the next start's recovery, and every later commit, acknowledged
// to its writer, with it. Returns what was found ("the write-ahead log
// conversation.db-wal is damaged at frame 2 of 40") or nothing for a sound
// log, a file without one, or a log that changed while it was read.
std::optional<std::string> damagedLogFinding(const std::string& databasePath);

} // namespace kiv::sqlite
