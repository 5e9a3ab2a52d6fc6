#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::base {

enum class LogLevel {
    debug,
    info,
    warn,
    error,
};

// "DEBUG", "INFO", "WARN", "ERROR".
std::string_view logLevelText(LogLevel level);

// How every log line of the program begins, whoever writes it: "[Brain.INFO] "
// and its DEBUG, WARN and ERROR siblings. The brain's log and this logger
// share it, so the terminal and the Logs window read one style before and
// after the brain starts, and the Logs window finds the level in one place.
std::string logLinePrefix(LogLevel level);

// "[Brain.<LEVEL>] [<subsystem>] <message>", without a line end. An empty
// subsystem adds no tag: the message names its part itself ("[Canvas] ...").
std::string logLine(LogLevel level, std::string_view subsystem, std::string_view message);

// Whether KIV_LOG_VERBOSE asks for debug lines: "1" or, in any letter case,
// "true". Read on every call; the one place that reads the variable.
bool verboseLogRequested();

// Where the leveled logger's lines go instead of standard error.
using LogSink = std::function<void(LogLevel level, std::string_view subsystem, std::string_view message)>;

// A line the logger wrote, as `logLine` made it, and when.
struct JournalLine {
    std::chrono::system_clock::time_point at;
    LogLevel level { LogLevel::info };
    std::string line;
};

// The shared leveled logger. Without a sink, each call writes one line to
// standard error: `logLine`. The message is data, never a format.
struct KIVLog {
    static void debug(std::string_view message, std::string_view subsystem);
    static void info(std::string_view message, std::string_view subsystem);
    static void warn(std::string_view message, std::string_view subsystem);
    static void error(std::string_view message, std::string_view subsystem);
    static void write(LogLevel level, std::string_view message, std::string_view subsystem);

    // From the process's start the logger also keeps each line it writes in
    // memory, the newest `kEarlyJournalLines`, until a reader of its output
    // takes them: `whileHeld` runs with no line being written (the reader
    // puts itself in the output's way there), and the journal ends, so each
    // line is either in what this answers or in the output after it. A
    // second take answers nothing.
    // A kept line is cut at `kEarlyJournalLineBytes` (on a character's
    // start), so a long message cannot grow the journal past its bound.
    static constexpr std::size_t kEarlyJournalLines = 2000;
    static constexpr std::size_t kEarlyJournalLineBytes = 8192;
    static std::vector<JournalLine> takeEarlyJournal(const std::function<void()>& whileHeld);

    // Sends every line to a sink while it lives. Several may live at once
    // (two brains in one process): the newest still alive receives the lines,
    // and ending one removes only that one. Ending waits for a line it is
    // writing, so whatever the sink uses may go right after.
    class SinkScope {
    public:
        explicit SinkScope(LogSink sink);
        ~SinkScope();
        SinkScope(const SinkScope&) = delete;
        SinkScope& operator=(const SinkScope&) = delete;

    private:
        std::uint64_t m_id;
    };
};

// Lines a writer holds back to write them in batches (the gateway's request
// lines) go out before a line written now, so the output keeps the order in
// which things happened. Such a writer registers its flush while it lives.
class HeldLinesScope {
public:
    explicit HeldLinesScope(std::function<void()> flush);
    ~HeldLinesScope();
    HeldLinesScope(const HeldLinesScope&) = delete;
    HeldLinesScope& operator=(const HeldLinesScope&) = delete;

    // Runs every registered flush; called before a line is written.
    static void flushAll();

private:
    std::uint64_t m_id;
};

} // namespace kiv::base
