/*
 * Watches a directory tree through inotify and gives a handler batches of changes once the tree
 * has been quiet for a set time. `Reader` turns kernel events into groups on its own thread.
 * `State` spaces these groups by `latency`, drops ignored paths and collects the rest until the
 * quiet period ends. The reading thread, the scheduled calls and the owner share `State` under one
 * mutex. Runs and quiet periods are numbered, and a callback with an outdated number does nothing.
 * The handler is called with the mutex released.
 */
#include "KivShell/FileWatcher.h"

#include "KivBase/Error.h"
#include "KivBase/InotifyReader.h"
#include "KivBase/ThreadScheduler.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <unordered_map>

namespace kiv::shell {

namespace {

constexpr std::uint32_t itemIsFile = 0x10000;
constexpr std::uint32_t itemIsDir = 0x20000;
// The last three flags are options, not events: watch directories only, do not follow a symbolic
// link, and stop reporting files that have been unlinked.
constexpr std::uint32_t watchedEvents
    = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Longer quiet periods than this are not meant (the loop agent waits half a second).
constexpr double longestDebounceSeconds = 86'400;
// How long a burst of kernel events is gathered after the first one comes.
constexpr std::chrono::milliseconds latency { 300 };

// A rename sets `renamed` on the old path and on the new one, and nothing links the two changes.
std::uint32_t changeFlags(std::uint32_t mask)
{
    std::uint32_t flags = (mask & IN_ISDIR) ? itemIsDir : itemIsFile;
    if (mask & (IN_CLOSE_WRITE | IN_MODIFY))
        flags |= FileChange::modified;
    if (mask & IN_DELETE)
        flags |= FileChange::removed;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO))
        flags |= FileChange::renamed;
    if (mask & IN_CREATE)
        flags |= FileChange::created;
    return flags;
}

// Compares whole path components: with "dist" ignored, "/a/dist/x" matches and "/a/distance/x"
// does not.
bool passesThroughIgnored(const std::string& path, const std::set<std::string>& ignored)
{
    if (ignored.empty())
        return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto component = rest.substr(0, slash);
        if (!component.empty() && ignored.contains(std::string(component)))
            return true;
        // On the last component `slash` is npos, and npos + 1 wraps to 0, so without this break
        // the loop would never advance.
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return false;
}

// inotify reports a write as a creation, modifications and a close; like a
// file-level event stream, one read gives one change per path with the
// flags of all its events.
std::vector<FileChange> mergedByPath(std::vector<FileChange> group)
{
    std::vector<FileChange> merged;
    std::unordered_map<std::string, std::size_t> positions;
    for (auto& change : group) {
        // Records the index the change would get if its path is new; for a known path the old
        // index stays. Events for a, b, a thus give two changes, a with the flags of both its
        // events and then b. The map copies the path before the change is moved from.
        auto [position, added] = positions.try_emplace(change.path, merged.size());
        if (added)
            merged.push_back(std::move(change));
        else
            merged[position->second].flags |= change.flags;
    }
    return merged;
}

// The cap comes before the conversion, so an infinite or huge value cannot overflow the rounding.
// 0.5 seconds gives 500.
Scheduler::Delay debounceDelay(double seconds)
{
    return Scheduler::Delay(std::llround(std::min(seconds, longestDebounceSeconds) * 1000));
}

} // namespace

// Negative values and NaN become no delay. NaN needs its own test, because every ordering
// comparison with it is false.
FileWatcher::Configuration::Configuration(double debounceSeconds, std::set<std::string> ignored, Logger log)
    : debounce(std::isnan(debounceSeconds) || debounceSeconds < 0 ? 0 : debounceSeconds)
    , ignoredDirs(std::move(ignored))
    , logger(std::move(log))
{
}

const std::set<std::string>& FileWatcher::defaultIgnoredDirs()
{
    static const std::set<std::string> names { ".git", "node_modules", ".build", "DerivedData", ".swiftpm", "__pycache__", ".cache", "target", "dist" };
    return names;
}

