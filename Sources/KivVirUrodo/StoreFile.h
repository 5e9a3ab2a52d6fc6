#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::virurodo {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// One JSON file a store keeps, read once when the store opens and rewritten
// whole and atomically after each change. A file that exists but does not
// decode is set aside ("<path>.corrupt-<stamp>") before the next write, so
// that write never replaces what could still be recovered by hand.
class StoreFile {
public:
    // `typeName` names the store in its one log line per failure.
    StoreFile(std::string path, std::string typeName, WallClock clock);

    const std::string& path() const { return m_path; }
    // The file's bytes; nothing when it is missing or cannot be read (a
    // file that exists but cannot be read counts as undecodable).
    std::optional<std::string> read();
    // The bytes read did not decode: the file goes aside before the next write.
    void markUndecodable(std::string_view reason);
    // Creates the folder, sets an undecodable file aside, then writes. A
    // failure writes "[<type>] persist failed: <reason>" on standard error.
    Expected<void> write(std::string_view bytes);

private:
    std::string m_path;
    std::string m_typeName;
    WallClock m_clock;
    bool m_undecodable { false };
};

// Now from the given clock, or the system clock when there is none.
std::chrono::system_clock::time_point nowFrom(const WallClock& clock);

// The moment to the whole second, as the store's files keep it.
inline std::chrono::system_clock::time_point wholeSeconds(std::chrono::system_clock::time_point moment)
{
    return std::chrono::floor<std::chrono::seconds>(moment);
}

// An ISO 8601 date and time in UTC with whole seconds and "Z", the only form
// the store's files keep; nothing for any other text.
std::optional<std::chrono::system_clock::time_point> parseStoreDate(std::string_view text);

} // namespace kiv::virurodo
