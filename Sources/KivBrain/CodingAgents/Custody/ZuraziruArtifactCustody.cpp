/*
 * Records each coding task on disk and then runs the follow-up work attached to it. Registration
 * writes the prompt and record on the caller's thread, while snapshots, completions and app
 * opening are closures that a single worker thread pops from a channel in order. A completion
 * writes the result or error, takes a snapshot and hands both to the after-task hooks, which are
 * read under a mutex because attach may replace them from another thread. Stopping closes the
 * channel, drains it, joins the worker and only then lets go of the hooks.
 */
#include "KivBrain/CodingAgents/Custody/ZuraziruArtifactCustody.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Custody/CustodyAfterTask.h"
#include "KivBrain/CodingAgents/Custody/ZuraziruAppAutoOpener.h"
#include "KivSQLite/StoreState.h"
#include "KivText/Text.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace kiv::brain {

namespace {

constexpr std::string_view promptFile = "prompt.txt";
constexpr std::string_view contextFile = "conversation-context.txt";
constexpr std::string_view recordFile = "task.json";
constexpr std::string_view resultFile = "result.txt";
constexpr std::string_view errorFile = "error.txt";
constexpr std::string_view statusFile = "git-status.txt";
constexpr std::string_view diffFile = "tracked.diff";
constexpr std::string_view snapshotFile = "snapshot.json";

std::string inFolder(std::string_view folder, std::string_view name) { return fmt::format("{}/{}", folder, name); }

// Creates the parent folder first, so callers may name a file in a folder that does not exist yet.
Expected<void> writeText(std::string_view text, const std::string& path)
{
    KIV_TRY(base::createDirectories(base::parentDirectory(path)));
    return base::writeFileAtomically(path, text);
}

// Serializes before touching the disk, so a value that cannot be dumped leaves an existing file as
// it was.
Expected<void> writeJSON(const nlohmann::json& value, const std::string& path)
{
    auto serialized = KIV_TRY(json::checkedDump(value, json::Layout::pretty));
    return writeText(serialized, path);
}

nlohmann::json taskRecord(const CCTask& task)
{
    return {
        { "caller_agent", task.callerAgentID },
        { "conversation_id", task.conversationID },
        { "created_at", time::iso8601(task.createdAt) },
        { "priority", task.priority },
        { "task_id", task.id },
        { "working_directory", task.workingDirectory.value_or("") },
    };
}

} // namespace

// The optional keys may be added last because the JSON object sorts its keys by name.
nlohmann::json ZuraziruArtifactCustody::Snapshot::toJSON() const
{
    nlohmann::json record {
        { "changedFileCount", changedFileCount },
        { "copiedFileCount", copiedFileCount },
        { "createdAt", time::iso8601(createdAt) },
        { "directory", directory },
        { "phase", phase },
        { "taskID", taskID },
    };
    if (root)
        record["root"] = *root;
    if (gitCommit)
        record["gitCommit"] = *gitCommit;
    if (!skipped.empty()) {
        auto list = nlohmann::json::array();
        for (const auto& file : skipped)
            list.push_back({ { "path", file.path }, { "reason", file.reason } });
        record["skipped"] = std::move(list);
    }
    return record;
}

// The thread starts inside the initializer list. It may use the channel, mutex and stop source at
// once because m_thread is declared after them and so is built last.
ZuraziruArtifactCustody::ZuraziruArtifactCustody(std::string artifactRoot, BrainLog& log)
    : m_artifactRoot(std::move(artifactRoot))
    , m_log(log)
    // Work handed in before a stop is still done: it is the task's record.
    , m_thread([this] {
        while (auto job = m_jobs.pop())
            (*job)();
    })
{
}

ZuraziruArtifactCustody::~ZuraziruArtifactCustody()
{
    stop();
}

// The order matters: the stop request reaches a running replay first, closing the channel lets the
// worker loop end once it is drained, and the join comes before the hooks are cleared because
// draining jobs still read them. Call it from a thread other than the worker, which cannot join
// itself.
void ZuraziruArtifactCustody::stop()
{
    m_stop.request_stop();
    m_jobs.close();
    if (m_thread.joinable())
        m_thread.join();
    // What runs after a task holds the main queue, whose pending tasks may
    // hold this object: let go of it once nothing runs any more.
    attach({});
}

// If the files cannot be written, the caller gets the refusal and no snapshot is queued. The task
// is captured by value because the job may run after the caller's copy is gone.
Expected<void> ZuraziruArtifactCustody::registerTask(const CCTask& task)
{
    KIV_TRY(writeRegistration(task));
    m_jobs.push([this, task] { snapshot(task, prePhase); });
    return {};
}

void ZuraziruArtifactCustody::completeTask(const CCTask& task, const std::string& result, bool success)
{
    m_jobs.push([this, task, result, success] { completeNow(task, result, success); });
}