// Reads the tree's inotify events on a thread of its own and hands each read
// on as one group, in the order the kernel reported them.
class FileWatcher::Reader {
public:
    using Deliver = std::function<void(std::vector<FileChange>)>;

    static Expected<std::unique_ptr<Reader>> create(const std::string& root, const std::set<std::string>& ignored, Deliver deliver)
    {
        auto events = base::InotifyReader::create(root);
        if (!events)
            return std::unexpected(events.error());
        // The constructor is private, which rules out std::make_unique.
        auto reader = std::unique_ptr<Reader>(new Reader(std::move(*events), root, ignored, std::move(deliver)));
        // The null pointer means that what the tree already holds is watched but not reported.
        // Only a failure on the root itself makes creation fail.
        if (!reader->addTree(root, nullptr))
            return std::unexpected(systemError("inotify_add_watch", root));
        // Started last, when the watches and members are in place. The raw pointer holds because
        // the Reader stays at one heap address and destroys `m_events` first.
        reader->m_events->start([self = reader.get()](const base::InotifyEvent& event) { self->take(event); }, [self = reader.get()] { self->deliverGroup(); });
        return reader;
    }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

private:
    Reader(std::unique_ptr<base::InotifyReader> events, std::string root, std::set<std::string> ignored, Deliver deliver)
        : m_root(std::move(root))
        , m_ignored(std::move(ignored))
        , m_deliver(std::move(deliver))
        , m_events(std::move(events))
    {
    }

    // What is already inside a folder that appears while watching is reported
    // too: it may have been made before the folder's watch was in place.
    bool addTree(const std::string& folder, std::vector<FileChange>* found)
    {
        // The watch comes before the listing: an entry made in between then shows up as an event,
        // in the listing or in both, while the other order could miss it. Double reports within a
        // read are merged by path.
        if (!m_events->addWatch(folder, watchedEvents))
            return false;
        std::error_code error;
        std::filesystem::recursive_directory_iterator entries(folder, error), end;
        for (; !error && entries != end; entries.increment(error)) {
            // The status of the link itself is taken, so a link to a directory is neither entered
            // nor watched, which also prevents loops.
            auto status = entries->symlink_status(error);
            if (error)
                break;
            auto path = entries->path().string();
            if (std::filesystem::is_directory(status)) {
                // A folder that is ignored or cannot be watched is not entered, so nothing below
                // it is watched or reported. The walk goes on with its neighbours.
                if (m_ignored.contains(entries->path().filename().string()) || !m_events->addWatch(path, watchedEvents))
                    entries.disable_recursion_pending();
                else if (found)
                    found->push_back({ path, itemIsDir | FileChange::created });
                continue;
            }
            if (found && std::filesystem::is_regular_file(status))
                found->push_back({ path, itemIsFile | FileChange::created | FileChange::modified });
        }
        return true;
    }

    void take(const base::InotifyEvent& event)
    {
        // The kernel has dropped events and cannot say which, so the whole tree is marked for a
        // new scan.
        if (event.mask & IN_Q_OVERFLOW) {
            m_group.push_back({ m_root, FileChange::mustScanSubDirs });
            return;
        }
        std::string name(event.name);
        auto path = std::string(event.folder) + "/" + name;
        m_group.push_back({ path, changeFlags(event.mask) });
        // inotify watches are not recursive, so a folder that is created or moved in needs its own
        // watches. The result is not checked, since the folder may already be gone again.
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && !m_ignored.contains(name))
            addTree(path, &m_group);
    }

    void deliverGroup()
    {
        if (!m_group.empty())
            m_deliver(mergedByPath(std::exchange(m_group, {})));
    }

    std::string m_root;
    std::set<std::string> m_ignored;
    Deliver m_deliver;
    // The read in hand; the reading thread's only.
    std::vector<FileChange> m_group;
    // Last, so its thread ends before what it reads.
    std::unique_ptr<base::InotifyReader> m_events;
};

struct FileWatcher::State : std::enable_shared_from_this<State> {
    State(Configuration given, std::shared_ptr<Scheduler> timing)
        : configuration(std::move(given))
        , scheduler(std::move(timing))
    {
    }

