/*
 * Keeps the newest turns in memory and mirrors them as Markdown into one file. Recording a turn
 * shortens it, appends it, drops the oldest beyond the cap and rewrites the whole file from the
 * ring. One mutex covers the ring and the file; the rendering and flushing steps read the ring
 * without locking, so their caller must already hold it.
 */
#include "KivBrain/CodingAgents/River/RiverState.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivBrain/CodingAgents/Programs/PersonaPin.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kiv::brain {

namespace {

constexpr std::string_view liveFileName = "session_river_live.md";
constexpr std::string_view userHead = "**Brenn** \u00b7 ";
constexpr std::string_view defaultAgentName = "agent";
// The folder and file hold the user's own words.
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

constexpr std::int64_t secondsPerMinute = 60;
constexpr std::int64_t secondsPerHour = 3600;
constexpr std::int64_t secondsPerDay = 86400;

std::string shortened(std::string text)
{
    // The cap counts characters, not bytes, and the end of the text is what stays. A
    // 1500-character turn loses its first 300 and gains the marker, so the result is a little
    // longer than the cap.
    if (text::characterCount(text) <= RiverState::perTurnCharCap)
        return text;
    return std::string(RiverState::truncationMarker) + text::characterSuffix(text, RiverState::perTurnCharCap);
}

std::string headOf(const RiverTurn& turn)
{
    if (turn.role == RiverTurn::Role::user)
        return std::string(userHead);
    return fmt::format("**{}** \u00b7 ", turn.agentID.value_or(std::string(defaultAgentName)));
}

} // namespace

// The file path is built from m_homeDirectory, because the parameter has been moved from by then;
// that member must stay declared before m_liveFile.
RiverState::RiverState(std::string homeDirectory, Now now)
    : m_homeDirectory(std::move(homeDirectory))
    , m_liveFile(fmt::format("{}/{}", personapin::memoryFolder(m_homeDirectory), liveFileName))
    , m_now(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); }))
{
}

void RiverState::record(RiverTurn turn)
{
    // Needs no shared state, so it is done before taking the lock.
    turn.text = shortened(std::move(turn.text));
    std::lock_guard lock(m_mutex);
    m_ring.push_back(std::move(turn));
    while (m_ring.size() > capacity)
        m_ring.pop_front();
    // Still under the lock, so files are written in the order the turns entered the ring.
    flushToDisk();
}

std::vector<RiverTurn> RiverState::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return { m_ring.begin(), m_ring.end() };
}

void RiverState::reset()
{
    std::lock_guard lock(m_mutex);
    // Ring and file go under one lock, so no record() can write between the two steps.
    m_ring.clear();
    ::unlink(m_liveFile.c_str());
}

bool RiverState::developerModeOn() const
{
    // lstat does not follow links, so a symbolic link counts as the marker even when its target is
    // gone.
    struct stat status { };
    return ::lstat(fmt::format("{}/{}", m_homeDirectory, personapin::devMarkerName).c_str(), &status) == 0;
}

std::string RiverState::formatRelative(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now)
{
    // Division rounds down: 3599 seconds gives "59m ago" and 3600 gives "1h ago". A date ahead of
    // now gives a negative count and reads "just now".
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    if (seconds < secondsPerMinute)
        return "just now";
    if (seconds < secondsPerHour)
        return fmt::format("{}m ago", seconds / secondsPerMinute);
    if (seconds < secondsPerDay)
        return fmt::format("{}h ago", seconds / secondsPerHour);
    return fmt::format("{}d ago", seconds / secondsPerDay);
}

std::string RiverState::renderMarkdown() const
{
    // Read once, so the flush time and every turn's age refer to the same moment.
    auto now = m_now();
    std::string text = "# River \u2014 live tail (auto-written)\n\n";
    text += fmt::format("> **Last flush:** {}\n", time::iso8601(now, time::Precision::milliseconds));
    text += fmt::format("> **Turns retained:** {} (cap {})\n", m_ring.size(), capacity);
    text += "> **Companion:** `session_river.md` carries the durable narrative \u2014 read both. This file is the literal recent thread; that "
            "file is the felt-state + in-flight canon.\n";
    text += "> **Identity reminder:** if this file is fresh, you've been in the conversation. Don't introduce yourself. Don't recite the "
            "model name. Pick up the stream.\n\n";
    text += "---\n\n";
    if (m_ring.empty())
        return text + "_(no turns recorded yet \u2014 first send to fill)_\n";
    for (const auto& turn : m_ring)
        text += fmt::format("{}{}\n\n{}\n\n---\n\n", headOf(turn), formatRelative(turn.timestamp, now), turn.text);
    return text;
}

void RiverState::flushToDisk() const
{
    if (!developerModeOn())
        return;
    auto folder = base::parentDirectory(m_liveFile);
    if (!base::createDirectories(folder, folderMode))
        return;
    // A failed write is tried again with the next turn, which carries this one too.
    (void)base::writeFileAtomically(m_liveFile, renderMarkdown(), fileMode);
}

} // namespace kiv::brain
