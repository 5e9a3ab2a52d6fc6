/*
 * Watches a task's folders with inotify and posts a notification with path and full text when a
 * source file gets new content. The Watcher collects paths on its reading thread and posts them to
 * the main queue in batches, one for each read that found some; there State::handleBatch filters
 * them, reads the files and updates the caches. A generation number ties each batch to the watch
 * that produced it, so late batches are dropped. attach has to come before start, because without
 * a main queue no watcher is made. Starting again ends the previous watch first.
 */
#include "KivBrain/CodingAgents/Custody/WorkingDirFileStream.h"

#include "KivBase/Files.h"
#include "KivBase/InotifyReader.h"
#include "KivBrain/BrainFiles.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/inotify.h>

namespace kiv::brain {

namespace {

// Lower case and without the dot, the form hasSourceExtension compares with.
constexpr std::array<std::string_view, 10> sourceExtensions { "swift", "md", "json", "yml", "yaml", "txt", "html", "js", "css", "mjs" };
constexpr std::array<std::string_view, 5> ignoredPathParts { ".build", ".git", "node_modules", "Pods", "__pycache__" };
// IN_CLOSE_WRITE reports a finished write, IN_MOVED_TO a file saved under another name and renamed
// into place. IN_CREATE matters for new folders only. The last three are watch options: refuse
// anything but a folder, don't follow a link, and send no more events for entries already
// unlinked.
constexpr std::uint32_t folderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::string_view traceTag = "FSStream";

bool isIgnoredPart(std::string_view part)
{
    return std::ranges::find(ignoredPathParts, part) != ignoredPathParts.end();
}

bool hasIgnoredPart(std::string_view path)
{
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (isIgnoredPart(part))
            return true;
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// "README.MD" matches as "md". A name like ".json" has no extension by the library's rule, and
// "notes." has only the dot, so both are turned down.
bool hasSourceExtension(const std::string& path)
{
    auto extension = std::filesystem::path(path).extension().string();
    if (extension.size() < 2)
        return false;
    auto lower = text::asciiLowercased(std::string_view(extension).substr(1));
    return std::ranges::find(sourceExtensions, lower) != sourceExtensions.end();
}

// Gives the absolute path with links followed, or nothing when the path doesn't exist. Prefix
// tests between paths are meaningful only after both went through this.
std::optional<std::string> resolved(const std::string& path)
{
    std::array<char, PATH_MAX> buffer {};
    if (::realpath(path.c_str(), buffer.data()) == nullptr)
        return std::nullopt;
    return std::string(buffer.data());
}

bool isSameOrBelow(const std::string& path, const std::string& root)
{
    // The slash test keeps siblings apart: "/w/app2" starts with "/w/app" but isn't below it.
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// The coding agent's own rule: a folder at or below one of its allowed roots.
bool insideAllowedRoot(const std::string& folder, const std::string& home)
{
    auto resolvedHome = resolved(home);
    // The file system root and the home folder itself are refused even when an allowed root would
    // cover them. The folder has to be resolved already, as it is compared with resolved paths.
    if (folder == "/" || (resolvedHome && folder == *resolvedHome))
        return false;
    return std::ranges::any_of(allowedHarnessRoots(home), [&folder](const std::string& root) {
        auto resolvedRoot = resolved(root);
        return resolvedRoot && isSameOrBelow(folder, *resolvedRoot);
    });
}

std::size_t pieceCount(std::string_view text)
{
    // Counts the pieces between newlines, so empty text gives 1 and "a\nb\n" gives 3.
    return static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
}

std::string relativePath(const std::string& path, const std::vector<std::string>& roots)
{
    // The longest matching root wins: with "/w" and "/w/drafts", the file "/w/drafts/a/b.md"
    // becomes "a/b.md". A path below no root falls back to its bare file name.
    const std::string* chosen = nullptr;
    for (const auto& root : roots) {
        if (isSameOrBelow(path, root) && (!chosen || root.size() > chosen->size()))
            chosen = &root;
    }
    if (chosen && path.size() > chosen->size())
        return path.substr(chosen->size() + 1);
    return std::filesystem::path(path).filename().string();
}

} // namespace

// Reads the folders' events on a thread of its own and hands each read's
// file paths on; it keeps a watch on every folder below the roots, adding
// new folders as they appear, up to `maxWatches`.
class WorkingDirFileStream::Watcher {
public:
    using Deliver = std::function<void(std::vector<std::string>)>;

    // Returns null only when inotify itself can't be set up; a root that can't be watched is
    // passed over. The trees are added before the reading starts and without a list, so files
    // already there are not announced.
    static std::unique_ptr<Watcher> create(const std::vector<std::string>& roots, BrainLog& log, Deliver deliver)
    {
        auto events = base::InotifyReader::create("the task's folders");
        if (!events)
            return nullptr;
        auto watcher = std::unique_ptr<Watcher>(new Watcher(std::move(*events), log, std::move(deliver)));
        for (const auto& root : roots)
            watcher->addTree(root, nullptr);
        // The raw pointer holds because the reader belongs to the watcher and its thread ends with
        // it.
        watcher->m_events->start([self = watcher.get()](const base::InotifyEvent& event) { self->take(event); }, [self = watcher.get()] { self->deliverPaths(); });
        return watcher;
    }

    // The callbacks keep this object's address, so it must stay where it was created.
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    Watcher(std::unique_ptr<base::InotifyReader> events, BrainLog& log, Deliver deliver)
        : m_log(log)
        , m_deliver(std::move(deliver))
        , m_events(std::move(events))
    {
    }

    // Files found in a folder that appears while watching are handed on as
    // well: they may have been written before its watch was in place.
    void addTree(const std::string& folder, std::vector<std::string>* found)
    {
        // Checked for every folder, but warned about once per watcher, as a large tree would
        // otherwise repeat the message for each folder left out.
        if (m_events->watchCount() >= maxWatches) {
            if (!m_limitWarned)
                m_log.emit(Severity::warn, fmt::format("[FSStream] watch limit of {} folders reached; {} and the folders below it are not watched", maxWatches, folder));
            m_limitWarned = true;
            return;
        }
        // The watch goes in before the folder is listed, so a file written in between shows up in
        // the listing, in an event or in both. A double is harmless, since unchanged content is
        // dropped later.
        if (!m_events->addWatch(folder, folderEvents))
            return;
        std::error_code error;
        for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error)) {
            // Taken from the entry itself, so links to folders are not entered and can't lead the
            // recursion in circles.
            auto status = entries->symlink_status(error);
            if (error)
                break;
            auto child = entries->path().string();
            if (std::filesystem::is_directory(status) && !isIgnoredPart(entries->path().filename().string()))
                addTree(child, found);
            else if (found && std::filesystem::is_regular_file(status))
                found->push_back(child);
        }
    }