    // Reads only the constant configuration and needs no lock. start() and stop() release the
    // mutex first, so a logger may call isRunning().
    void log(LogLevel level, const std::string& text) const
    {
        if (configuration.logger)
            configuration.logger(level, "FileWatcher: " + text);
    }

    // Like a file-system event stream, the first group after a quiet spell
    // comes at once and later ones are held until `latency` has passed.
    void receiveGroup(std::uint64_t run, std::vector<FileChange> group);
    void releaseHeldGroups(std::uint64_t run);
    // With `mutex` held; the quiet period it replaces is handed back to be
    // dropped once the lock is released.
    void enqueueChanges(std::vector<FileChange> changes, ScheduledCall& replaced);
    void flushChanges(std::uint64_t generation);

    const Configuration configuration;
    const std::shared_ptr<Scheduler> scheduler;
    std::mutex mutex;
    bool isRunning { false };
    std::string root;
    Handler handler;
    std::vector<FileChange> pendingChanges;
    bool overflowed { false };
    // A reader's groups count only while its run is the current one.
    std::uint64_t runGeneration { 0 };
    // Only the latest quiet period may deliver.
    std::uint64_t debounceGeneration { 0 };
    ScheduledCall debounceTask;
    // The time a group last went into the batch, not the time one last came in; held groups do not
    // move it.
    std::optional<Clock::TimePoint> lastArrival;
    std::vector<FileChange> heldGroups;
    bool latencyPending { false };
    ScheduledCall latencyTask;
    std::unique_ptr<Reader> reader;
};

void FileWatcher::State::receiveGroup(std::uint64_t run, std::vector<FileChange> group)
{
    // Declared before the lock so that the replaced quiet period is dropped after the mutex is
    // released.
    ScheduledCall replaced;
    std::lock_guard lock(mutex);
    if (run != runGeneration || !isRunning)
        return;
    auto now = scheduler->now();
    // With a latency of 300 ms, a group at 0 passes at once; one at 100 is held with a call due in
    // 200, one at 250 joins it, and both go on at 300.
    if (!latencyPending && (!lastArrival || now - *lastArrival >= latency)) {
        lastArrival = now;
        enqueueChanges(std::move(group), replaced);
        return;
    }
    // Past the limit the held changes give way to one overflow change for the root. While an
    // overflow change is in front, later groups are dropped, since the new scan covers them.
    if (heldGroups.size() + group.size() > maxPendingChanges)
        heldGroups = { FileChange { root, FileChange::mustScanSubDirs } };
    else if (heldGroups.empty() || !heldGroups.front().isOverflow())
        std::ranges::move(group, std::back_inserter(heldGroups));
    if (latencyPending)
        return;
    latencyPending = true;
    std::weak_ptr<State> weak = weak_from_this();
    // `lastArrival` has a value here: without one, and with no release pending, the group would
    // have passed at once above.
    auto due = std::chrono::duration_cast<Scheduler::Delay>(*lastArrival + latency - now);
    latencyTask = scheduler->schedule(std::max(due, Scheduler::Delay(0)), [weak, run] {
        if (auto alive = weak.lock())
            alive->releaseHeldGroups(run);
    });
}

void FileWatcher::State::releaseHeldGroups(std::uint64_t run)
{
    ScheduledCall replaced;
    std::lock_guard lock(mutex);
    if (run != runGeneration || !isRunning || !latencyPending)
        return;
    latencyPending = false;
    // The release counts as an arrival, so a group that follows within `latency` is held again.
    lastArrival = scheduler->now();
    enqueueChanges(std::exchange(heldGroups, {}), replaced);
}

