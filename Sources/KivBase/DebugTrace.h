#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

// The one writer of the program's debug trace, for desktop and brain alike: "[<ISO-8601>Z] [<tag>] <message>"
// lines appended to a file in the user's own state folder (mode 0700), opened
// without following a planted link and created 0600. Every failure is
// ignored: the trace is a diagnostic, never a reason to stop.
class DebugTrace {
public:
    enum class IfMissing {
        create,
        // The line is dropped when the file does not exist yet.
        drop,
    };

    // KIV_DEBUG_TRACE_FILE, else $XDG_STATE_HOME/ai.qavo.Kiv/logs/kiv-debug.log
    // (XDG_STATE_HOME defaulting to ~/.local/state).
    static std::string defaultPath();

    explicit DebugTrace(std::string path)
        : m_path(std::move(path))
    {
    }

    void append(std::string_view tag, std::string_view message, IfMissing ifMissing = IfMissing::create) const;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace kiv::base
