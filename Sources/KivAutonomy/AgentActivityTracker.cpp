/*
 * Keeps a live record of what agents are doing, from the start of an activity until some time
 * after its end, and converts such records to and from JSON. start() hands out an id that the
 * other calls use; updates for an id without a record change no record. Completing, failing and
 * cancelling meet in finalize(), which sets the last status and has the record removed, at once or
 * after the configured delay. Records, timers, stop sources and cancelled ids share one State
 * behind one mutex. Timers hold that State weakly, and their handles are destroyed outside the
 * lock.
 */
#include "KivAutonomy/AgentActivityTracker.h"

#include "KivBase/Uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv::autonomy {

namespace {

// These texts are both written to and read from JSON, and the type's text also begins each
// activity id. Changing one makes records saved with the old text unreadable.
constexpr std::array<std::pair<ActivityType, std::string_view>, 3> kActivityTypeTexts { {
    { ActivityType::chat, "chat" },
    { ActivityType::task, "task" },
    { ActivityType::workflow, "workflow" },
} };

constexpr std::array<std::pair<ActivityStatus, std::string_view>, 6> kActivityStatusTexts { {
    { ActivityStatus::streaming, "streaming" },
    { ActivityStatus::tooling, "tooling" },
    { ActivityStatus::thinking, "thinking" },
    { ActivityStatus::completed, "completed" },
    { ActivityStatus::failed, "failed" },
    { ActivityStatus::cancelled, "cancelled" },
} };

// A value not in the table gets the text of the first row, so the order of the rows matters: an
// unlisted type reads as "chat", an unlisted status as "streaming".
template <typename Table, typename Value>
std::string_view textOf(const Table& table, Value value)
{
    for (const auto& [known, text] : table) {
        if (known == value)
            return text;
    }
    return table.front().second;
}

// The match is exact, including case: "chat" is found, "Chat" is not. Unlike textOf there is no
// fallback row, so the caller can refuse unknown text.
template <typename Table>
auto valueOf(const Table& table, std::string_view text) -> std::optional<decltype(table.front().first)>
{
    for (const auto& [known, stored] : table) {
        if (stored == text)
            return known;
    }
    return std::nullopt;
}

std::chrono::duration<double> nonNegative(std::chrono::duration<double> delay)
{
    // NaN needs its own test, because every comparison with NaN is false and "< 0" alone would let
    // it through. A delay of -5 s becomes 0.
    return std::isnan(delay.count()) || delay.count() < 0 ? std::chrono::duration<double>(0) : delay;
}

// Newest first.
void sortByStart(std::vector<Activity>& activities)
{
    // The sort is stable, so activities with the same start time keep the order in which they were
    // collected.
    std::ranges::stable_sort(activities, [](const Activity& a, const Activity& b) { return a.startedAt > b.startedAt; });
}

} // namespace

std::string_view activityTypeText(ActivityType type)
{
    return textOf(kActivityTypeTexts, type);
}

std::string_view activityStatusText(ActivityStatus status)
{
    return textOf(kActivityStatusTexts, status);
}

// startedAt is written to the millisecond, so a record read back can differ from the original in
// the finer digits.
nlohmann::json activityToJson(const Activity& activity)
{
    return { { "id", activity.id }, { "agentID", activity.agentID }, { "type", activityTypeText(activity.type) },
        { "status", activityStatusText(activity.status) }, { "startedAt", time::iso8601(activity.startedAt, time::Precision::milliseconds) },
        { "currentAction", activity.currentAction }, { "toolsExecuted", activity.toolsExecuted }, { "model", activity.model } };
}

Expected<Activity> activityFromJson(const nlohmann::json& json)
{
    // The same eight keys that activityToJson writes. Checking them first lets the error name the
    // missing key; a new field has to be added in both places.
    static constexpr std::array<const char*, 8> keys { "id", "agentID", "type", "status", "startedAt", "currentAction", "toolsExecuted", "model" };
    if (!json.is_object())
        return fail("an activity must be a JSON object");
    for (const char* key : keys) {
        if (!json.contains(key))
            return fail(fmt::format("the activity has no \"{}\"", key));
    }
    // get() throws when a value has another type, such as a number inside toolsExecuted; the catch
    // turns that into an ordinary failure, so the caller sees one kind of error.
    try {
        auto type = valueOf(kActivityTypeTexts, json.at("type").get<std::string>());
        auto status = valueOf(kActivityStatusTexts, json.at("status").get<std::string>());
        if (!type || !status)
            return fail("the activity's type or status is not one of the known texts");
        auto started = time::parseIso8601(json.at("startedAt").get<std::string>());
        if (!started)
            return fail("the activity's startedAt is not an ISO 8601 time");
        return Activity { .id = json.at("id").get<std::string>(),
            .agentID = json.at("agentID").get<std::string>(),
            .type = *type,
            .status = *status,
            .startedAt = *started,
            .currentAction = json.at("currentAction").get<std::string>(),
            .toolsExecuted = json.at("toolsExecuted").get<std::vector<std::string>>(),
            .model = json.at("model").get<std::string>() };
    } catch (const nlohmann::json::exception& error) {
        return fail(std::string("the activity has a value of the wrong type: ") + error.what());
    }
}