void ZuraziruArtifactCustody::openAppIfDetected(const CCTask& task, const std::string& result)
{
    // The opener is looked up when the job runs, not when it is queued, so one attached in between
    // is used. The local shared pointer keeps it alive during the call even if attach replaces it.
    m_jobs.push([this, task, result] {
        if (auto opener = afterTask().opener)
            opener->openIfDetected(task, result);
    });
}

void ZuraziruArtifactCustody::afterQueuedWork(std::function<void()> work)
{
    m_jobs.push(std::move(work));
}

void ZuraziruArtifactCustody::attach(AfterTask afterTask)
{
    std::lock_guard lock(m_afterTaskMutex);
    m_afterTask = std::move(afterTask);
}

// Returns a copy, so the lock is held only while copying and the hooks themselves run without it.
ZuraziruArtifactCustody::AfterTask ZuraziruArtifactCustody::afterTask() const
{
    std::lock_guard lock(m_afterTaskMutex);
    return m_afterTask;
}

// Replays the file notices first and installs drafts only if the replay reports true. Closing the
// storm depends on neither: a user build that failed, or whose snapshot is missing, skips replay
// and install but is still closed.
void ZuraziruArtifactCustody::runAfterTask(const CCTask& task, const std::optional<Snapshot>& snapshot, const std::string& folder, bool success)
{
    auto forge = afterTask().forge;
    if (!forge)
        return;
    if (success && snapshot && snapshot->root) {
        bool replayed = forge->postForgeFileWrotesFromSnapshot(folder, task.id, m_stop.get_token());
        // Only a build the user asked for in this program installs what it
        // made; a task from the network, or one another task's agent queued,
        // gets the notices alone.
        if (replayed && CustodyAfterTask::isUserBuild(steeringCaller(task)) && task.origin == TaskOrigin::inApp)
            forge->autoInstallFreshDrafts(*snapshot->root, folder, snapshot->directory, task.id);
    }
    if (CustodyAfterTask::isUserBuild(steeringCaller(task)))
        forge->closeForgeStormIfUserBuild(task);
}

// Refusing separators and dot names keeps each task's folder a direct child of the artifact root:
// "t1" gives root/t1, while "a/b" and ".." give none.
std::optional<std::string> ZuraziruArtifactCustody::taskDirectory(std::string_view taskID) const
{
    if (taskID.empty() || taskID == "." || taskID == ".." || taskID.find('/') != std::string_view::npos
        || taskID.find('\0') != std::string_view::npos)
        return std::nullopt;
    return inFolder(m_artifactRoot, taskID);
}

// The remainder keeps just the milliseconds within the second: 5007 ms after the epoch gives 5007
// % 1000 = 7, hence "19700101-000005-007". Zero padding makes names sort by time.
std::string ZuraziruArtifactCustody::timestampSlug(std::chrono::system_clock::time_point moment)
{
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
    return fmt::format("{:%Y%m%d-%H%M%S}-{:03}", fmt::gmtime(std::chrono::system_clock::to_time_t(moment)), milliseconds);
}

Expected<void> ZuraziruArtifactCustody::writeRegistration(const CCTask& task)
{
    // Logs and returns the same refusal, which is why registerNow can drop the error without
    // losing it.
    auto refused = [&](std::string refusal) {
        m_log.emit(Severity::warn, fmt::format("[Zuraziru/Custody] register failed for {}: {}", text::shortID(task.id), refusal));
        return fail(std::move(refusal));
    };
    auto folder = taskDirectory(task.id);
    if (!folder)
        return refused("the task id is not a plain file name");
    // The file the write stopped at, by its place under the tasks' folder.
    std::string file = *folder;
    // Running the steps in a lambda lets KIV_TRY leave only them, so the failure handling below
    // still runs. `file` is set before each write and therefore names the one that failed.
    auto written = [&]() -> Expected<void> {
        KIV_TRY(base::createDirectories(*folder));
        file = inFolder(*folder, promptFile);
        KIV_TRY(writeText(task.prompt, file));
        if (task.conversationContext && !task.conversationContext->empty()) {
            file = inFolder(*folder, contextFile);
            KIV_TRY(writeText(*task.conversationContext, file));
        }
        file = inFolder(*folder, recordFile);
        return writeJSON(taskRecord(task), file);
    }();
    if (written)
        return {};
    // Taken relative to the root's parent, so the shown path keeps the root's own name:
    // /x/tasks/t1/prompt.txt under /x/tasks becomes tasks/t1/prompt.txt.
    const auto shown = std::filesystem::path(file).lexically_relative(std::filesystem::path(m_artifactRoot).parent_path()).string();
    return refused(sqlite::fileWriteRefusal(shown, file, written.error().message));
}

