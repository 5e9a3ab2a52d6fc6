// The file watcher on real inotify events, with the quiet periods timed by a
// scheduler the tests move by hand: what is ignored, how bursts are batched,
// the overflow of a large burst, folders made after the start, the logs.

#include "Collected.h"
#include "Eventually.h"
#include "KivShell/FileWatcher.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sys/ioctl.h>

namespace kiv::shell {
namespace {

using namespace std::chrono_literals;
using Batches = test::Collected<std::vector<FileChange>>;

// Time moves only when the test says so; each quiet period it is asked for
// is counted, so a test knows a change has reached the watcher. While
// arrivals are held, the watcher's reading thread waits as it asks the time
// for a group it read, and what comes meanwhile stays in the kernel's queue.
class CountingScheduler final : public Scheduler {
public:
    TimePoint now() const override
    {
        std::unique_lock lock(m_gateMutex);
        m_gateOpened.wait(lock, [this] { return !m_held; });
        return m_manual.now();
    }
    void holdArrivals()
    {
        std::lock_guard lock(m_gateMutex);
        m_held = true;
    }
    void releaseArrivals()
    {
        {
            std::lock_guard lock(m_gateMutex);
            m_held = false;
        }
        m_gateOpened.notify_all();
    }
    ScheduledCall schedule(Delay delay, Task task) override
    {
        auto call = m_manual.schedule(delay, std::move(task));
        m_requests.add(delay);
        return call;
    }
    bool waitForRequests(std::size_t count)
    {
        return m_requests.waitUntil([count](const auto& requests) { return requests.size() >= count; });
    }
    std::size_t requests() const { return m_requests.items().size(); }
    void advance(Delay step) { m_manual.advance(step); }

private:
    ManualScheduler m_manual;
    test::Collected<Delay> m_requests;
    mutable std::mutex m_gateMutex;
    mutable std::condition_variable m_gateOpened;
    bool m_held { false };
};

void writeFile(const std::string& path, const std::string& text = "x")
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// A rename into the tree is one inotify event, so one quiet period.
void moveIn(const std::string& staging, const std::string& target)
{
    writeFile(staging);
    std::filesystem::rename(staging, target);
}

std::vector<std::string> pathsOf(const std::vector<FileChange>& changes)
{
    std::vector<std::string> paths;
    for (const auto& change : changes)
        paths.push_back(change.path);
    return paths;
}

template <typename Visit>
void forEachInotifyDescriptor(Visit visit)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify")
            visit(entry.path().filename().string());
    }
}

// The inotify watches this process holds, over all its inotify descriptors.
std::size_t watchedFolderCount()
{
    std::size_t watches = 0;
    forEachInotifyDescriptor([&](const std::string& descriptor) {
        std::ifstream info("/proc/self/fdinfo/" + descriptor);
        for (std::string line; std::getline(info, line);)
            watches += line.starts_with("inotify wd:") ? 1 : 0;
    });
    return watches;
}

std::set<std::string> inotifyDescriptors()
{
    std::set<std::string> descriptors;
    forEachInotifyDescriptor([&](const std::string& descriptor) { descriptors.insert(descriptor); });
    return descriptors;
}

// The bytes of events the kernel holds for these inotify descriptors that no
// reader has taken yet.
std::size_t unreadEventBytes(const std::set<std::string>& descriptors)
{
    std::size_t bytes = 0;
    for (const auto& descriptor : descriptors) {
        int unread = 0;
        if (::ioctl(std::stoi(descriptor), FIONREAD, &unread) == 0)
            bytes += static_cast<std::size_t>(unread);
    }
    return bytes;
}

struct Fixture {
    explicit Fixture(double debounce = 0.5, FileWatcher::Logger logger = {})
        : scheduler(std::make_shared<CountingScheduler>())
        , watcher(FileWatcher::Configuration(debounce, FileWatcher::defaultIgnoredDirs(), std::move(logger)), scheduler)
    {
        for (auto folder : { "p/src", "p/Target", "p/node_modules/x", "p/.git", "staging" })
            std::filesystem::create_directories(home.file(folder));
    }
    void start()
    {
        watcher.start(root(), [this](std::vector<FileChange> changes) { batches.add(std::move(changes)); });
    }
    std::string root() const { return home.file("p"); }
    // Runs each quiet period as soon as the watcher asks for one, until the
    // changes handed over so far, in order, satisfy `enough`.
    std::vector<FileChange> runQuietPeriodsUntil(const std::function<bool(const std::vector<FileChange>&)>& enough)
    {
        std::vector<FileChange> all;
        for (std::size_t asked = 1;; ++asked) {
            all.clear();
            for (const auto& batch : batches.items())
                all.insert(all.end(), batch.begin(), batch.end());
            if (enough(all) || !scheduler->waitForRequests(asked))
                return all;
            scheduler->advance(std::chrono::seconds(1));
        }
    }
    std::string staged(const std::string& name) const { return home.file("staging/" + name); }

    kiv::test::TempDir home;
    std::shared_ptr<CountingScheduler> scheduler;
    FileWatcher watcher;
    Batches batches;
};

