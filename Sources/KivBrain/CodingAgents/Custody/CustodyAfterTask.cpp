/*
 * Handles what follows a coding-agent task, working from the snapshots custody took of its files.
 * One path replays the copied text files of the newest post-complete snapshot as file-written
 * notices, spaced by a pause that a stop request can end. The other looks for drafts with a fresh
 * manifest, compares their pre and post copies to see whether the task changed them, and installs
 * those it did. Both report through postOnMain and the log, and need the post snapshot to be in
 * place before they run.
 */
#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBrain/CodingAgents/Custody/CustodyAfterTask.h"

#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivBrain/BrainFiles.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Custody/ZuraziruArtifactCustody.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

namespace kiv::brain {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view draftsFolder = "drafts";
constexpr std::string_view manifestFile = "manifest.json";
constexpr std::string_view postCompleteSuffix = "-post-complete";
constexpr std::string_view preSuffix = "-pre";

// The visible entries of a folder by name; empty when it cannot be listed.
std::vector<std::string> listedNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The overloads with an error code keep a missing or unreadable folder from throwing; a
    // failure midway ends the walk, and the names read so far are returned.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (!isHidden(entry->path()))
            names.push_back(entry->path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// The newest snapshot folder of a phase: the names start with a timestamp
// slug, so they sort in time order.
std::optional<fs::path> newestSnapshot(const std::string& taskFolder, std::string_view suffix)
{
    auto names = listedNames(fs::path(taskFolder) / ZuraziruArtifactCustody::snapshotsFolder);
    // Walks the sorted names backwards, so the first hit is the latest: among "a-pre",
    // "b-post-complete" and "c-pre", the pre suffix gives "c-pre".
    auto newest = std::ranges::find_if(names.rbegin(), names.rend(), [suffix](const std::string& name) { return name.ends_with(suffix); });
    if (newest == names.rend())
        return std::nullopt;
    return fs::path(taskFolder) / ZuraziruArtifactCustody::snapshotsFolder / *newest;
}

// Every entry below `folder` that is not a folder, hidden ones and
// everything under hidden folders left out, by relative path.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        if (isHidden(walk->path())) {
            // Skipping the entry alone would still let the walk go down into a hidden folder.
            walk.disable_recursion_pending();
            continue;
        }
        std::error_code statusError;
        // The status is that of the link itself, so a link to a folder is listed as an entry; the
        // iterator does not enter it, as it follows no links by default.
        if (!fs::is_directory(walk->symlink_status(statusError)) && !statusError)
            files.push_back(walk->path().lexically_relative(folder).generic_string());
    }
    std::ranges::sort(files);
    return files;
}

bool isUnreplayedExtension(const fs::path& path)
{
    auto extension = path.extension().string();
    // A name without an extension is not held back by this test. Otherwise the dot is dropped and
    // the case lowered, so "A.PNG" is looked up as "png".
    if (extension.empty())
        return false;
    auto lowered = text::lowercased(std::string_view(extension).substr(1));
    return std::ranges::find(CustodyAfterTask::unreplayedExtensions, lowered) != CustodyAfterTask::unreplayedExtensions.end();
}

std::optional<std::chrono::system_clock::time_point> modifiedAtOfRegularFile(const fs::path& path)
{
    struct stat info {};
    // A link is not followed here, so a manifest that is a link has no time and its draft is
    // passed over.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

// Both links to the same target, or both regular files with the same bytes.
bool sameEntry(const fs::path& first, const fs::path& second)
{
    std::error_code error;
    auto firstStatus = fs::symlink_status(first, error);
    auto secondStatus = fs::symlink_status(second, error);
    if (error || firstStatus.type() != secondStatus.type())
        return false;
    if (fs::is_symlink(firstStatus))
        return fs::read_symlink(first, error) == fs::read_symlink(second, error) && !error;
    if (!fs::is_regular_file(firstStatus))
        return false;
    auto firstBytes = base::readFile(first.string());
    auto secondBytes = base::readFile(second.string());
    // A side that cannot be read counts as different, so changedByTask then reports a change.
    return firstBytes && secondBytes && *firstBytes == *secondBytes;
}

// Whether the task changed something of one draft: a copy in the post
// snapshot that the pre snapshot lacks or holds otherwise.
bool changedByTask(const fs::path& postCopies, const std::optional<fs::path>& preCopies)
{
    // Only the post side is walked: a draft without post copies gives false, and a file that was
    // merely removed does not count. Without a pre snapshot, any copy found counts as a change.
    return std::ranges::any_of(filesBelow(postCopies), [&](const std::string& relative) {
        return !preCopies || !sameEntry(postCopies / relative, *preCopies / relative);
    });
}

} // namespace

CustodyAfterTask::CustodyAfterTask(Services services)
    : m_services(std::move(services))
{
}

bool CustodyAfterTask::isUserBuild(std::string_view callerAgentID)
{
    return std::ranges::find(foregroundBuildCallers, callerAgentID) != foregroundBuildCallers.end();
}

