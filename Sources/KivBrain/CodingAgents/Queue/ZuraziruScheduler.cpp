/*
 * Keeps a table of prompt loops in memory, mirrors it to a JSON file and turns each due loop into
 * a queued coding task. The first start or create loads the file and sets the repeating check
 * going; until then list and remove see an empty table. A check copies the table, takes in how
 * each loop's last task ended, decides whether the loop is due, queues its task, then writes the
 * result back and saves once. One mutex guards the table and the flags. It is held while the file
 * is read or written, but not while a check calls the queue.
 */
#include "KivBrain/CodingAgents/Queue/ZuraziruScheduler.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kiv::brain {

namespace {

using Json = nlohmann::json;
using SystemTime = std::chrono::system_clock::time_point;

// Optional fields that are unset leave their key out instead of writing null. The keys must match
// those in decode, because a loop saved under a changed key would not load again.
Json encode(const ZuraziruScheduler::Loop& loop)
{
    Json object { { "id", loop.id }, { "prompt", loop.prompt }, { "intervalSeconds", loop.intervalSeconds }, { "enabled", loop.enabled },
        { "createdAt", time::iso8601(loop.createdAt) } };
    if (loop.lastFiredAt)
        object["lastFiredAt"] = time::iso8601(*loop.lastFiredAt);
    if (loop.triggerPath)
        object["triggerPath"] = *loop.triggerPath;
    if (loop.lastTaskID)
        object["lastTaskID"] = *loop.lastTaskID;
    if (loop.lastFailure)
        object["lastFailure"] = *loop.lastFailure;
    if (loop.lastFailedAt)
        object["lastFailedAt"] = time::iso8601(*loop.lastFailedAt);
    return object;
}

// The first missing or malformed required field fails the whole loop, and loadLocked then rejects
// the whole file. A new field therefore has to be read as optional, or files saved before it
// existed stop loading.
Expected<ZuraziruScheduler::Loop> decode(const Json& object)
{
    ZuraziruScheduler::Loop loop;
    loop.id = KIV_TRY(json::string(object, "id"));
    loop.prompt = KIV_TRY(json::string(object, "prompt"));
    loop.intervalSeconds = KIV_TRY(json::integer(object, "intervalSeconds"));
    loop.enabled = KIV_TRY(json::boolean(object, "enabled"));
    loop.createdAt = KIV_TRY(time::parseIso8601(KIV_TRY(json::string(object, "createdAt"))));
    if (auto fired = KIV_TRY(json::optionalString(object, "lastFiredAt")))
        loop.lastFiredAt = KIV_TRY(time::parseIso8601(*fired));
    loop.triggerPath = KIV_TRY(json::optionalString(object, "triggerPath"));
    loop.lastTaskID = KIV_TRY(json::optionalString(object, "lastTaskID"));
    loop.lastFailure = KIV_TRY(json::optionalString(object, "lastFailure"));
    if (auto failed = KIV_TRY(json::optionalString(object, "lastFailedAt")))
        loop.lastFailedAt = KIV_TRY(time::parseIso8601(*failed));
    return loop;
}

// A missing or unreadable file gives no date and no exception, which isDue takes as nothing to
// fire on.
std::optional<SystemTime> fileModificationDate(const std::string& path)
{
    std::error_code error;
    auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    // libstdc++ 12 has no clock_cast; the two clocks differ by a fixed offset.
    return std::chrono::file_clock::to_sys(written);
}

// Drops the separators so that the time fits in a file name: 2024-01-02T03:04:05Z becomes
// 20240102T030405Z.
std::string utcStamp(SystemTime moment)
{
    auto text = time::iso8601(moment);
    std::erase(text, ':');
    std::erase(text, '-');
    return text;
}

} // namespace

// The wall clock is built from the member, since the option has been moved from by then. This
// relies on m_scheduler being declared before m_wallTime.
ZuraziruScheduler::ZuraziruScheduler(Options options)
    : m_scheduler(std::move(options.scheduler))
    , m_wallTime(*m_scheduler)
    , m_queue(std::move(options.queue))
    , m_log(options.log)
    , m_dataDirectory(std::move(options.dataDirectory))
{
}

// The scheduled callback captures this, so the pending check has to be given up before the members
// go.
ZuraziruScheduler::~ZuraziruScheduler()
{
    stop();
}

std::string ZuraziruScheduler::filePath() const
{
    return fmt::format("{}/{}", m_dataDirectory, fileName);
}

void ZuraziruScheduler::start()
{
    std::lock_guard lock(m_mutex);
    bootLocked(true);
}

void ZuraziruScheduler::stop()
{
    // The handle is moved out and destroyed after the lock is released, so its destructor does not
    // run under the mutex that the callback also takes. A check already under way finds m_stopped
    // set and schedules no successor.
    ScheduledCall pending;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        pending = std::move(m_nextTick);
    }
}

