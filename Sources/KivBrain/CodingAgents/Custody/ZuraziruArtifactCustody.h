#pragma once

#include "KivBrain/CodingAgents/Custody/GitSnapshot.h"
#include "KivBrain/CodingAgents/Queue/HarnessEffects.h"

#include "KivBase/Channel.h"
#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::brain {

class BrainLog;
class CustodyAfterTask;
class ZuraziruAppAutoOpener;

// Keeps a folder per coding task: the prompt, a small record, the result or
// error, and git snapshots of its repository before and after the run. The
// queue's calls return at once; the work runs in order on a thread of the
// custody's own, so a task's completion always follows its registration.
// The folders are the only state and outlive the program. Once attached, a
// finished task's files are replayed to the forging view, the drafts it
// built installed and the app it made opened, on that same thread.
class ZuraziruArtifactCustody final : public HarnessEffects {
public:
    static constexpr std::string_view prePhase = "pre";
    static constexpr std::string_view postCompletePhase = "post-complete";
    static constexpr std::string_view postFailPhase = "post-fail";
    // Inside a task's folder: its snapshots, and in each snapshot the copies
    // of the files the task changed.
    static constexpr std::string_view snapshotsFolder = "snapshots";
    static constexpr std::string_view copiesFolder = "changed-files";

    struct Snapshot {
        std::string taskID;
        std::string phase;
        std::chrono::system_clock::time_point createdAt;
        std::optional<std::string> root;
        std::string directory;
        std::int64_t changedFileCount { 0 };
        std::int64_t copiedFileCount { 0 };
        std::optional<std::string> gitCommit;
        std::vector<gitsnapshot::SkippedFile> skipped;

        // Keys sorted; "root" and "gitCommit" only when known, "skipped" only
        // when a file was left out.
        nlohmann::json toJSON() const;
    };

    ZuraziruArtifactCustody(std::string artifactRoot, BrainLog& log);
    // Finishes the work already handed in, then ends the thread.
    ~ZuraziruArtifactCustody() override;
    ZuraziruArtifactCustody(const ZuraziruArtifactCustody&) = delete;
    ZuraziruArtifactCustody& operator=(const ZuraziruArtifactCustody&) = delete;

    // What runs after a task ended; until attached, nothing does.
    struct AfterTask {
        std::shared_ptr<const CustodyAfterTask> forge;
        std::shared_ptr<const ZuraziruAppAutoOpener> opener;
    };
    void attach(AfterTask afterTask);

    // HarnessEffects: each queues the work and returns. The open comes after
    // the task's completion, so the app it built is installed by then.
    // Writes the task's prompt and record now, and queues its first snapshot.
    Expected<void> registerTask(const CCTask& task) override;
    void completeTask(const CCTask& task, const std::string& result, bool success) override;
    void openAppIfDetected(const CCTask& task, const std::string& result) override;
    // Runs `work` on the custody's thread after everything queued so far:
    // what changes the repository waits until the snapshots have seen it.
    void afterQueuedWork(std::function<void()> work);

    // The same work, done on the calling thread.
    void registerNow(const CCTask& task);
    // The task's folder, prompt and record, or why they were not written,
    // naming the file, its cause and the fix.
    Expected<void> writeRegistration(const CCTask& task);
    std::optional<Snapshot> completeNow(const CCTask& task, const std::string& text, bool success);
    std::optional<Snapshot> snapshot(const CCTask& task, std::string_view phase);

    // Computes only; nothing is created. An id that is not one plain file
    // name has no folder.
    std::optional<std::string> taskDirectory(std::string_view taskID) const;
    const std::string& artifactRoot() const { return m_artifactRoot; }

    // "yyyyMMdd-HHmmss-SSS" in UTC.
    static std::string timestampSlug(std::chrono::system_clock::time_point moment);

    // Cuts a replay under way short, finishes the rest of the work handed in
    // so far and takes no more; later calls do nothing.
    void stop();

private:
    AfterTask afterTask() const;
    void runAfterTask(const CCTask& task, const std::optional<Snapshot>& snapshot, const std::string& folder, bool success);

    const std::string m_artifactRoot;
    BrainLog& m_log;
    mutable std::mutex m_afterTaskMutex;
    AfterTask m_afterTask;
    std::stop_source m_stop;
    Channel<std::function<void()>> m_jobs;
    // Last, so it ends before the channel it reads.
    std::jthread m_thread;
};

} // namespace kiv::brain