void ZuraziruArtifactCustody::registerNow(const CCTask& task)
{
    if (writeRegistration(task))
        snapshot(task, prePhase);
}

// `success` picks both the file name and the snapshot phase. When the text cannot be written no
// snapshot is taken, but the after-task work still runs with an empty one so that a user build
// gets closed.
std::optional<ZuraziruArtifactCustody::Snapshot> ZuraziruArtifactCustody::completeNow(const CCTask& task, const std::string& text, bool success)
{
    auto folder = taskDirectory(task.id);
    auto written = [&]() -> Expected<void> {
        if (!folder)
            return fail("the task id is not a plain file name");
        // A task finished before its registration ran still leaves its prompt.
        if (!base::fileExists(*folder)) {
            // Only the prompt is made up for here; task.json comes from writeRegistration alone.
            KIV_TRY(base::createDirectories(*folder));
            KIV_TRY(writeText(task.prompt, inFolder(*folder, promptFile)));
        }
        return writeText(text, inFolder(*folder, success ? resultFile : errorFile));
    }();
    if (!written) {
        m_log.emit(Severity::warn,
            fmt::format("[Zuraziru/Custody] completion capture failed for {}: {}", text::shortID(task.id), written.error().message));
        runAfterTask(task, std::nullopt, folder.value_or(""), success);
        return std::nullopt;
    }
    // Must precede the after-task work, which replays from this task's folder and passes the
    // snapshot's directory to the install.
    auto taken = snapshot(task, success ? postCompletePhase : postFailPhase);
    runAfterTask(task, taken, *folder, success);
    return taken;
}

// One clock reading names the directory and fills createdAt, so the two agree. A failure part way
// is logged and returns nothing, and the files already written stay in place.
std::optional<ZuraziruArtifactCustody::Snapshot> ZuraziruArtifactCustody::snapshot(const CCTask& task, std::string_view phase)
{
    auto folder = taskDirectory(task.id);
    if (!folder)
        return std::nullopt;
    Snapshot record;
    record.taskID = task.id;
    record.phase = std::string(phase);
    record.createdAt = std::chrono::system_clock::now();
    record.root = gitsnapshot::resolvedRoot(task.workingDirectory);
    record.directory = fmt::format("{}/{}/{}-{}", *folder, snapshotsFolder, timestampSlug(record.createdAt), phase);

    auto taken = [&]() -> Expected<void> {
        KIV_TRY(base::createDirectories(record.directory));
        std::vector<std::string> changed;
        // Without a repository the snapshot still succeeds: the status file says why, the changed
        // list stays empty and both counts are 0.
        if (!record.root) {
            KIV_TRY(writeText(fmt::format("No git root resolved for working_directory={}\n", task.workingDirectory.value_or("")),
                inFolder(record.directory, statusFile)));
        } else {
            auto head = gitsnapshot::runGit({ "rev-parse", "HEAD" }, *record.root);
            // In a repository without commits HEAD does not resolve, so gitCommit stays unset.
            auto commit = head ? text::trimmedWhitespace(*head) : std::string();
            if (!commit.empty())
                record.gitCommit = commit;
            auto status = gitsnapshot::runGit({ "status", "--porcelain=v1", "-z", "-uall" }, *record.root).value_or("");
            auto readable = status;
            // Only the copy gets line breaks, since parsePorcelainZ needs the NUL separators in
            // `status`.
            std::ranges::replace(readable, '\0', '\n');
            KIV_TRY(writeText(readable, inFolder(record.directory, statusFile)));
            changed = gitsnapshot::parsePorcelainZ(status);
            // Git leaves untracked files out of this diff, so their content is kept only by the
            // copies made below.
            if (auto diff = gitsnapshot::runGit({ "diff", "--binary", "HEAD", "--" }, *record.root))
                KIV_TRY(writeText(*diff, inFolder(record.directory, diffFile)));
        }
        auto copies = gitsnapshot::copyChangedFiles(changed, record.root, inFolder(record.directory, copiesFolder), m_log);
        record.changedFileCount = static_cast<std::int64_t>(changed.size());
        record.copiedFileCount = copies.copied;
        record.skipped = std::move(copies.skipped);
        // Written last, so a snapshot.json in the folder means the steps before it did not fail.
        return writeJSON(record.toJSON(), inFolder(record.directory, snapshotFile));
    }();
    auto id = text::shortID(task.id);
    if (!taken) {
        m_log.emit(Severity::warn, fmt::format("[Zuraziru/Custody] {} snapshot failed for {}: {}", phase, id, taken.error().message));
        return std::nullopt;
    }
    m_log.emit(Severity::info, fmt::format("[Zuraziru/Custody] {} snapshot {} changed={} copied={} dir={}", phase, id, record.changedFileCount,
                                   record.copiedFileCount, record.directory));
    return record;
}

} // namespace kiv::brain