TEST(FileWatcherTest, FlagTestsAndTheDebounceClamp)
{
    struct Case {
        std::uint32_t flags;
        bool modified, removed, renamed;
    };
    for (auto [flags, modified, removed, renamed] : { Case { 0x1100, true, false, false }, Case { 0x200, false, true, false }, Case { 0x800, false, false, true },
             Case { 0x1a00, true, true, true }, Case { 0x100, false, false, false } }) {
        FileChange change { "/p/a.c", flags };
        EXPECT_EQ(change.isModified(), modified) << flags;
        EXPECT_EQ(change.isRemoved(), removed) << flags;
        EXPECT_EQ(change.isRenamed(), renamed) << flags;
    }
    for (auto [given, stored] : { std::pair { -2.0, 0.0 }, std::pair { std::nan(""), 0.0 }, std::pair { 0.5, 0.5 } })
        EXPECT_EQ(FileWatcher::Configuration(given, {}).debounce, stored) << given;
}

TEST(FileWatcherTest, IgnoredFoldersAndNamesNeverStartAQuietPeriodAndOthersPass)
{
    Fixture fixture;
    fixture.start();
    // The tree's root, src and Target; not node_modules, its child or .git.
    EXPECT_EQ(watchedFolderCount(), 3u);
    moveIn(fixture.staged("1"), fixture.root() + "/node_modules/x/index.js");
    moveIn(fixture.staged("2"), fixture.root() + "/.git/HEAD");
    moveIn(fixture.staged("3"), fixture.root() + "/dist");
    moveIn(fixture.staged("4"), fixture.root() + "/Target/t.c");
    moveIn(fixture.staged("5"), fixture.root() + "/src/main.c");
    auto main = fixture.root() + "/src/main.c";
    auto changes = fixture.runQuietPeriodsUntil([&](const std::vector<FileChange>& got) { return std::ranges::count(pathsOf(got), main) > 0; });
    EXPECT_EQ(pathsOf(changes), (std::vector<std::string> { fixture.root() + "/Target/t.c", main }));
    for (const auto& change : changes)
        EXPECT_TRUE(change.isRenamed() && !change.isModified()) << change.flags;
}

TEST(FileWatcherTest, ChangesCloserThanTheDebounceComeAsOneBatchAfterTheLast)
{
    Fixture fixture;
    fixture.start();
    moveIn(fixture.staged("a"), fixture.root() + "/src/a.c");
    ASSERT_TRUE(fixture.scheduler->waitForRequests(1));
    fixture.scheduler->advance(200ms);
    // The second comes within the 0.3 s the kernel's events are gathered
    // for after the first, so it reaches the quiet period at 0.3 s.
    moveIn(fixture.staged("b"), fixture.root() + "/src/b.c");
    ASSERT_TRUE(fixture.scheduler->waitForRequests(2));
    fixture.scheduler->advance(100ms);
    EXPECT_EQ(fixture.scheduler->requests(), 3u);
    fixture.scheduler->advance(499ms);
    EXPECT_TRUE(fixture.batches.items().empty());
    fixture.scheduler->advance(1ms);
    auto batches = fixture.batches.items();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(pathsOf(batches[0]), (std::vector<std::string> { fixture.root() + "/src/a.c", fixture.root() + "/src/b.c" }));
}

TEST(FileWatcherTest, WritesAndRemovalsCarryTheirFlagsAndANewFolderIsWatched)
{
    Fixture fixture(0);
    fixture.start();
    auto deeper = fixture.root() + "/src/later/deeper";
    std::filesystem::create_directories(deeper);
    auto has = [](const std::string& path, std::uint32_t flag) {
        return [path, flag](const std::vector<FileChange>& got) {
            return std::ranges::any_of(got, [&](const FileChange& change) { return change.path == path && (change.flags & flag); });
        };
    };
    ASSERT_TRUE(has(deeper, FileChange::created)(fixture.runQuietPeriodsUntil(has(deeper, FileChange::created))));
    writeFile(deeper + "/new.c");
    ASSERT_TRUE(has(deeper + "/new.c", FileChange::modified)(fixture.runQuietPeriodsUntil(has(deeper + "/new.c", FileChange::modified))));
    std::filesystem::remove(deeper + "/new.c");
    EXPECT_TRUE(has(deeper + "/new.c", FileChange::removed)(fixture.runQuietPeriodsUntil(has(deeper + "/new.c", FileChange::removed))));
}