    void take(const base::InotifyEvent& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Nothing is rescanned: the next write of each file is announced as usual.
            if (!m_overflowWarned)
                m_log.emit(Severity::warn, "[FSStream] event queue overflowed; writes in the meantime are not announced");
            m_overflowWarned = true;
            return;
        }
        std::string name(event.name);
        auto path = std::string(event.folder) + "/" + name;
        if (event.mask & IN_ISDIR) {
            // A folder moved in may already hold a whole tree, so it is treated like a new one,
            // and the files found join the current batch.
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !isIgnoredPart(name))
                addTree(path, &m_paths);
            return;
        }
        // A file's IN_CREATE is ignored, because its content is complete only at the close.
        if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
            m_paths.push_back(std::move(path));
    }

    void deliverPaths()
    {
        // The exchange leaves an empty list for the next read, so no path is handed on twice.
        if (!m_paths.empty())
            m_deliver(std::exchange(m_paths, {}));
    }

    BrainLog& m_log;
    Deliver m_deliver;
    bool m_limitWarned { false };
    bool m_overflowWarned { false };
    // The read in hand; the reading thread's only.
    std::vector<std::string> m_paths;
    // Last, so its thread ends before what it reads.
    std::unique_ptr<base::InotifyReader> m_events;
};

// Owned by the stream through a shared pointer; queued batches hold only weak ones, so they can
// outlive the stream.
struct WorkingDirFileStream::State {
    explicit State(Options given)
        : options(std::move(given))
    {
    }

