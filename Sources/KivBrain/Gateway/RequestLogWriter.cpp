#include "KivBrain/Gateway/RequestLogWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kiv::brain {

namespace {

constexpr std::size_t maxLogBacklogBytes = 1024 * 1024;
// Lines gather this long (or up to this size) before one write takes them,
// so a busy gateway does not wake the writer for every request.
constexpr auto logGatherTime = std::chrono::milliseconds(50);
constexpr std::size_t logGatherBytes = 65536;
// Folded lines are told once a second, the busiest groups by name.
constexpr auto foldPeriod = std::chrono::seconds(1);
constexpr std::size_t namedFoldedGroups = 3;

// One write per batch of whole lines, so lines never interleave.
// The brain's own log prints on standard output too, so one stream tells
// what was asked and what the brain did about it.
void writeToStandardOutput(std::string_view line)
{
    while (!line.empty()) {
        auto written = ::write(STDOUT_FILENO, line.data(), line.size());
        if (written <= 0)
            return;
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

RequestLogWriter::RequestLogWriter(RequestLineRate rate)
    : m_budget(rate)
    , m_heldLines([this] { flush(); })
    , m_thread([this](std::stop_token stop) { run(std::move(stop)); })
{
}

RequestLogWriter::~RequestLogWriter()
{
    m_thread.request_stop();
    m_thread.join();
}

bool RequestLogWriter::admitted(std::string_view group, Clock::time_point now)
{
    if (m_budget.take(now))
        return true;
    auto found = m_folded.find(group);
    if (found == m_folded.end())
        found = m_folded.emplace(std::string(group), 0).first;
    ++found->second;
    if (!m_foldingSince)
        m_foldingSince = now;
    return false;
}

void RequestLogWriter::push(std::string_view line, std::optional<std::string_view> group)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (group && !admitted(*group, Clock::now())) {
            wake = m_folded.size() == 1 && m_folded.begin()->second == 1;
        } else if (m_backlog.size() + line.size() > maxLogBacklogBytes) {
            ++m_dropped;
            return;
        } else {
            const auto before = m_backlog.size();
            m_backlog.append(line);
            // The writer sleeps only on an empty backlog or while a batch gathers.
            wake = before == 0 || (before < logGatherBytes && m_backlog.size() >= logGatherBytes);
        }
    }
    if (wake)
        m_pending.notify_one();
}

// "[Gateway] 1,940 more requests in 1 s, each not written: 1,900 from 127.0.0.1, ..."
std::string RequestLogWriter::foldedLine()
{
    std::vector<std::pair<std::string, std::size_t>> groups(m_folded.begin(), m_folded.end());
    m_folded.clear();
    m_foldingSince.reset();
    std::ranges::sort(groups, [](const auto& a, const auto& b) { return a.second > b.second; });
    std::size_t total = 0;
    for (const auto& [group, count] : groups)
        total += count;
    std::string named;
    for (std::size_t i = 0; i < groups.size() && i < namedFoldedGroups; ++i)
        named += fmt::format("{}{} from {}", i == 0 ? "" : ", ", groups[i].second, groups[i].first);
    if (groups.size() > namedFoldedGroups) {
        std::size_t rest = 0;
        for (std::size_t i = namedFoldedGroups; i < groups.size(); ++i)
            rest += groups[i].second;
        named += fmt::format(", {} from {} other addresses", rest, groups.size() - namedFoldedGroups);
    }
    return base::logLine(base::LogLevel::info, "Gateway",
               fmt::format("{} more {} not written one by one: {}", total, total == 1 ? "request" : "requests", named))
        + '\n';
}

// Takes what is held and writes it; `held` is the lock of m_mutex, released
// while the bytes go out.
void RequestLogWriter::writeHeld(std::unique_lock<std::mutex>& held)
{
    std::string batch;
    batch.swap(m_backlog);
    const auto dropped = std::exchange(m_dropped, 0);
    if (m_foldingSince && Clock::now() - *m_foldingSince >= foldPeriod)
        batch += foldedLine();
    held.unlock();
    if (dropped > 0)
        batch += base::logLine(base::LogLevel::warn, "Gateway", std::to_string(dropped) + " request lines dropped: the log could not keep up") + '\n';
    writeToStandardOutput(batch);
}

void RequestLogWriter::flush()
{
    std::lock_guard writing(m_writeMutex);
    std::unique_lock lock(m_mutex);
    if (m_backlog.empty() && m_dropped == 0)
        return;
    writeHeld(lock);
}

void RequestLogWriter::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(m_mutex);
            const auto due = [this] { return !m_backlog.empty() || m_dropped > 0 || m_foldingSince.has_value(); };
            if (!m_pending.wait(lock, stop, due))
                break;
            if (!m_backlog.empty() || m_dropped > 0)
                m_pending.wait_for(lock, stop, logGatherTime, [this] { return m_backlog.size() >= logGatherBytes; });
            else
                m_pending.wait_until(lock, stop, *m_foldingSince + foldPeriod, [] { return false; });
        }
        std::lock_guard writing(m_writeMutex);
        std::unique_lock lock(m_mutex);
        writeHeld(lock);
    }
    // What was folded when the gateway stops is still told.
    std::lock_guard writing(m_writeMutex);
    std::unique_lock lock(m_mutex);
    if (m_foldingSince)
        m_foldingSince = Clock::now() - foldPeriod;
    writeHeld(lock);
}

} // namespace kiv::brain