bool CustodyAfterTask::pause(std::stop_token stop) const
{
    if (!m_services.scheduler)
        return !stop.stop_requested();
    // Shared with the scheduled callback, so that the mutex and the flag live as long as either
    // side uses them.
    struct Wake {
        std::mutex mutex;
        std::condition_variable_any due;
        bool elapsed { false };
    };
    auto wake = std::make_shared<Wake>();
    auto call = m_services.scheduler->schedule(replayPause, [wake] {
        {
            std::lock_guard lock(wake->mutex);
            wake->elapsed = true;
        }
        wake->due.notify_all();
    });
    // Released before the call is cancelled: a running call needs the lock.
    std::unique_lock lock(wake->mutex);
    // The flag covers a callback that ran before the wait began, when its notification reached
    // nobody. The result is the flag's value, so true can come back even though a stop was
    // requested meanwhile.
    return wake->due.wait(lock, stop, [&wake] { return wake->elapsed; });
}

// True means the walk reached its end, even if no file qualified. False means there was no
// snapshot or a stop came; notices already posted then stand.
bool CustodyAfterTask::postForgeFileWrotesFromSnapshot(const std::string& taskFolder, const std::string& taskID, std::stop_token stop) const
{
    auto snapshot = newestSnapshot(taskFolder, postCompleteSuffix);
    if (!snapshot)
        return false;
    auto copies = *snapshot / ZuraziruArtifactCustody::copiesFolder;
    int posted = 0;
    for (const auto& relative : filesBelow(copies)) {
        auto path = copies / relative;
        std::error_code error;
        auto status = fs::symlink_status(path, error);
        // Decided without reading the content, so large or unwanted files cost little; a file of
        // exactly the limit passes.
        if (error || !fs::is_regular_file(status) || fs::file_size(path, error) > replayByteLimit || error || isUnreplayedExtension(path))
            continue;
        // Opened without following a link: a link among the copies points
        // wherever the agent chose.
        auto content = base::readRegularFileNoFollow(path.string(), replayByteLimit);
        if (!content || !text::isValidUtf8(*content))
            continue;
        // The pause falls between notices and skipped files add none: three posted files make two
        // pauses.
        if (posted > 0 && !pause(stop))
            return false;
        // Needed besides the pause, which is not run before the first notice and can return true
        // as a stop arrives.
        if (stop.stop_requested())
            return false;
        m_services.postOnMain(notify::forge::kFileWrote, { { "path", relative }, { "content", std::move(*content) } });
        ++posted;
    }
    if (posted > 0) {
        m_services.log.emit(Severity::info,
            fmt::format("[Zuraziru/Custody] bridged {} file(s) into forging overlay for {}", posted, text::shortID(taskID)));
    }
    return true;
}

void CustodyAfterTask::autoInstallFreshDrafts(const std::string& rootPath, const std::string& taskFolder, const std::string& postSnapshot,
    const std::string& taskID) const
{
    if (!m_services.install.available())
        return;
    auto drafts = fs::path(rootPath) / draftsFolder;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(drafts, error)))
        return;
    auto cutoff = m_services.now() - freshnessWindow;
    auto pre = newestSnapshot(taskFolder, preSuffix);
    auto preCopies = pre ? std::optional(*pre / ZuraziruArtifactCustody::copiesFolder / draftsFolder) : std::nullopt;
    auto postCopies = fs::path(postSnapshot) / ZuraziruArtifactCustody::copiesFolder / draftsFolder;
    for (const auto& name : listedNames(drafts)) {
        auto folder = drafts / name;
        if (!fs::is_directory(fs::symlink_status(folder, error)) || error)
            continue;
        // Only the manifest's time decides freshness, and a time exactly at the cutoff still
        // counts. Edits to other files of the draft do not make it fresh.
        auto changedAt = modifiedAtOfRegularFile(folder / manifestFile);
        if (!changedAt || *changedAt < cutoff)
            continue;
        // A fresh manifest alone does not show who changed it; the comparison of the snapshots
        // ties the change to the task.
        if (!changedByTask(postCopies / name, preCopies ? std::optional(*preCopies / name) : std::nullopt))
            continue;
        installDraft(folder.string(), taskID);
    }
}

void CustodyAfterTask::installDraft(const std::string& draftFolder, const std::string& taskID) const
{
    auto manifest = (fs::path(draftFolder) / manifestFile).string();
    auto name = fs::path(draftFolder).filename().string();
    m_services.postOnMain(notify::forge::kCompiling, { { "manifest", manifest } });
    // Gives the app id that the later notices and installApp need. On failure only the warning
    // follows, without an installing or completed notice from here, and autoInstallFreshDrafts
    // goes on to the next draft.
    auto installed = m_services.install.installModule(manifest);
    if (!installed) {
        m_services.log.emit(Severity::warn, fmt::format("[Zuraziru/Custody] auto-install failed for {}: {}", name, installed.error().message));
        return;
    }
    const auto& appID = *installed;
    m_services.log.emit(Severity::info,
        fmt::format("[Zuraziru/Custody] auto-installed draft id={} from {} (task={})", appID, name, text::shortID(taskID)));
    m_services.postOnMain(notify::forge::kInstalling, { { "targetAppID", appID } });
    m_services.install.installApp(appID);
    m_services.postOnMain(notify::forge::kCompleted, { { "targetAppID", appID } });
}

void CustodyAfterTask::closeForgeStormIfUserBuild(const CCTask& task) const
{
    m_services.postOnMain(notify::forge::kCompleted, { { "caller", task.callerAgentID }, { "taskID", task.id } });
}

} // namespace kiv::brain