    Options options;
    // Guards mainQueue and clock only; the fields from the watcher on rely on the main thread
    // instead.
    std::mutex attachMutex;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<const Clock> clock;

    // Main thread only.
    std::unique_ptr<Watcher> watcher;
    std::vector<std::string> roots;
    // The text last announced for each full path, used to drop unchanged writes and to count the
    // change in lines.
    std::map<std::string, std::string> contentCache;
    std::map<std::string, Clock::TimePoint> lastEmitAt;
    std::optional<std::string> taskID;
    // Raised by start and by stop. A batch carries the number of its watch and is ignored once the
    // two differ.
    std::uint64_t generation { 0 };

    void handleBatch(std::uint64_t batchGeneration, const std::vector<std::string>& paths);
    std::optional<std::string> newContent(const std::string& path, Clock::TimePoint now) const;
    void trace(const std::string& message) const { options.trace.append(traceTag, message); }
};

// Returns the text to announce, or nothing. Name and time are tested before the disk is touched,
// and the caches are left for handleBatch to update.
std::optional<std::string> WorkingDirFileStream::State::newContent(const std::string& path, Clock::TimePoint now) const
{
    if (hasIgnoredPart(path) || !hasSourceExtension(path))
        return std::nullopt;
    // Writes within the quiet time are dropped, not postponed; a write after it brings the text as
    // it is by then.
    if (auto last = lastEmitAt.find(path); last != lastEmitAt.end() && now - last->second < quietTime)
        return std::nullopt;
    // The file is read now, not when the event came, so several quick writes yield the newest
    // text.
    auto content = base::readRegularFileNoFollow(path, maxFileBytes);
    if (!content || !text::isValidUtf8(*content))
        return std::nullopt;
    if (auto cached = contentCache.find(path); cached != contentCache.end() && cached->second == *content)
        return std::nullopt;
    return content;
}

void WorkingDirFileStream::State::handleBatch(std::uint64_t batchGeneration, const std::vector<std::string>& paths)
{
    // A batch read before a stop or a later start belongs to no watch.
    if (batchGeneration != generation || roots.empty() || !taskID)
        return;
    std::shared_ptr<const Clock> timing;
    {
        // Held only for the copy, so attach isn't blocked while files are read and notices posted.
        std::lock_guard lock(attachMutex);
        timing = clock;
    }
    // One instant serves the whole batch, so a path listed twice has zero time since its first
    // announcement.
    auto now = timing->now();
    for (const auto& path : paths) {
        auto content = newContent(path, now);
        if (!content)
            continue;
        auto relative = relativePath(path, roots);
        auto cached = contentCache.find(path);
        // Has to be worked out before the cache is overwritten below. A file not yet announced
        // counts as empty text, one piece, so "a\nb\n" with three pieces gives a change of 2; if
        // it then shrinks to "a\n", the change is -1.
        auto before = pieceCount(cached == contentCache.end() ? std::string_view() : std::string_view(cached->second));
        auto change = static_cast<long long>(pieceCount(*content)) - static_cast<long long>(before);
        auto length = text::characterCount(*content);
        contentCache[path] = *content;
        lastEmitAt[path] = now;
        options.notifications.post(std::string(fileWroteNotification), { { "path", relative }, { "content", *content } });
        trace(fmt::format("{} emitted {} (+{} lines, content={}b)", text::shortID(*taskID), relative, change, length));
    }
}

WorkingDirFileStream::WorkingDirFileStream(Options options)
    : m_state(std::make_shared<State>(std::move(options)))
{
}

WorkingDirFileStream::~WorkingDirFileStream()
{
    // Ends the reading thread first. Batches still in the queue find the state gone and do
    // nothing.
    m_state->watcher.reset();
}