// The lock must be held. Only the first call has an effect: a second load would replace loops in
// memory with those on file. When create boots first, a later start neither loads nor logs. After
// stop, the loops still load but no check is scheduled.
void ZuraziruScheduler::bootLocked(bool announce)
{
    if (m_booted)
        return;
    m_booted = true;
    loadLocked();
    if (!m_stopped)
        scheduleTick();
    if (announce) {
        auto enabled = std::ranges::count_if(m_loops, [](const auto& entry) { return entry.second.enabled; });
        m_log.emit(Severity::debug, fmt::format("[Zuraziru/Scheduler] Started — {} enabled loop(s) hydrated.", enabled));
    }
}

void ZuraziruScheduler::loadLocked()
{
    auto path = filePath();
    if (!base::fileExists(path))
        return;
    // Loops are gathered in a local map and moved into m_loops only when every one has been read,
    // so a bad entry never leaves half a table. If two entries share an id, the later one wins.
    auto loaded = [&]() -> Expected<std::map<std::string, Loop, std::less<>>> {
        auto text = KIV_TRY(base::readFile(path));
        auto state = KIV_TRY(json::parse(text));
        // The version has to be present as an integer, but its value is not compared with
        // anything.
        KIV_TRY(json::integer(state, "version"));
        const auto* list = KIV_TRY(json::array(state, "loops"));
        std::map<std::string, Loop, std::less<>> loops;
        for (const auto& item : *list) {
            auto loop = KIV_TRY(decode(item));
            loops.insert_or_assign(loop.id, std::move(loop));
        }
        return loops;
    }();
    if (!loaded) {
        // The reason is a sentence of its own, with its own full stop.
        std::string_view reason = loaded.error().message;
        if (reason.ends_with('.'))
            reason.remove_suffix(1);
        m_log.emit(Severity::error, fmt::format("[Zuraziru/Scheduler] Failed to read {}: {}. Starting empty.", path, reason));
        // The file stays in place for now; the next persistLocked moves it aside before writing.
        m_corruptFile = true;
        return;
    }
    m_loops = std::move(*loaded);
}

// Rewrites the whole table with the lock held. A failure is logged and not returned, so the change
// stays in memory and goes out with the next save that succeeds.
void ZuraziruScheduler::persistLocked()
{
    auto path = filePath();
    auto saved = [&]() -> Expected<void> {
        KIV_TRY(base::createDirectories(m_dataDirectory));
        // The unreadable file is kept beside, not overwritten.
        if (m_corruptFile) {
            std::error_code error;
            std::filesystem::rename(path, fmt::format("{}.corrupt-{}", path, utcStamp(m_wallTime.now())), error);
            m_corruptFile = false;
        }
        Json loops = Json::array();
        for (const auto& [id, loop] : m_loops)
            loops.push_back(encode(loop));
        auto text = KIV_TRY(json::checkedDump(Json { { "loops", std::move(loops) }, { "version", 1 } }, json::Layout::pretty));
        return base::writeFileAtomically(path, text);
    }();
    if (!saved)
        m_log.emit(Severity::error, fmt::format("[Zuraziru/Scheduler] Failed to persist {}: {}", path, saved.error().message));
}

Expected<ZuraziruScheduler::Loop> ZuraziruScheduler::create(std::string prompt, std::int64_t intervalSeconds, std::optional<std::string> triggerPath)
{
    std::lock_guard lock(m_mutex);
    // Booting first makes the saved loops count towards the limit and keeps the save below from
    // replacing a file that was never read. Disabled loops count too.
    bootLocked(false);
    if (m_loops.size() >= maxLoops)
        return std::unexpected(Error { fmt::format("loop limit reached ({})", maxLoops) });
    Loop loop {
        .id = Uuid::random().text(),
        .prompt = std::move(prompt),
        .intervalSeconds = std::max(intervalSeconds, minIntervalSeconds),
        .enabled = true,
        .lastFiredAt = std::nullopt,
        .createdAt = std::chrono::floor<std::chrono::seconds>(m_wallTime.now()),
        .triggerPath = std::move(triggerPath),
        .lastTaskID = std::nullopt,
        .lastFailure = std::nullopt,
        .lastFailedAt = std::nullopt,
    };
    m_loops.insert_or_assign(loop.id, loop);
    persistLocked();
    auto preview = text::characterPrefix(loop.prompt, 60);
    if (loop.triggerPath)
        m_log.emit(Severity::info,
            fmt::format("[Zuraziru/Scheduler] Created loop {} on-demand (trigger {}) — {}", text::shortID(loop.id), *loop.triggerPath, preview));
    else
        m_log.emit(Severity::info,
            fmt::format("[Zuraziru/Scheduler] Created loop {} every {}s — {}", text::shortID(loop.id), loop.intervalSeconds, preview));
    return loop;
}

std::vector<ZuraziruScheduler::Loop> ZuraziruScheduler::list() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Loop> loops;
    for (const auto& [id, loop] : m_loops)
        loops.push_back(loop);
    // Creation times are whole seconds and can tie; the stable sort leaves tied loops in the map's
    // id order.
    std::ranges::stable_sort(loops, [](const Loop& a, const Loop& b) { return a.createdAt > b.createdAt; });
    return loops;
}

