/*
 * Fetches the memory figures and health in the background, merges them into the last known figures
 * on the main thread, and shapes them into rows for the hero card. A poll starts a refresh, the
 * refresh hands its reply to `answered`, and its completion times the next poll. A loop number
 * tells a current poll from one left over after a stop or restart. Fields absent from an answer
 * mostly keep their earlier values, so a partial or failed answer does not blank the card.
 */
#include "KivMindCore/BrainStatsSnapshot.h"

#include "KivBase/Json.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::mind {

namespace {

constexpr std::string_view kNotAnObject = "The statistics answer was not a JSON object.";

// Ties a category name to the member that holds its count, so one loop fills them. A category
// needs an entry here only if it has a member of its own.
struct CategoryField {
    std::string_view key;
    std::int64_t BrainStats::*field;
};

constexpr std::array kCategories {
    CategoryField { "episode", &BrainStats::episodes },
    CategoryField { "fact", &BrainStats::facts },
    CategoryField { "project", &BrainStats::projects },
    CategoryField { "reflection", &BrainStats::reflections },
    CategoryField { "creative_session", &BrainStats::creativeSessions },
    CategoryField { "preference", &BrainStats::preferences },
};

// Only an object whose every value is an integer counts as the categories.
bool applyCategories(const json::Value& categories, BrainStats& stats)
{
    if (!categories.is_object())
        return false;
    // The whole object is checked before anything is written, so one bad value leaves the earlier
    // counts untouched.
    for (const auto& [key, value] : categories.items())
        if (!value.is_number_integer())
            return false;
    // A known category missing from the answer becomes 0 rather than keeping its old count, since
    // the object is taken as the complete list.
    for (const auto& [key, field] : kCategories)
        stats.*field = json::integerIfPresent(categories, key).value_or(0);
    stats.categories.clear();
    for (const auto& [key, value] : categories.items())
        stats.categories[key] = value.get<std::int64_t>();
    return true;
}

// "skill_learning" reads "Skill learning".
std::string categoryLabel(std::string_view category)
{
    if (category.empty())
        return "Uncategorised";
    std::string label(category);
    std::ranges::replace(label, '_', ' ');
    // Raises only a plain a to z, so a label that starts with another character, or a multi-byte
    // one, stays as it is.
    if (label[0] >= 'a' && label[0] <= 'z')
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

// "never", or a time that does not read, is no run at all.
std::optional<time::TimePoint> watcherRun(const json::Value& army)
{
    auto text = json::stringIfPresent(army, "lastWatcherRun");
    if (!text || *text == "never")
        return std::nullopt;
    auto moment = time::parseIso8601(*text);
    return moment ? std::optional(*moment) : std::nullopt;
}

} // namespace

std::vector<HeroRow> heroRows(const BrainStats& stats)
{
    std::vector<HeroRow> rows {
        { "Episodes", "episode", stats.episodes, "episode" },
        { "Reflections", "reflection", stats.reflections, "reflection" },
        { "Facts", "fact", stats.facts, "fact" },
        { "Projects", "project", stats.projects, "project" },
        { "Entities", "entity", stats.entityCount, {}, true },
        { "Creative", "creative", stats.creativeSessions, "creative_session" },
    };
    for (const auto& [category, count] : stats.categories) {
        // Compared by category and not by key, as the creative row's key differs from its
        // category. The entities row has no category and is passed over; otherwise a category with
        // an empty name would match it and get no row.
        const bool shown = std::ranges::any_of(rows, [&](const HeroRow& row) { return !row.opensEntityScrolls && row.category == category; });
        if (!shown && count > 0)
            rows.push_back({ categoryLabel(category), category, count, category });
    }
    return rows;
}

// The stored times are read through `m_deps`, which works because that member is declared, and so
// initialised, before them.
BrainStatsSnapshot::BrainStatsSnapshot(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_lastReflectAt(storedTime(kLastReflectKey))
    , m_lastDreamAt(storedTime(kLastDreamKey))
    , m_work(m_deps.mainQueue)
{
}

bool BrainStatsSnapshot::apply(std::string_view body, BrainStats& stats)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return false;
    const auto& root = *parsed;
    if (const auto* total = json::find(root, "total_memories"); total && total->is_number_integer())
        stats.totalMemories = total->get<std::int64_t>();
    if (const auto* entities = json::find(root, "entity_count"); entities && entities->is_number_integer())
        stats.entityCount = entities->get<std::int64_t>();
    // Categories that are refused do not fail the answer; the totals read above still count.
    if (const auto* categories = json::find(root, "categories"))
        applyCategories(*categories, stats);
    // An army object without a readable run clears the earlier time, while an answer without the
    // object keeps it.
    if (const auto* army = json::find(root, "army"); army && army->is_object())
        stats.lastWatcherRun = watcherRun(*army);
    return true;
}

bool BrainStatsSnapshot::applyHealth(std::string_view body, BrainStats& stats)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return false;
    if (const auto* healthy = json::find(*parsed, "healthy"); healthy && healthy->is_boolean())
        stats.healthy = healthy->get<bool>();
    // Read before the store problem, which copies the summary.
    if (auto summary = json::stringIfPresent(*parsed, "summary"))
        stats.healthSummary = std::move(*summary);
    // Only a health that names files speaks of a store.
    stats.storeProblem = json::find(*parsed, "files") ? stats.healthSummary : std::string();
    return true;
}

