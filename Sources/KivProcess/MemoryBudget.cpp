/*
 * Works out how much memory the process may have, and holds running programs to a budget in bytes.
 * The first part reads MemTotal and the cgroup limits as text and takes the lower. The second
 * keeps an entry for each Share under one mutex: a look by BudgetedMemoryWatch passes the resident
 * bytes through Share to MemoryBudget::hold, which sums the entries and may mark one to end. Only
 * the marked run is told, at that look or its next. The budget must outlive its shares, which keep
 * a plain pointer to it.
 */
#include "KivProcess/MemoryBudget.h"

#include "KivBase/Files.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace kiv::process {

namespace {

// cgroup v1 states "no limit" as the largest page-aligned 64-bit value.
constexpr std::uint64_t unlimitedFromHere = 1ULL << 62;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must fill the whole text: "12 kB", "max", an empty text and a value past 64 bits
    // give nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> limitIn(const std::filesystem::path& file)
{
    auto text = base::readFile(file.string());
    return text ? cgroupLimitBytes(*text) : std::nullopt;
}

// The lowest limit on the cgroup `path` and those above it, in the
// hierarchy mounted at `mount`, read from `fileName`.
std::optional<std::uint64_t> lowestLimitAlong(const std::filesystem::path& mount, std::string_view path, std::string_view fileName)
{
    std::optional<std::uint64_t> lowest;
    // The leading slash has to go, since joining an absolute path would replace the mount. For
    // "/a/b" the loop reads in a/b, then a, then the mount itself, as the empty path is tested
    // only after its read.
    auto relative = std::filesystem::path(std::string(path)).relative_path();
    while (true) {
        if (auto limit = limitIn(mount / relative / std::string(fileName)); limit && (!lowest || *limit < *lowest))
            lowest = limit;
        if (relative.empty())
            return lowest;
        relative = relative.parent_path();
    }
}

// /proc/self/cgroup's lines: "0::/path" for cgroup v2, "N:memory,...:/path"
// for v1's memory controller.
std::optional<std::uint64_t> cgroupLimit(const std::filesystem::path& root)
{
    auto table = base::readFile((root / "proc/self/cgroup").string());
    if (!table)
        return std::nullopt;
    std::optional<std::uint64_t> lowest;
    auto consider = [&lowest](std::optional<std::uint64_t> limit) {
        if (limit && (!lowest || *limit < *lowest))
            lowest = limit;
    };
    std::string_view rest = *table;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto first = line.find(':');
        auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        auto controllers = line.substr(first + 1, second - first - 1);
        auto path = line.substr(second + 1);
        // An empty controller list marks the v2 line. Where v1 and v2 lines stand side by side,
        // both are considered and the lowest limit counts.
        if (controllers.empty()) {
            consider(lowestLimitAlong(root / "sys/fs/cgroup", path, "memory.max"));
            continue;
        }
        for (std::string_view list = controllers; !list.empty();) {
            auto comma = list.find(',');
            if (list.substr(0, comma) == "memory")
                consider(lowestLimitAlong(root / "sys/fs/cgroup/memory", path, "memory.limit_in_bytes"));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    return lowest;
}

} // namespace

std::optional<std::uint64_t> memTotalBytes(std::string_view meminfo)
{
    constexpr std::string_view label = "MemTotal:";
    auto at = meminfo.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto line = meminfo.substr(at + label.size());
    line = line.substr(0, line.find('\n'));
    line = trimmed(line);
    auto unit = line.find(' ');
    auto kibibytes = number(line.substr(0, unit));
    // The unit must be there before the figure is scaled: "MemTotal: 16384 kB" gives 16384 * 1024
    // = 16777216.
    if (!kibibytes || unit == std::string_view::npos || trimmed(line.substr(unit)) != "kB")
        return std::nullopt;
    return *kibibytes * 1024;
}

std::optional<std::uint64_t> cgroupLimitBytes(std::string_view text)
{
    auto value = number(trimmed(text));
    if (!value || *value >= unlimitedFromHere)
        return std::nullopt;
    return value;
}

std::uint64_t machineMemoryBytes(const std::filesystem::path& root)
{
    auto meminfo = base::readFile((root / "proc/meminfo").string());
    auto total = meminfo ? memTotalBytes(*meminfo) : std::nullopt;
    auto limit = cgroupLimit(root);
    if (total && limit)
        return std::min(*total, *limit);
    // Where just one figure is known it stands alone; with neither the answer is 0.
    return total ? *total : limit.value_or(0);
}

// The mark is the total at which a run is chosen to end: 896 MiB for a budget of 1024 MiB. At 256
// MiB or less it is half, so 200 MiB gives 100 and the subtraction cannot wrap.
MemoryBudget::MemoryBudget(std::uint64_t bytes)
    : m_bytes(bytes)
    , m_mark(bytes > 2 * growthPerLook ? bytes - growthPerLook : bytes / 2)
{
}

std::uint64_t MemoryBudget::heldBytes() const
{
    std::lock_guard lock(m_mutex);
    std::uint64_t total = 0;
    for (const auto& [id, entry] : m_entries)
        total += entry.held;
    return total;
}

MemoryBudget::Share MemoryBudget::share()
{
    std::lock_guard lock(m_mutex);
    auto id = m_nextID++;
    m_entries[id].windowStart = std::chrono::steady_clock::now();
    return Share(*this, id);
}

bool MemoryBudget::hold(std::uint64_t id, std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    auto& entry = m_entries[id];
    entry.held = bytes;
    auto now = std::chrono::steady_clock::now();
    if (now - entry.windowStart >= growthWindow) {
        // The base trails by a full window, so growth does not drop to zero whenever a window
        // turns. A run that held 100 MiB at one turn and 300 at the next now has base 100 and
        // nextBase 300. Until its second turn the base is 0, and all that a new run holds counts
        // as growth.
        entry.base = entry.nextBase;
        entry.nextBase = bytes;
        entry.windowStart = now;
    }
    std::uint64_t total = 0;
    for (const auto& [other, held] : m_entries)
        total += held.held;
    if (total >= m_mark)
        chooseOneToEnd();
    return !entry.mustEnd;
}

// One run at a time is told to end: once it has gone, the others may well
// fit. Ties go to the newest run.
void MemoryBudget::chooseOneToEnd()
{
    // The caller already holds m_mutex, which must not be locked again here.
    Entry* chosen = nullptr;
    long double mostGrowth = 0;
    for (auto& [id, entry] : m_entries) {
        // A mark lasts until the run's Share is destroyed, so a run slow to end keeps others from
        // being chosen.
        if (entry.mustEnd)
            return;
        // A run may have shrunk below its base, where an unsigned difference would wrap into a
        // huge growth.
        auto growth = static_cast<long double>(entry.held) - static_cast<long double>(entry.base);
        if (!chosen || growth >= mostGrowth) {
            chosen = &entry;
            mostGrowth = growth;
        }
    }
    if (chosen)
        chosen->mustEnd = true;
}

void MemoryBudget::leave(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(id);
}

MemoryBudget::Share::Share(MemoryBudget& budget, std::uint64_t id)
    : m_budget(&budget)
    , m_id(id)
{
}

MemoryBudget::Share::Share(Share&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_id(other.m_id)
{
}

MemoryBudget::Share::~Share()
{
    // A moved-from Share has no budget, so the entry is erased once, by the Share that took it
    // over.
    if (m_budget)
        m_budget->leave(m_id);
}

bool MemoryBudget::Share::hold(std::uint64_t bytes)
{
    return !m_budget || m_budget->hold(m_id, bytes);
}

BudgetedMemoryWatch::BudgetedMemoryWatch(MemoryBudget& budget, pid_t root)
    : m_watch(root)
    , m_share(budget.share())
{
}

bool BudgetedMemoryWatch::withinBudget()
{
    return m_share.hold(m_watch.residentBytes());
}

} // namespace kiv::process
