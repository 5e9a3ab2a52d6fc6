/*
 * Keeps token records in memory and adds them up for the dashboard. Recording appends under the
 * mutex; a snapshot walks all records once under the same mutex and fills the day, week and month
 * sums, the per-agent list and the daily history together. Costs are worked out at that moment
 * from the price table, not stored with the records.
 */
#include "KivUsage/TokenTracker.h"

#include "KivUsage/LocalCalendar.h"

#include <algorithm>
#include <optional>

namespace kiv::usage {

namespace {

using Clock = TokenTracker::Clock;

constexpr double tokensPerMillion = 1'000'000.0;

struct HistoryDay {
    Clock::time_point start;
    Clock::time_point end;
    TokenTracker::DayUsage usage;
};

std::vector<HistoryDay> historyWindow(Clock::time_point dayStart)
{
    std::vector<HistoryDay> days;
    // Runs from -6 to 0 for seven days, so the oldest day comes first and today last. A day the
    // calendar cannot work out is left out, which makes the history shorter.
    for (int offset = 1 - TokenTracker::historyDays; offset <= 0; ++offset) {
        auto start = LocalCalendar::addingDays(dayStart, offset);
        if (!start)
            continue;
        auto end = LocalCalendar::addingDays(*start, 1);
        if (!end)
            continue;
        days.push_back({ *start, *end, { LocalCalendar::monthDayLabel(*start), 0 } });
    }
    return days;
}

// Prices the two parts and ignores totalTokens. On gpt-4o, 1,000,000 prompt and 200,000 completion
// tokens cost 2.50 + 2.00 = 4.50 dollars.
double cost(const TokenUsageRecord& record)
{
    auto rates = TokenTracker::rates(record.model);
    return rates.input * (static_cast<double>(record.promptTokens) / tokensPerMillion)
        + rates.output * (static_cast<double>(record.completionTokens) / tokensPerMillion);
}

} // namespace

const std::vector<std::pair<std::string, TokenTracker::Rates>>& TokenTracker::pricing()
{
    static const std::vector<std::pair<std::string, Rates>> table {
        { "gpt-4o", { 2.50, 10.00 } },
        { "gpt-4o-mini", { 0.15, 0.60 } },
        { "gpt-4-turbo", { 10.00, 30.00 } },
        { "gpt-4", { 30.00, 60.00 } },
        { "gpt-3.5-turbo", { 0.50, 1.50 } },
        { "claude-sonnet-4-20250514", { 3.00, 15.00 } },
        { "claude-opus-4-20250514", { 15.00, 75.00 } },
        { "claude-haiku-4-20250506", { 0.80, 4.00 } },
        { "claude-3-5-sonnet-20241022", { 3.00, 15.00 } },
        { "claude-3-5-haiku-20241022", { 0.80, 4.00 } },
        { "claude-3-opus-20240229", { 15.00, 75.00 } },
        { "o1", { 15.00, 60.00 } },
        { "o1-mini", { 3.00, 12.00 } },
        { "o3-mini", { 1.10, 4.40 } },
        { "deepseek-chat", { 0.27, 1.10 } },
        { "deepseek-reasoner", { 0.55, 2.19 } },
    };
    return table;
}

TokenTracker::Rates TokenTracker::rates(std::string_view model)
{
    // The exact pass must run first: "gpt-4o" stands earlier in the table and is also a prefix of
    // "gpt-4o-mini".
    for (const auto& [key, rates] : pricing()) {
        if (key == model)
            return rates;
    }
    // Table order decides here. "gpt-4-0613" begins with none of the first three entries and takes
    // the price of "gpt-4".
    for (const auto& [key, rates] : pricing()) {
        if (model.starts_with(key))
            return rates;
    }
    return defaultRates;
}

TokenTracker::TokenTracker(const std::string& usageDirectory)
    : m_storePath(usageDirectory + "/token_usage.jsonl")
{
}

void TokenTracker::record(TokenUsageRecord record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(record));
}

TokenTracker::DashboardSnapshot TokenTracker::dashboardSnapshot() const
{
    return dashboardSnapshot(Clock::now());
}

TokenTracker::DashboardSnapshot TokenTracker::dashboardSnapshot(Clock::time_point now) const
{
    auto dayStart = LocalCalendar::startOfDay(now);
    // Week and month roll back from this very moment, while the day and the history start at the
    // beginning of a day. The history can therefore add up to something other than weeklyTokens.
    auto weekStart = LocalCalendar::addingDays(now, -weekDays).value_or(now);
    auto monthStart = LocalCalendar::addingDays(now, -monthDays).value_or(now);
    auto days = historyWindow(dayStart);

    DashboardSnapshot snapshot;
    std::vector<AgentUsage> agents;
    std::lock_guard lock(m_mutex);
    for (const auto& record : m_records) {
        if (record.timestamp >= dayStart)
            snapshot.dailyTokens += record.totalTokens;
        if (record.timestamp >= weekStart)
            snapshot.weeklyTokens += record.totalTokens;
        // Cost and agents are counted for the month alone, so an agent with only older records is
        // not listed.
        if (record.timestamp >= monthStart) {
            snapshot.monthlyTokens += record.totalTokens;
            auto spent = cost(record);
            snapshot.monthlyCost += spent;
            auto agent = std::ranges::find(agents, record.agentID, &AgentUsage::id);
            if (agent == agents.end())
                agent = agents.insert(agents.end(), AgentUsage { record.agentID, 0, 0 });
            agent->tokens += record.totalTokens;
            agent->cost += spent;
        }
        // The start belongs to the day and the end does not, so a record at midnight counts for
        // the new day only.
        auto day = std::ranges::find_if(days, [&record](const HistoryDay& day) {
            return day.start <= record.timestamp && record.timestamp < day.end;
        });
        if (day != days.end())
            day->usage.tokens += record.totalTokens;
    }
    // Stable, so agents with equal tokens stay in the order in which their records were first met.
    std::ranges::stable_sort(agents, std::ranges::greater {}, &AgentUsage::tokens);
    snapshot.perAgent = std::move(agents);
    for (auto& day : days)
        snapshot.dailyHistory.push_back(std::move(day.usage));
    return snapshot;
}

} // namespace kiv::usage