// A running watch keeps the queue it was started with, while the clock is looked up anew for each
// batch.
void WorkingDirFileStream::attach(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<const Clock> clock)
{
    std::lock_guard lock(m_state->attachMutex);
    m_state->mainQueue = std::move(mainQueue);
    m_state->clock = std::move(clock);
}

void WorkingDirFileStream::start(const std::string& workingDirectory, const std::string& taskID)
{
    auto& state = *m_state;
    // Comes before the checks, so a start that fails leaves nothing watched rather than the
    // previous task's folders.
    if (state.watcher || state.taskID)
        stop();
    auto& log = state.options.log;
    // Events carry paths built from this root, so the resolved form is what relativePath can match
    // later.
    auto root = resolved(workingDirectory);
    if (!root || !isFolder(*root)) {
        log.emit(Severity::warn, "[FSStream] working directory does not exist: " + root.value_or(workingDirectory));
        return;
    }
    if (!insideAllowedRoot(*root, state.options.homeDirectory)) {
        log.emit(Severity::warn, "[FSStream] working directory is outside the coding agent's allowed roots, not watched: " + *root);
        return;
    }
    std::vector<std::string> roots { *root };
    // The drafts folder is an extra: when it is missing or the same as the working folder it is
    // left out, and the watch still starts.
    if (state.options.moduleDraftsRoot) {
        auto drafts = resolved(*state.options.moduleDraftsRoot);
        if (drafts && *drafts != *root && isFolder(*drafts))
            roots.push_back(*drafts);
    }
    std::shared_ptr<MainQueue> mainQueue;
    {
        std::lock_guard lock(state.attachMutex);
        mainQueue = state.mainQueue;
    }
    // Raised before the watcher exists, so that even its first batch carries the new number.
    auto generation = ++state.generation;
    std::unique_ptr<Watcher> watcher;
    if (mainQueue) {
        std::weak_ptr<State> weak = m_state;
        // Runs on the reading thread and so does no more than post. A shared pointer here would
        // form a cycle, as the state owns the watcher and the watcher owns this callback.
        watcher = Watcher::create(roots, log, [weak, generation, mainQueue](std::vector<std::string> paths) {
            mainQueue->post([weak, generation, paths = std::move(paths)] {
                if (auto alive = weak.lock())
                    alive->handleBatch(generation, paths);
            });
        });
    }
    if (!watcher) {
        log.emit(Severity::warn, "[FSStream] inotify watch could not be created for " + *root);
        return;
    }
    // Set after the reading has begun, yet in time: batches are handled on the main thread, where
    // this function has to run too.
    state.watcher = std::move(watcher);
    state.roots = roots;
    state.taskID = taskID;
    // With empty caches, the first write of each file under the new task is announced even if the
    // text is the same as before.
    state.contentCache.clear();
    state.lastEmitAt.clear();
    log.emit(Severity::info, fmt::format("[FSStream] started task={} dirs={}", text::shortID(taskID), fmt::join(roots, ", ")));
    state.trace(fmt::format("{} STARTED {}", text::shortID(taskID), fmt::join(roots, " + ")));
}

void WorkingDirFileStream::stop()
{
    auto& state = *m_state;
    // The reading thread ends before the number is raised, so no batch of this watch can be posted
    // afterwards; those already queued fail the generation test.
    state.watcher.reset();
    ++state.generation;
    // Taken out here so that the messages below can still name the task. Without one, stop only
    // clears and logs nothing, which makes repeated calls harmless.
    auto taskID = std::exchange(state.taskID, std::nullopt);
    state.roots.clear();
    state.contentCache.clear();
    state.lastEmitAt.clear();
    if (!taskID)
        return;
    state.options.log.emit(Severity::info, fmt::format("[FSStream] stopped task={}", text::shortID(*taskID)));
    state.trace(fmt::format("{} STOPPED", text::shortID(*taskID)));
}

} // namespace kiv::brain
