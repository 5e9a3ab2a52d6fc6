/*
 * Writes turn lines straight to the log while the budget allows, and counts the rest for a
 * background thread to sum up. `m_foldingSince` links the two sides: the first folded line sets it
 * and wakes the thread, and taking the counts clears it. The mutex guards budget and counts, but
 * is released before the log is called.
 */
#include "KivBrain/Chat/Turn/TurnLineFold.h"

#include "KivBrain/BrainLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace kiv::brain::chat {

namespace {

constexpr auto foldPeriod = std::chrono::seconds(1);
constexpr std::size_t namedFoldedKinds = 3;

// The more serious of two levels: error before warn before info.
Severity graver(Severity a, Severity b)
{
    return static_cast<int>(a) < static_cast<int>(b) ? a : b;
}

} // namespace

// `m_thread` is declared last, so everything `run` touches is constructed before the thread
// starts.
TurnLineFold::TurnLineFold(BrainLog* log, LineRate rate)
    : m_log(log)
    , m_budget(rate)
    , m_thread([this](std::stop_token stop) { run(stop); })
{
}

// The stop request ends either wait in `run`; joining then lets the last count reach the log.
TurnLineFold::~TurnLineFold()
{
    m_thread.request_stop();
    m_thread.join();
}

void TurnLineFold::write(const Line& line)
{
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        if (!m_budget.take(now)) {
            ++m_folded[{ line.kind, line.group }];
            // The first line of a batch replaces the previous batch's severity, so this must run
            // before `m_foldingSince` is set.
            m_foldedSeverity = m_foldingSince ? graver(m_foldedSeverity, line.severity) : line.severity;
            if (!m_foldingSince) {
                m_foldingSince = now;
                m_folding.notify_one();
            }
            return;
        }
    }
    m_log->emit(line.severity, line.text);
}

// "[ChatStream] 60 more turns not written one by one: 60 from 127.0.0.1 answered by ..."
std::optional<std::pair<Severity, std::string>> TurnLineFold::takeFolded()
{
    // Expects the caller to hold `m_mutex`.
    if (m_folded.empty())
        return std::nullopt;
    std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> kinds(m_folded.begin(), m_folded.end());
    m_folded.clear();
    m_foldingSince.reset();
    std::ranges::stable_sort(kinds, [](const auto& a, const auto& b) { return a.second > b.second; });
    std::size_t total = 0;
    for (const auto& [key, count] : kinds)
        total += count;
    std::string named;
    for (std::size_t i = 0; i < kinds.size() && i < namedFoldedKinds; ++i)
        named += fmt::format("{}{} from {} {}", i == 0 ? "" : " | ", kinds[i].second, kinds[i].first.second, kinds[i].first.first);
    // With counts 5, 4, 3, 2 and 1, the first three are named and the tail reads "3 more of 2
    // other endings or addresses".
    if (kinds.size() > namedFoldedKinds) {
        std::size_t rest = 0;
        for (std::size_t i = namedFoldedKinds; i < kinds.size(); ++i)
            rest += kinds[i].second;
        named += fmt::format(" | {} more of {} other endings or addresses", rest, kinds.size() - namedFoldedKinds);
    }
    return std::pair { m_foldedSeverity,
        fmt::format("[ChatStream] {} more {} not written one by one: {}", total, total == 1 ? "turn" : "turns", named) };
}

void TurnLineFold::run(const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!m_folding.wait(lock, stop, [this] { return m_foldingSince.has_value(); }))
            break;
        const auto due = *m_foldingSince + foldPeriod;
        // The predicate stays false, so only the deadline or a stop ends this wait.
        m_folding.wait_until(lock, stop, due, [] { return false; });
        auto folded = takeFolded();
        lock.unlock();
        if (folded)
            m_log->emit(folded->first, folded->second);
        // A line folded during the unlocked emit is not missed: the next wait checks
        // `m_foldingSince` before sleeping.
        lock.lock();
    }
    // What was counted when the brain stops is still told.
    auto folded = takeFolded();
    lock.unlock();
    if (folded)
        m_log->emit(folded->first, folded->second);
}

} // namespace kiv::brain::chat