// Without a clock function the real clock is used; passing one lets a caller decide the start
// times. The scheduler is kept by reference and has to outlive the tracker.
AgentActivityTracker::AgentActivityTracker(Configuration configuration, Scheduler& scheduler, Now now)
    : m_configuration(std::move(configuration))
    , m_scheduler(scheduler)
    , m_now(now ? std::move(now) : Now(time::Clock::now))
    , m_state(std::make_shared<State>())
{
    // Clamped once here, so finalize() can rely on a delay that is neither negative nor NaN.
    m_configuration.removalDelay = nonNegative(m_configuration.removalDelay);
}

// A removal already running holds the State through its own shared pointer, so the State may live
// a little longer than the tracker.
AgentActivityTracker::~AgentActivityTracker()
{
    // Cancelled outside the lock: a removal that is running takes it.
    std::map<std::string, ScheduledCall> removals;
    {
        std::lock_guard lock(m_state->mutex);
        removals.swap(m_state->removalTasks);
    }
}

// Called after the mutex is released, so a logger may itself ask the tracker for activities.
void AgentActivityTracker::log(const std::string& line) const
{
    if (m_configuration.logger)
        m_configuration.logger(line);
}

std::string AgentActivityTracker::start(const std::string& agentID, ActivityType type, const std::string& model)
{
    // The id joins the type and the first eight characters of a random UUID, as in
    // "task-1a2b3c4d".
    Activity activity { .id = std::string(activityTypeText(type)) + "-" + Uuid::random().text().substr(0, 8),
        .agentID = agentID,
        .type = type,
        .status = ActivityStatus::thinking,
        .startedAt = m_now(),
        .currentAction = "Starting...",
        .toolsExecuted = {},
        .model = model };
    // Copied before the activity is moved into the map, since the id is still needed for the log
    // and the return value.
    auto id = activity.id;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->activities.insert_or_assign(id, std::move(activity));
    }
    log(fmt::format("Activity started: {} for {} ({})", id, agentID, activityTypeText(type)));
    return id;
}

void AgentActivityTracker::addToolExecuted(const std::string& id, const std::string& tool)
{
    std::lock_guard lock(m_state->mutex);
    if (auto found = m_state->activities.find(id); found != m_state->activities.end()) {
        found->second.status = ActivityStatus::tooling;
        found->second.currentAction = "Executing " + tool;
        // Each call appends, so a tool run twice is listed twice, in order of execution.
        found->second.toolsExecuted.push_back(tool);
    }
}

void AgentActivityTracker::updateAction(const std::string& id, const std::string& action)
{
    std::lock_guard lock(m_state->mutex);
    if (auto found = m_state->activities.find(id); found != m_state->activities.end())
        found->second.currentAction = action;
}

// Changes the status alone and schedules no removal. To end an activity, use complete(), fail() or
// cancel().
void AgentActivityTracker::updateStatus(const std::string& id, ActivityStatus status)
{
    std::lock_guard lock(m_state->mutex);
    if (auto found = m_state->activities.find(id); found != m_state->activities.end())
        found->second.status = status;
}

void AgentActivityTracker::complete(const std::string& id)
{
    finalize(id, ActivityStatus::completed, "Completed");
}

void AgentActivityTracker::fail(const std::string& id)
{
    finalize(id, ActivityStatus::failed, "Failed");
}