void BrainStatsSnapshot::startPolling()
{
    // The new number makes callbacks of an earlier loop stale, so two calls in a row leave one
    // loop running.
    m_polling = true;
    poll(++m_loop);
}

void BrainStatsSnapshot::stopPolling()
{
    // A fetch already under way still applies its answer, but it no longer schedules another.
    m_polling = false;
    ++m_loop;
    m_next.cancel();
}

// The next fetch is timed from this one's answer, so fetches never pile up
// behind a slow gateway.
void BrainStatsSnapshot::poll(std::uint64_t loop)
{
    m_next.cancel();
    refresh([this, loop] {
        if (!m_polling || loop != m_loop)
            return;
        // The timer only posts to the main queue, because polling state belongs to the main
        // thread.
        m_next = m_deps.scheduler.schedule(kPollInterval, [this, loop, alive = std::weak_ptr(m_alive)] {
            m_deps.mainQueue.post([this, loop, alive] {
                // `alive` must be tested first: the other two are members and may be read only
                // while the snapshot exists. They are tested again because a stop or restart can
                // come between the timer and this call.
                if (alive.lock() && m_polling && loop == m_loop)
                    poll(loop);
            });
        });
    });
}

void BrainStatsSnapshot::refresh(std::function<void()> done)
{
    // Both requests are built before the work starts and moved into it, so the worker does not use
    // the gateway object.
    auto request = m_deps.gateway.request("GET", kStatsPath);
    auto healthRequest = m_deps.gateway.request("GET", kHealthPath);
    m_work.run(
        [this, request = std::move(request), healthRequest = std::move(healthRequest)]() -> Reply {
            const auto limits = desktop::InAppGateway::limits(kTimeout, kMaxBodyBytes);
            auto answer = m_http.sendReadingRefusals(request, limits);
            if (!answer)
                return { std::nullopt, answer.error().message };
            // A refusal (an unreadable store, one another program holds) is
            // said as the gateway says it, never read as empty figures.
            if (answer->status != 200)
                return { std::nullopt,
                    desktop::InAppGateway::refusalLine(answer->body).value_or("the memory figures could not be read (HTTP " + std::to_string(answer->status) + ")") };
            Reply reply { std::move(answer->body), {} };
            // Health is asked for only after the figures arrived, and it is optional: if it fails,
            // the reply goes out without it and the earlier health stays.
            if (auto health = m_http.sendReadingRefusals(healthRequest, limits); health && health->status == 200)
                reply.health = std::move(health->body);
            return reply;
        },
        [this, done = std::move(done)](Reply reply) {
            // Applied before `done` runs, so the caller already sees the new figures or the error.
            answered(std::move(reply));
            if (done)
                done();
        });
}

void BrainStatsSnapshot::answered(Reply reply)
{
    // Works on a copy and stores it once both parts are merged. Figures that cannot be read set
    // the error but do not stop a health answer from being applied. Listeners are told in either
    // case, so a failure can be shown too.
    auto next = m_stats;
    if (!reply.body)
        m_error = std::move(reply.failure);
    else if (!apply(*reply.body, next))
        m_error = std::string(kNotAnObject);
    else
        m_error.reset();
    if (reply.health)
        applyHealth(*reply.health, next);
    m_stats = std::move(next);
    notify();
}

// A missing setting and one that does not parse both count as no time.
std::optional<time::TimePoint> BrainStatsSnapshot::storedTime(std::string_view key) const
{
    auto text = m_deps.settings.stringForKey(key);
    if (!text)
        return std::nullopt;
    auto moment = time::parseIso8601(*text);
    return moment ? std::optional(*moment) : std::nullopt;
}

// The member is set first and the result of saving is ignored, so the card shows the new time in
// this session even if the setting could not be written. The text form is the one `storedTime`
// parses at the next start.
void BrainStatsSnapshot::record(std::string_view key, std::optional<time::TimePoint>& field)
{
    const auto now = time::Clock::now();
    field = now;
    (void)m_deps.settings.setString(key, time::iso8601(now));
    notify();
}

void BrainStatsSnapshot::recordReflectFinished() { record(kLastReflectKey, m_lastReflectAt); }

void BrainStatsSnapshot::recordDreamFinished() { record(kLastDreamKey, m_lastDreamAt); }

void BrainStatsSnapshot::notify() const
{
    if (changed)
        changed();
}

} // namespace kiv::mind
