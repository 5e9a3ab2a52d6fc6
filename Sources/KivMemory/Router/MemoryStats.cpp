#include "KivMemory/Router/MemoryStats.h"

#include "KivBase/Time.h"
#include "KivMemory/Index/MemoryIndex.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

namespace kiv::memory {

namespace {

using Slice = MemoryStats::CategorySlice;
using Shift = MemoryStats::CategoryShift;

constexpr double kShiftTolerance = 1e-9;

std::vector<Slice> computeBreakdown(const std::vector<const IndexEntry*>& entries)
{
    if (entries.empty())
        return {};
    std::vector<Slice> slices;
    for (const auto* entry : entries) {
        auto found = std::ranges::find(slices, entry->category, &Slice::category);
        if (found == slices.end())
            slices.push_back({ entry->category, 1, 0 });
        else
            ++found->count;
    }
    for (auto& slice : slices)
        slice.percentage = static_cast<double>(slice.count) / static_cast<double>(entries.size());
    std::ranges::stable_sort(slices, [](const Slice& a, const Slice& b) { return a.count > b.count; });
    return slices;
}

std::vector<Shift> computeShifts(const std::vector<Slice>& current, const std::vector<Slice>& prior)
{
    std::set<std::string> categories;
    for (const auto& slice : current)
        categories.insert(slice.category);
    for (const auto& slice : prior)
        categories.insert(slice.category);
    auto lookup = [](const std::vector<Slice>& slices, const std::string& category) {
        auto found = std::ranges::find(slices, category, &Slice::category);
        return found == slices.end() ? Slice { category, 0, 0 } : *found;
    };
    std::vector<Shift> shifts;
    for (const auto& category : categories) {
        auto now = lookup(current, category);
        auto before = lookup(prior, category);
        shifts.push_back({ category, now.count, before.count, now.percentage, before.percentage, (now.percentage - before.percentage) * 100 });
    }
    std::ranges::stable_sort(shifts, [](const Shift& a, const Shift& b) { return std::abs(a.pctPointDelta) > std::abs(b.pctPointDelta); });
    return shifts;
}

std::vector<MemoryStats::EntityFrequency> topEntities(const std::vector<const IndexEntry*>& entries)
{
    std::map<std::string, std::int64_t> counts;
    for (const auto* entry : entries) {
        for (const auto& entity : entry->entities) {
            if (entity.empty() || entity.find(':') != std::string::npos)
                continue;
            ++counts[entity];
        }
    }
    std::vector<MemoryStats::EntityFrequency> frequencies;
    for (const auto& [entity, count] : counts)
        frequencies.push_back({ entity, count });
    std::ranges::stable_sort(frequencies, [](const auto& a, const auto& b) { return a.count > b.count; });
    if (frequencies.size() > MemoryStats::kTopEntities)
        frequencies.resize(MemoryStats::kTopEntities);
    return frequencies;
}

std::optional<int> computeBusiestHour(const std::vector<const IndexEntry*>& entries)
{
    if (entries.empty())
        return std::nullopt;
    std::array<std::int64_t, 24> perHour {};
    for (const auto* entry : entries)
        ++perHour[static_cast<std::size_t>(time::localParts(entry->timestamp).tm_hour)];
    return static_cast<int>(std::ranges::max_element(perHour) - perHour.begin());
}

json::Value sliceJson(const Slice& slice)
{
    return { { "category", slice.category }, { "count", slice.count }, { "percentage", slice.percentage } };
}

json::Value shiftJson(const Shift& shift)
{
    return { { "category", shift.category }, { "currentCount", shift.currentCount }, { "previousCount", shift.previousCount },
        { "currentPercentage", shift.currentPercentage }, { "previousPercentage", shift.previousPercentage },
        { "pctPointDelta", shift.pctPointDelta } };
}

Expected<std::vector<json::Value>> listAt(const json::Value& value, std::string_view key)
{
    const json::Value* list = KIV_TRY(json::array(value, key));
    return std::vector<json::Value>(list->begin(), list->end());
}

} // namespace

json::Value MemoryStats::Snapshot::toJson() const
{
    json::Value breakdown = json::Value::array();
    for (const auto& slice : categoryBreakdown)
        breakdown.push_back(sliceJson(slice));
    json::Value shifts = json::Value::array();
    for (const auto& shift : categoryShifts)
        shifts.push_back(shiftJson(shift));
    json::Value entities = json::Value::array();
    for (const auto& entity : topEntities)
        entities.push_back({ { "entity", entity.entity }, { "count", entity.count } });
    json::Value value = { { "windowDays", windowDays }, { "totalEntries", totalEntries }, { "entriesInWindow", entriesInWindow },
        { "entriesPriorWindow", entriesPriorWindow }, { "growthRate", growthRate }, { "categoryBreakdown", breakdown },
        { "categoryShifts", shifts }, { "topEntities", entities }, { "avgImportance", avgImportance }, { "pinnedCount", pinnedCount },
        { "computedAt", computedAt } };
    if (busiestHour)
        value["busiestHour"] = *busiestHour;
    return value;
}

Expected<MemoryStats::Snapshot> MemoryStats::Snapshot::fromJson(const json::Value& value)
{
    Snapshot snapshot;
    snapshot.windowDays = KIV_TRY(json::integer(value, "windowDays"));
    snapshot.totalEntries = KIV_TRY(json::integer(value, "totalEntries"));
    snapshot.entriesInWindow = KIV_TRY(json::integer(value, "entriesInWindow"));
    snapshot.entriesPriorWindow = KIV_TRY(json::integer(value, "entriesPriorWindow"));
    snapshot.growthRate = KIV_TRY(json::number(value, "growthRate"));
    for (const auto& item : KIV_TRY(listAt(value, "categoryBreakdown"))) {
        auto category = KIV_TRY(json::string(item, "category"));
        auto count = KIV_TRY(json::integer(item, "count"));
        auto percentage = KIV_TRY(json::number(item, "percentage"));
        snapshot.categoryBreakdown.push_back({ std::move(category), count, percentage });
    }
    for (const auto& item : KIV_TRY(listAt(value, "categoryShifts"))) {
        auto category = KIV_TRY(json::string(item, "category"));
        auto currentCount = KIV_TRY(json::integer(item, "currentCount"));
        auto previousCount = KIV_TRY(json::integer(item, "previousCount"));
        auto currentPercentage = KIV_TRY(json::number(item, "currentPercentage"));
        auto previousPercentage = KIV_TRY(json::number(item, "previousPercentage"));
        auto pctPointDelta = KIV_TRY(json::number(item, "pctPointDelta"));
        snapshot.categoryShifts.push_back({ std::move(category), currentCount, previousCount, currentPercentage, previousPercentage, pctPointDelta });
    }
    for (const auto& item : KIV_TRY(listAt(value, "topEntities"))) {
        auto entity = KIV_TRY(json::string(item, "entity"));
        auto count = KIV_TRY(json::integer(item, "count"));
        snapshot.topEntities.push_back({ std::move(entity), count });
    }
    if (auto hour = KIV_TRY(json::optionalInteger(value, "busiestHour")))
        snapshot.busiestHour = static_cast<int>(*hour);
    snapshot.avgImportance = KIV_TRY(json::number(value, "avgImportance"));
    snapshot.pinnedCount = KIV_TRY(json::integer(value, "pinnedCount"));
    snapshot.computedAt = KIV_TRY(json::string(value, "computedAt"));
    return snapshot;
}

MemoryStats::MemoryStats(MemoryIndex& index, std::function<time::TimePoint()> now)
    : m_index(index)
    , m_now(std::move(now))
{
}

MemoryStats::Snapshot MemoryStats::snapshot(std::int64_t windowDays) const
{
    m_index.ensureLoaded();
    const auto entries = m_index.allEntries();
    const auto now = m_now ? m_now() : time::Clock::now();
    const std::int64_t days = std::clamp<std::int64_t>(windowDays, 0, kMaxWindowDays);
    const auto windowStart = now - std::chrono::seconds(days * 86'400);
    const auto priorStart = now - std::chrono::seconds(2 * days * 86'400);

    std::vector<const IndexEntry*> current;
    std::vector<const IndexEntry*> prior;
    for (const auto& entry : entries) {
        if (entry.timestamp >= windowStart)
            current.push_back(&entry);
        else if (entry.timestamp >= priorStart)
            prior.push_back(&entry);
    }

    Snapshot snapshot;
    snapshot.windowDays = windowDays;
    snapshot.totalEntries = static_cast<std::int64_t>(entries.size());
    snapshot.entriesInWindow = static_cast<std::int64_t>(current.size());
    snapshot.entriesPriorWindow = static_cast<std::int64_t>(prior.size());
    snapshot.growthRate = static_cast<double>(current.size()) / static_cast<double>(std::max<std::int64_t>(windowDays, 1));
    snapshot.categoryBreakdown = computeBreakdown(current);
    snapshot.categoryShifts = computeShifts(snapshot.categoryBreakdown, computeBreakdown(prior));
    snapshot.topEntities = topEntities(current);
    snapshot.busiestHour = computeBusiestHour(current);
    double importance = 0;
    for (const auto* entry : current) {
        importance += entry->importance;
        if (entry->pinned)
            ++snapshot.pinnedCount;
    }
    snapshot.avgImportance = current.empty() ? 0 : importance / static_cast<double>(current.size());
    snapshot.computedAt = time::iso8601(now);
    return snapshot;
}

std::string MemoryStats::formatHour(int hour)
{
    if (hour == 0)
        return "midnight";
    if (hour >= 1 && hour <= 11)
        return fmt::format("{} AM", hour);
    if (hour == 12)
        return "noon";
    if (hour >= 13 && hour <= 23)
        return fmt::format("{} PM", hour - 12);
    return fmt::format("{}:00", hour);
}

std::string MemoryStats::renderMarkdown(const Snapshot& s)
{
    std::vector<std::string> lines { "# Your week in memory", "" };
    if (!s.categoryBreakdown.empty()) {
        const auto& top = s.categoryBreakdown.front();
        lines.push_back(fmt::format("This week you spent **{:.0f}% of your conversations** on {}  — {} entries total, ~{:.1f}/day.",
            top.percentage * 100, top.category, s.entriesInWindow, s.growthRate));
    } else {
        lines.push_back(fmt::format("This week was quiet — {} memory entries, ~{:.1f}/day.", s.entriesInWindow, s.growthRate));
    }
    std::vector<Shift> notable;
    for (const auto& shift : s.categoryShifts) {
        // A move of exactly five points may come out of the subtraction a hair below it.
        if (std::abs(shift.pctPointDelta) >= kReportedShiftPoints - kShiftTolerance)
            notable.push_back(shift);
    }
    if (!notable.empty()) {
        std::ranges::stable_sort(notable, [](const Shift& a, const Shift& b) { return std::abs(a.pctPointDelta) > std::abs(b.pctPointDelta); });
        lines.emplace_back();
        lines.emplace_back("**Shifts from last week:**");
        for (std::size_t i = 0; i < notable.size() && i < kReportedShifts; ++i) {
            const auto& shift = notable[i];
            lines.push_back(fmt::format("- {} {} **{:.1f}pp** ({:.0f}% → {:.0f}%)", shift.category, shift.pctPointDelta > 0 ? "rose" : "fell",
                std::abs(shift.pctPointDelta), shift.previousPercentage * 100, shift.currentPercentage * 100));
        }
    }
    if (!s.topEntities.empty()) {
        lines.emplace_back();
        lines.emplace_back("**Most-mentioned this week:**");
        for (std::size_t i = 0; i < s.topEntities.size() && i < kReportedEntities; ++i)
            lines.push_back(fmt::format("- {} ({})", s.topEntities[i].entity, s.topEntities[i].count));
    }
    if (s.busiestHour) {
        lines.emplace_back();
        lines.push_back("Your most active conversation hour was **" + formatHour(*s.busiestHour) + "**.");
    }
    lines.emplace_back();
    lines.push_back(fmt::format("Average importance: {:.2f}; {} pinned this week.", s.avgImportance, s.pinnedCount));
    std::string report;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            report += '\n';
        report += lines[i];
    }
    return report;
}

} // namespace kiv::memory