bool ZuraziruScheduler::remove(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    if (m_loops.erase(id) == 0)
        return false;
    persistLocked();
    m_log.emit(Severity::info, fmt::format("[Zuraziru/Scheduler] Deleted loop {}", text::shortID(id)));
    return true;
}

// Call with the lock held, since it replaces m_nextTick. The callback runs tick without the lock,
// because tick takes the same non-recursive mutex itself.
void ZuraziruScheduler::scheduleTick()
{
    m_nextTick = m_scheduler->schedule(std::chrono::duration_cast<Scheduler::Delay>(tickInterval), [this] {
        tick();
        std::lock_guard lock(m_mutex);
        if (!m_stopped)
            scheduleTick();
    });
}

// Changes only the loop passed in, which is the copy made by tick. A task that the queue doesn't
// know, or one neither completed nor failed, leaves an earlier failure standing.
bool ZuraziruScheduler::noteLastRun(Loop& loop) const
{
    auto task = loop.lastTaskID ? m_queue->task(*loop.lastTaskID) : std::nullopt;
    if (!task)
        return false;
    if (task->state == TaskState::completed && loop.lastFailure) {
        loop.lastFailure.reset();
        loop.lastFailedAt.reset();
        return true;
    }
    if (task->state != TaskState::failed)
        return false;
    auto failure = agentfailure::parts(task->error.value_or(""));
    auto failedAt = std::chrono::floor<std::chrono::seconds>(task->completedAt.value_or(m_wallTime.now()));
    // The failure time serves as the mark of a failure already noted, so the same failed task
    // isn't logged and saved again at every check. It is cut to whole seconds to still match after
    // a reload: 12:00:07.4 is kept as 12:00:07.
    if (loop.lastFailedAt == failedAt)
        return false;
    loop.lastFailure = failure.sentence();
    loop.lastFailedAt = failedAt;
    m_log.emit(Severity::warn, fmt::format("[Zuraziru/Scheduler] Loop {} run failed: {}", text::shortID(loop.id), failure.cause));
    return true;
}

bool ZuraziruScheduler::isDue(const Loop& loop, std::chrono::system_clock::time_point now)
{
    if (!loop.enabled)
        return false;
    // A loop that has not fired counts from its creation. Created at 12:00:00 with 30 seconds, it
    // is not due at 12:00:28 but is at 12:00:33; the next interval then runs from 12:00:33.
    bool intervalPassed = loop.lastFiredAt.value_or(loop.createdAt) + std::chrono::seconds(loop.intervalSeconds) <= now;
    if (loop.lastFailure && !intervalPassed)
        return false;
    if (!loop.triggerPath)
        return intervalPassed;
    // Stamps are whole seconds, so a write in the second the loop fired
    // is that firing's write.
    auto written = fileModificationDate(*loop.triggerPath);
    // A loop that has not fired is due as soon as the file exists, however old the file is. After
    // firing at 12:00:10, a write at 12:00:10.8 does not count and one at 12:00:11.2 does. Several
    // writes between two checks cause one firing.
    return written && (!loop.lastFiredAt || std::chrono::floor<std::chrono::seconds>(*written) > *loop.lastFiredAt);
}

void ZuraziruScheduler::tick()
{
    // Stamps are kept to whole seconds, as the file keeps them.
    const auto now = std::chrono::floor<std::chrono::seconds>(m_wallTime.now());
    std::vector<Loop> snapshot;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, loop] : m_loops)
            snapshot.push_back(loop);
    }
    bool changed = false;
    for (auto& loop : snapshot) {
        // This must come before isDue, which reads the failure set here, and before a new task id
        // replaces the one being looked up.
        bool noted = noteLastRun(loop);
        std::optional<std::string> firedTask;
        if (isDue(loop, now)) {
            // A model made the loop: its tasks run with the permission checks on.
            auto fired = m_queue->enqueue({
                .prompt = loop.prompt,
                .conversationID = Uuid::random().text(),
                .callerAgentID = fmt::format("scheduler-{}", text::shortID(loop.id)),
                .origin = TaskOrigin::remote,
            });
            // When queueing fails, lastFiredAt stays as it was, so the loop is still due and is
            // tried again at the next check.
            if (fired)
                firedTask = fired->id;
            else
                m_log.emit(Severity::error, "[Zuraziru/Scheduler] a due loop did not fire: " + fired.error().message);
        }
        if (!noted && !firedTask)
            continue;
        changed = true;
        std::lock_guard lock(m_mutex);
        // The loop may have been removed while the lock was free; looking it up again keeps the
        // copy from bringing it back. Only the run fields are written, not the whole copy.
        auto stored = m_loops.find(loop.id);
        if (stored == m_loops.end())
            continue;
        stored->second.lastFailure = loop.lastFailure;
        stored->second.lastFailedAt = loop.lastFailedAt;
        if (firedTask) {
            stored->second.lastFiredAt = now;
            stored->second.lastTaskID = std::move(firedTask);
        }
    }
    if (changed) {
        std::lock_guard lock(m_mutex);
        persistLocked();
    }
}

} // namespace kiv::brain