TEST(FileWatcherTest, TenThousandFilesWrittenAtOnceArriveAsOneOverflowBatch)
{
    Fixture fixture(0.5);
    auto others = inotifyDescriptors();
    fixture.start();
    std::set<std::string> watcher;
    std::ranges::set_difference(inotifyDescriptors(), others, std::inserter(watcher, watcher.end()));
    ASSERT_EQ(watcher.size(), 1u);
    // The watcher's reader is held at the first group it read, so the
    // burst piles up in the kernel's queue and overflows it wherever the
    // queue is smaller than the burst's thirty thousand events (elsewhere
    // the watcher's own cap may); with the test's clock standing still, the
    // burst is one however it was paced.
    fixture.scheduler->holdArrivals();
    for (int index = 0; index < 10'000; ++index)
        std::ofstream(fixture.root() + "/f" + std::to_string(index) + ".c") << index;
    fixture.scheduler->releaseArrivals();
    // Once the kernel holds nothing unread, one more change is read in a
    // later read than all of the burst, so the burst has been handed to the
    // watcher once that one is taken too. It makes a folder of an ignored
    // name, so it joins no batch.
    using brain::test::eventually;
    ASSERT_TRUE(eventually([&] { return unreadEventBytes(watcher) == 0; }, 60s));
    writeFile(fixture.root() + "/dist/end");
    ASSERT_TRUE(eventually([&] { return unreadEventBytes(watcher) == 0; }, 60s));
    fixture.scheduler->advance(1s);
    auto got = fixture.batches.items();
    ASSERT_EQ(got.size(), 1u);
    // Nothing is lost without saying so. Where the kernel's queue overflowed,
    // the batch holds its one overflow change for the tree beside the files
    // read before it; where the watcher's own cap did, that change alone;
    // otherwise every file of the burst.
    std::vector<FileChange> overflows;
    std::set<std::string> files;
    for (const auto& change : got[0]) {
        if (change.isOverflow())
            overflows.push_back(change);
        else
            files.insert(change.path);
    }
    auto burstFile = [&](const std::string& path) { return path.starts_with(fixture.root() + "/f") && path.ends_with(".c"); };
    EXPECT_TRUE(std::ranges::all_of(files, burstFile));
    if (overflows.empty()) {
        EXPECT_EQ(files.size(), 10'000u);
    } else {
        EXPECT_EQ(overflows, (std::vector<FileChange> { { fixture.root(), FileChange::mustScanSubDirs } }));
        EXPECT_LT(files.size(), 10'000u);
    }
    // A later single change comes alone: the burst left nothing behind.
    auto late = fixture.root() + "/late.c";
    moveIn(fixture.staged("late"), late);
    fixture.runQuietPeriodsUntil([&](const std::vector<FileChange>& all) { return std::ranges::count(pathsOf(all), late) > 0; });
    got = fixture.batches.items();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(pathsOf(got[1]), std::vector<std::string> { late });
}

TEST(FileWatcherTest, LogsStartAndStopOnceAndASecondStartChangesNothing)
{
    test::Collected<std::pair<FileWatcher::LogLevel, std::string>> lines;
    Fixture fixture(0, [&](FileWatcher::LogLevel level, const std::string& text) { lines.add({ level, text }); });
    fixture.watcher.stop();
    EXPECT_TRUE(lines.items().empty());
    fixture.start();
    Batches other;
    fixture.watcher.start(fixture.home.file("staging"), [&](std::vector<FileChange> changes) { other.add(std::move(changes)); });
    moveIn(fixture.staged("a"), fixture.root() + "/src/a.c");
    ASSERT_TRUE(fixture.scheduler->waitForRequests(1));
    fixture.scheduler->advance(0ms);
    EXPECT_EQ(fixture.batches.items().size(), 1u);
    EXPECT_TRUE(other.items().empty());
    fixture.watcher.stop();
    fixture.watcher.stop();
    using Level = FileWatcher::LogLevel;
    EXPECT_EQ(lines.items(),
        (std::vector<std::pair<Level, std::string>> { { Level::info, "FileWatcher: started watching " + fixture.root() }, { Level::info, "FileWatcher: stopped" } }));

    FileWatcher missing(FileWatcher::Configuration(0, {}, [&](Level level, const std::string& text) { lines.add({ level, text }); }));
    missing.start(fixture.home.file("absent"), [](std::vector<FileChange>) {});
    EXPECT_FALSE(missing.isRunning());
    ASSERT_EQ(lines.items().size(), 3u);
    EXPECT_EQ(lines.items()[2].first, Level::error);
    EXPECT_TRUE(lines.items()[2].second.starts_with("FileWatcher: failed to create inotify watch for " + fixture.home.file("absent"))) << lines.items()[2].second;
}

TEST(FileWatcherTest, ChangesPendingAtStopComeWithTheFirstBatchAfterARestart)
{
    Fixture fixture;
    fixture.start();
    moveIn(fixture.staged("a"), fixture.root() + "/src/a.c");
    ASSERT_TRUE(fixture.scheduler->waitForRequests(1));
    fixture.watcher.stop();
    fixture.scheduler->advance(1s);
    EXPECT_TRUE(fixture.batches.items().empty());
    fixture.start();
    moveIn(fixture.staged("b"), fixture.root() + "/src/b.c");
    ASSERT_TRUE(fixture.scheduler->waitForRequests(2));
    fixture.scheduler->advance(500ms);
    auto batches = fixture.batches.items();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(pathsOf(batches[0]), (std::vector<std::string> { fixture.root() + "/src/a.c", fixture.root() + "/src/b.c" }));
}

} // namespace
} // namespace kiv::shell