void AgentActivityTracker::finalize(const std::string& id, ActivityStatus status, const std::string& action)
{
    // Declared before the lock so that it is destroyed after it: destroying a handle cancels its
    // call, and a removal that is running may be waiting for this mutex.
    std::vector<ScheduledCall> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        auto found = m_state->activities.find(id);
        if (found == m_state->activities.end())
            return;
        found->second.status = status;
        found->second.currentAction = action;
        // Ending an activity again restarts the wait. The old entry has to go first, because
        // emplace below would keep it and discard the new handle.
        if (auto timer = m_state->removalTasks.find(id); timer != m_state->removalTasks.end()) {
            dropped.push_back(std::move(timer->second));
            m_state->removalTasks.erase(timer);
        }
        if (m_configuration.removalDelay.count() <= 0) {
            removeActivity(*m_state, id, dropped);
        } else {
            auto delay = std::chrono::duration_cast<Scheduler::Delay>(m_configuration.removalDelay);
            // Scheduling happens under the lock, so a call that fires at once on another thread
            // waits until its handle is in the map. The weak pointer turns the call into a no-op
            // once the State is gone.
            m_state->removalTasks.emplace(id, m_scheduler.schedule(delay, [weak = std::weak_ptr(m_state), id] {
                auto state = weak.lock();
                if (!state)
                    return;
                // Stands before the guard because locals are destroyed in reverse order.
                std::vector<ScheduledCall> ownCall;
                std::lock_guard lock(state->mutex);
                // This call's own handle leaves the map with the record; it
                // is destroyed after the lock, where cancelling it is a no-op.
                removeActivity(*state, id, ownCall);
            }));
        }
    }
    log(fmt::format("Activity {}: {}", activityStatusText(status), id));
}

// The caller must hold the mutex and pass a list that outlives the lock. The timer's handle is
// moved there, not destroyed here.
void AgentActivityTracker::removeActivity(State& state, const std::string& id, std::vector<ScheduledCall>& dropped)
{
    state.activities.erase(id);
    if (auto timer = state.removalTasks.find(id); timer != state.removalTasks.end()) {
        dropped.push_back(std::move(timer->second));
        state.removalTasks.erase(timer);
    }
    state.workTasks.erase(id);
    state.cancelledIDs.erase(id);
}

void AgentActivityTracker::cancel(const std::string& id)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->activities.contains(id))
            return;
        if (auto work = m_state->workTasks.find(id); work != m_state->workTasks.end()) {
            // This only asks the work to stop; it ends when it next heeds its stop token.
            work->second.request_stop();
            m_state->workTasks.erase(work);
        }
    }
    // finalize() takes the mutex itself, so the block above has to release it first.
    finalize(id, ActivityStatus::cancelled, "Cancelled");
    std::lock_guard lock(m_state->mutex);
    // Marked after finalize(), because with a delay of zero finalize() removes the record at once
    // and would clear an earlier mark.
    m_state->cancelledIDs.insert(id);
}

void AgentActivityTracker::registerWorkTask(const std::string& id, std::stop_source work)
{
    std::lock_guard lock(m_state->mutex);
    // A second source for the same id replaces the first, which cancel() can then no longer reach.
    // Copies of a stop_source share one state, so the caller's copy sees the request too.
    m_state->workTasks.insert_or_assign(id, std::move(work));
}

// With a removal delay, the answer returns to false once the record is removed, so work should ask
// before then or watch its stop token.
bool AgentActivityTracker::isCancelled(const std::string& id) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelledIDs.contains(id);
}

// keep runs with the mutex held and must not call the tracker. The results are copies, sorted
// after the lock is released.
std::vector<Activity> AgentActivityTracker::select(const std::function<bool(const Activity&)>& keep) const
{
    std::vector<Activity> selected;
    {
        std::lock_guard lock(m_state->mutex);
        for (const auto& [id, activity] : m_state->activities) {
            if (keep(activity))
                selected.push_back(activity);
        }
    }
    sortByStart(selected);
    return selected;
}

// Includes finished activities that are still waiting for their removal.
std::vector<Activity> AgentActivityTracker::allActivities() const
{
    return select([](const Activity&) { return true; });
}

std::vector<Activity> AgentActivityTracker::activeActivities() const
{
    return select([](const Activity& activity) { return !activity.isTerminal(); });
}

std::vector<Activity> AgentActivityTracker::activitiesForAgent(const std::string& agentID) const
{
    return select([&](const Activity& activity) { return activity.agentID == agentID; });
}

std::vector<Activity> AgentActivityTracker::activeActivitiesForAgent(const std::string& agentID) const
{
    return select([&](const Activity& activity) { return activity.agentID == agentID && !activity.isTerminal(); });
}

// Counts through the same filter as activeActivities(), at the cost of copying and sorting the
// records.
int AgentActivityTracker::activeCount() const
{
    return static_cast<int>(activeActivities().size());
}

// Returns a snapshot that later updates don't change, or nothing when the id is unknown or already
// removed.
std::optional<Activity> AgentActivityTracker::activity(const std::string& id) const
{
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->activities.find(id);
    return found == m_state->activities.end() ? std::nullopt : std::optional(found->second);
}

} // namespace kiv::autonomy
