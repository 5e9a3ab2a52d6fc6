#include "KivBase/KIVLog.h"

#include "KivBase/Environment.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace kiv::base {

namespace {

struct InstalledSink {
    std::uint64_t id;
    LogSink sink;
};

// The sinks in the order they were set; the last one receives the lines.
// Lines are written under the shared lock, so removing a sink waits for the
// lines it is writing.
struct SinkList {
    std::shared_mutex mutex;
    std::vector<InstalledSink> sinks;
    std::uint64_t nextID { 1 };
};

SinkList& sinkList()
{
    static SinkList list;
    return list;
}

// The lines written since the start, until a reader takes them. Each line is
// kept and written under the lock while the journal is open, so a take sees
// every line before it and none after.
struct EarlyJournal {
    std::mutex mutex;
    bool open { true };
    std::deque<JournalLine> lines;
};

EarlyJournal& earlyJournal()
{
    static EarlyJournal journal;
    return journal;
}

// `line` cut to the journal's bound, never inside a UTF-8 character.
std::string keptLine(std::string line)
{
    if (line.size() <= KIVLog::kEarlyJournalLineBytes)
        return line;
    auto end = KIVLog::kEarlyJournalLineBytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    line.resize(end);
    return line;
}

// What the reader's own step logs while it holds the journal goes straight out.
thread_local bool takingJournal = false;

// A sink that logs through this logger again writes that line to standard
// error instead of waiting on itself.
thread_local bool writingToSink = false;

// One fwrite per line so lines from concurrent callers never interleave.
void writeToStandardError(LogLevel level, std::string_view subsystem, std::string_view message)
{
    std::string line = logLine(level, subsystem, message);
    line += '\n';
    HeldLinesScope::flushAll();
    std::fwrite(line.data(), 1, line.size(), stderr);
}

bool hasSink()
{
    auto& list = sinkList();
    std::shared_lock lock(list.mutex);
    return !list.sinks.empty();
}

bool writeToSink(LogLevel level, std::string_view subsystem, std::string_view message)
{
    if (writingToSink)
        return false;
    auto& list = sinkList();
    std::shared_lock lock(list.mutex);
    if (list.sinks.empty())
        return false;
    struct Writing {
        Writing() { writingToSink = true; }
        ~Writing() { writingToSink = false; }
    } writing;
    list.sinks.back().sink(level, subsystem, message);
    return true;
}

} // namespace

std::string_view logLevelText(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "DEBUG";
    case LogLevel::info:
        return "INFO";
    case LogLevel::warn:
        return "WARN";
    case LogLevel::error:
        return "ERROR";
    }
    return "ERROR";
}

std::string logLinePrefix(LogLevel level)
{
    std::string prefix = "[Brain.";
    prefix += logLevelText(level);
    prefix += "] ";
    return prefix;
}

std::string logLine(LogLevel level, std::string_view subsystem, std::string_view message)
{
    std::string line = logLinePrefix(level);
    line.reserve(line.size() + subsystem.size() + message.size() + 3);
    if (!subsystem.empty()) {
        line += '[';
        line += subsystem;
        line += "] ";
    }
    line += message;
    return line;
}

bool verboseLogRequested()
{
    const auto value = environmentValue("KIV_LOG_VERBOSE");
    if (!value)
        return false;
    constexpr std::string_view yes = "true";
    const auto caseless = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
    return *value == "1" || std::ranges::equal(*value, yes, caseless);
}

// Before a sink is set (the desktop's start, before its brain), debug lines
// go out only as the brain's would: with KIV_LOG_VERBOSE set.
bool debugLinesWanted()
{
    static const bool wanted = verboseLogRequested();
    return wanted;
}

namespace {

void writeLine(LogLevel level, std::string_view message, std::string_view subsystem)
{
    if (writeToSink(level, subsystem, message))
        return;
    if (level != LogLevel::debug || debugLinesWanted())
        writeToStandardError(level, subsystem, message);
}

} // namespace

void KIVLog::write(LogLevel level, std::string_view message, std::string_view subsystem)
{
    // A line a sink writes through the logger again was kept as the line it tells of.
    if (!writingToSink && !takingJournal) {
        auto& journal = earlyJournal();
        std::unique_lock lock(journal.mutex);
        if (journal.open) {
            const bool wanted = level != LogLevel::debug || debugLinesWanted();
            if (wanted) {
                if (journal.lines.size() >= kEarlyJournalLines)
                    journal.lines.pop_front();
                journal.lines.push_back({ std::chrono::system_clock::now(), level, keptLine(logLine(level, subsystem, message)) });
            }
            // A sink runs outside the lock: what it calls may log again.
            if (!hasSink()) {
                if (wanted)
                    writeToStandardError(level, subsystem, message);
                return;
            }
        }
    }
    writeLine(level, message, subsystem);
}

std::vector<JournalLine> KIVLog::takeEarlyJournal(const std::function<void()>& whileHeld)
{
    auto& journal = earlyJournal();
    std::lock_guard lock(journal.mutex);
    if (whileHeld) {
        struct Taking {
            Taking() { takingJournal = true; }
            ~Taking() { takingJournal = false; }
        } taking;
        whileHeld();
    }
    if (!std::exchange(journal.open, false))
        return {};
    std::vector<JournalLine> taken(std::make_move_iterator(journal.lines.begin()), std::make_move_iterator(journal.lines.end()));
    journal.lines.clear();
    return taken;
}

void KIVLog::debug(std::string_view message, std::string_view subsystem) { write(LogLevel::debug, message, subsystem); }

void KIVLog::info(std::string_view message, std::string_view subsystem) { write(LogLevel::info, message, subsystem); }

void KIVLog::warn(std::string_view message, std::string_view subsystem) { write(LogLevel::warn, message, subsystem); }

void KIVLog::error(std::string_view message, std::string_view subsystem) { write(LogLevel::error, message, subsystem); }

KIVLog::SinkScope::SinkScope(LogSink sink)
{
    auto& list = sinkList();
    std::unique_lock lock(list.mutex);
    m_id = list.nextID++;
    if (sink)
        list.sinks.push_back({ m_id, std::move(sink) });
}

KIVLog::SinkScope::~SinkScope()
{
    auto& list = sinkList();
    std::unique_lock lock(list.mutex);
    std::erase_if(list.sinks, [this](const InstalledSink& installed) { return installed.id == m_id; });
}

namespace {

struct HeldLinesList {
    std::mutex mutex;
    std::uint64_t nextID { 1 };
    std::vector<std::pair<std::uint64_t, std::function<void()>>> flushes;
};

HeldLinesList& heldLinesList()
{
    static HeldLinesList list;
    return list;
}

} // namespace

HeldLinesScope::HeldLinesScope(std::function<void()> flush)
{
    auto& list = heldLinesList();
    std::lock_guard lock(list.mutex);
    m_id = list.nextID++;
    list.flushes.emplace_back(m_id, std::move(flush));
}

HeldLinesScope::~HeldLinesScope()
{
    auto& list = heldLinesList();
    std::lock_guard lock(list.mutex);
    std::erase_if(list.flushes, [this](const auto& entry) { return entry.first == m_id; });
}

void HeldLinesScope::flushAll()
{
    auto& list = heldLinesList();
    std::lock_guard lock(list.mutex);
    for (const auto& entry : list.flushes)
        entry.second();
}

} // namespace kiv::base
