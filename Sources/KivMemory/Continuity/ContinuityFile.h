#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::memory {

using ContinuityClock = std::function<time::TimePoint()>;

// The continuity stores address their one user by this id.
inline constexpr std::string_view continuityUserId = "brenn";

// What every per-agent continuity store is made with.
struct ContinuityOptions {
    // The folder that holds the continuity files; created when missing.
    std::string directory;
    // The stores' clock; the system clock when empty.
    ContinuityClock now {};
};

// One whole-file JSON store: read once at open, rewritten whole after every
// change (two-space pretty print, keys sorted, atomic replace). A file that
// exists but does not decode leaves its store empty; so that the next write
// does not bury the user's history, it is first moved aside under a name
// that carries the time, and that is logged.
class ContinuityFile {
public:
    ContinuityFile(const std::string& directory, std::string fileName, ContinuityClock now);

    const std::string& path() const { return m_path; }

    // The file's JSON, or nothing when the file is missing or not JSON (the
    // latter also marks it as undecodable).
    std::optional<json::Value> read();
    // The store could not decode what `read` gave; `reason` says why.
    void markUndecodable(std::string_view reason);
    // Write failures are logged and otherwise ignored: memory stays ahead of
    // the file until the next successful write.
    void write(const json::Value& root);

private:
    void moveAsideUndecodable();

    std::string m_path;
    ContinuityClock m_now;
    std::optional<std::string> m_undecodableReason;
};

// The clock's time, or the system clock's when it is empty.
time::TimePoint continuityNow(const ContinuityClock& clock);

// Dates in the continuity files: ISO-8601 in UTC with whole seconds and "Z";
// any other form is refused when reading.
std::string continuityDate(time::TimePoint moment);
Expected<time::TimePoint> parseContinuityDate(std::string_view text);
Expected<time::TimePoint> continuityDateMember(const json::Value& object, std::string_view key);
Expected<std::vector<std::string>> stringArrayMember(const json::Value& object, std::string_view key);

} // namespace kiv::memory