void FileWatcher::State::enqueueChanges(std::vector<FileChange> changes, ScheduledCall& replaced)
{
    // A group with nothing but ignored paths returns before the quiet period is restarted, so
    // activity in a build folder does not delay the batch.
    std::erase_if(changes, [&](const FileChange& change) { return passesThroughIgnored(change.path, configuration.ignoredDirs); });
    if (changes.empty())
        return;
    // Once the batch is one overflow change for the whole tree, later changes add nothing to it.
    if (!overflowed && pendingChanges.size() + changes.size() > maxPendingChanges) {
        pendingChanges = { FileChange { root, FileChange::mustScanSubDirs } };
        overflowed = true;
    } else if (!overflowed) {
        std::ranges::move(changes, std::back_inserter(pendingChanges));
    }
    // Cancelling alone would not be enough: the earlier call may have fired and be waiting for the
    // mutex. The new number makes it return without delivering.
    auto generation = ++debounceGeneration;
    std::weak_ptr<State> weak = weak_from_this();
    // Each group that counts starts the wait anew: with 0.5 seconds, changes at 0.0 and 0.4 come
    // out together at 0.9.
    replaced = std::exchange(debounceTask, scheduler->schedule(debounceDelay(configuration.debounce), [weak, generation] {
        if (auto alive = weak.lock())
            alive->flushChanges(generation);
    }));
}

void FileWatcher::State::flushChanges(std::uint64_t generation)
{
    std::vector<FileChange> batch;
    Handler deliver;
    {
        std::lock_guard lock(mutex);
        if (generation != debounceGeneration || pendingChanges.empty())
            return;
        // Batch and handler are taken under the lock and used after it, so new changes gather in a
        // fresh batch while the handler runs.
        batch = std::exchange(pendingChanges, {});
        overflowed = false;
        deliver = handler;
    }
    if (deliver)
        deliver(std::move(batch));
}

FileWatcher::FileWatcher(Configuration configuration, std::shared_ptr<Scheduler> scheduler)
    : m_state(std::make_shared<State>(std::move(configuration), scheduler ? std::move(scheduler) : std::make_shared<ThreadScheduler>()))
{
}

FileWatcher::~FileWatcher()
{
    stop();
}

const FileWatcher::Configuration& FileWatcher::configuration() const
{
    return m_state->configuration;
}

bool FileWatcher::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->isRunning;
}

void FileWatcher::start(const std::string& path, Handler handler)
{
    std::unique_lock lock(m_state->mutex);
    // While running, a second call changes nothing; the first path and handler stay.
    if (m_state->isRunning)
        return;
    m_state->handler = std::move(handler);
    auto run = ++m_state->runGeneration;
    std::weak_ptr<State> weak = m_state;
    // The reader's thread may deliver before this method is done, but receiveGroup() waits for the
    // mutex and so sees `root` and `isRunning` already set.
    auto reader = Reader::create(path, m_state->configuration.ignoredDirs, [weak, run](std::vector<FileChange> group) {
        if (auto alive = weak.lock())
            alive->receiveGroup(run, std::move(group));
    });
    if (!reader) {
        lock.unlock();
        m_state->log(LogLevel::error, "failed to create inotify watch for " + path + " (" + reader.error().message + ")");
        return;
    }
    m_state->reader = std::move(*reader);
    m_state->root = path;
    m_state->isRunning = true;
    lock.unlock();
    m_state->log(LogLevel::info, "started watching " + path);
}

void FileWatcher::stop()
{
    // These take over what has to end, so that it ends after the lock is released.
    std::unique_ptr<Reader> reader;
    ScheduledCall quietPeriod;
    ScheduledCall latencyPeriod;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->isRunning)
            return;
        reader = std::move(m_state->reader);
        m_state->isRunning = false;
        // Both numbers move on, so a group or a scheduled call already waiting for the mutex finds
        // itself outdated.
        ++m_state->runGeneration;
        ++m_state->debounceGeneration;
        quietPeriod = std::move(m_state->debounceTask);
        latencyPeriod = std::move(m_state->latencyTask);
        m_state->latencyPending = false;
        m_state->heldGroups.clear();
        m_state->handler = {};
    }
    // Must run unlocked: the reading thread may be inside receiveGroup() waiting for the mutex,
    // and destroying the reader waits for that thread.
    reader.reset();
    quietPeriod.cancel();
    latencyPeriod.cancel();
    m_state->log(LogLevel::info, "stopped");
}

} // namespace kiv::shell
