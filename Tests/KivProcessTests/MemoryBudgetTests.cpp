/*
 * The budget is tested at three levels: reading the machine's memory from a made-up root folder,
 * sharing a budget between runs with invented amounts, and running two real programs against one
 * budget. A run reports what it holds through hold(), whose false answer tells it to end. What it
 * held counts against the budget until its share is destroyed.
 */
#include "KivProcess/MemoryBudget.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <csignal>
#include <thread>

namespace kiv::process {
namespace {

// Typed as 64 bits so that products such as 64 GiB do not overflow.
constexpr std::uint64_t budgetMiB = 1024 * 1024;
constexpr std::uint64_t budgetGiB = 1024 * budgetMiB;

// The machine's memory is MemTotal, or the lowest limit of this process's
// cgroup and those above it, in either cgroup version, where lower.
TEST(MemoryBudget, TheMachinesMemoryIsMemTotalOrTheCgroupLimitWhereLower)
{
    // limits maps a path under the fake root to the text of that file, and expected is in bytes.
    struct Case {
        std::string name;
        std::string cgroupTable;
        std::map<std::string, std::string> limits;
        std::uint64_t expected;
    };
    // The largest multiple of 4096 below 2^63, which cgroup v1 shows when no limit is set. It lies
    // far above MemTotal, so taking the lower value ignores it.
    const std::string v1Unlimited = "9223372036854771712\n";
    const Case cases[] = {
        { "v2 without a limit", "0::/user.slice/app\n", { { "sys/fs/cgroup/user.slice/app/memory.max", "max\n" } }, 16 * budgetGiB },
        { "v2 limit on a parent", "0::/user.slice/app\n",
            { { "sys/fs/cgroup/user.slice/app/memory.max", "max\n" }, { "sys/fs/cgroup/user.slice/memory.max", std::to_string(6 * budgetGiB) + "\n" } },
            6 * budgetGiB },
        { "v1 memory controller", "4:memory:/box/one\n3:cpuset:/\n0::/\n",
            { { "sys/fs/cgroup/memory/box/one/memory.limit_in_bytes", std::to_string(3 * budgetGiB) },
                { "sys/fs/cgroup/memory/memory.limit_in_bytes", v1Unlimited } },
            3 * budgetGiB },
        { "v1 unlimited", "4:cpu,memory:/box\n", { { "sys/fs/cgroup/memory/box/memory.limit_in_bytes", v1Unlimited } }, 16 * budgetGiB },
        { "a limit above MemTotal", "0::/\n", { { "sys/fs/cgroup/memory.max", std::to_string(64 * budgetGiB) } }, 16 * budgetGiB },
        { "no cgroup table", "", {}, 16 * budgetGiB },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so no limit file is left over from the one before.
        kiv::test::TempDir root;
        std::filesystem::create_directories(root.path() + "/proc/self");
        // 16777216 kB times 1024 is 16 GiB. The stream is a temporary and closes at the end of the
        // statement, so the text is on disk before it is read.
        std::ofstream(root.file("proc/meminfo")) << "MemTotal:       16777216 kB\nMemFree:         1024 kB\n";
        // For an empty table the file is not created at all, which tests a missing table and not
        // an empty one.
        if (!c.cgroupTable.empty())
            std::ofstream(root.file("proc/self/cgroup")) << c.cgroupTable;
        for (const auto& [file, text] : c.limits) {
            std::filesystem::create_directories(std::filesystem::path(root.file(file)).parent_path());
            std::ofstream(root.file(file)) << text;
        }
        EXPECT_EQ(machineMemoryBytes(root.path()), c.expected);
    }
    // A missing line or a unit other than kB gives no value, not 0.
    EXPECT_EQ(memTotalBytes("MemFree: 3 kB\n"), std::nullopt);
    EXPECT_EQ(memTotalBytes("MemTotal: 12 MB\n"), std::nullopt);
    EXPECT_GT(machineMemoryBytes(), 0U) << "this machine's own memory";
    // The budget is half the machine's memory.
    EXPECT_EQ(MemoryBudget::bytesForMachine(16 * budgetGiB), 8 * budgetGiB);
}

// When the runs together reach the budget, the one that grew most of late
// is told to end, and only it; once it has gone the other runs on. A run
// that has held steady for a while outlasts a newcomer that grows.
TEST(MemoryBudget, TheRunThatGrewMostEndsWhenTheRunsReachTheBudget)
{
    MemoryBudget budget(1000 * budgetMiB);
    {
        auto first = budget.share();
        auto second = budget.share();
        EXPECT_TRUE(first.hold(600 * budgetMiB));
        // 600 + 500 = 1100 MiB passes the mark of 1000. The first run grew by 600 and the second
        // by 500, so the first is chosen, but it learns this only at its own next hold().
        EXPECT_TRUE(second.hold(500 * budgetMiB)) << "the total passed the budget's mark, and the first grew more";
        EXPECT_FALSE(first.hold(600 * budgetMiB));
        EXPECT_TRUE(second.hold(500 * budgetMiB)) << "one run is told at a time";
    }
    {
        // Both earlier shares are gone, so the budget starts again from zero.
        auto steady = budget.share();
        EXPECT_TRUE(steady.hold(600 * budgetMiB));
        // Two windows pass: what it held is now its base.
        for (int window = 0; window < 2; ++window) {
            // The extra 50 ms make sure that the window has ended when hold() is called.
            std::this_thread::sleep_for(MemoryBudget::growthWindow + std::chrono::milliseconds(50));
            EXPECT_TRUE(steady.hold(600 * budgetMiB));
        }
        auto growing = budget.share();
        EXPECT_TRUE(growing.hold(200 * budgetMiB));
        // 600 + 400 is exactly 1000 MiB, so reaching the budget is enough. At 200 the total was
        // 800 and nobody was told.
        EXPECT_FALSE(growing.hold(400 * budgetMiB)) << "the newcomer grew; the steady run did not";
        EXPECT_TRUE(steady.hold(600 * budgetMiB));
        // The newcomer still counts in full after being told to end, because its share still
        // exists.
        EXPECT_EQ(budget.heldBytes(), 1000 * budgetMiB);
    }
    EXPECT_EQ(budget.heldBytes(), 0U) << "a share gives back what it held when it goes";
}

// Two real programs under one budget: one holds 150 MiB and ends by
// itself, the other fills memory without bound and is killed; the two
// never held more together than the budget.
TEST(MemoryBudget, TwoRunsUnderOneBudgetNeverHoldMoreTogetherThanIt)
{
    auto budget = std::make_shared<MemoryBudget>(512 * budgetMiB);
    // One byte is written in each 4096-byte step, because untouched pages of a zeroed array need
    // not be resident and would not count.
    const std::string steady = "import time\nheld = bytearray(150 << 20)\nfor at in range(0, len(held), 4096): held[at] = 1\ntime.sleep(4)\n";
    // Grows by 16 MiB at a time with a short pause between, so with 150 MiB held by the other run
    // it nears 512 MiB after some 22 chunks.
    const std::string unbounded = "import time\nchunks = []\n"
                                  "while True:\n    chunk = bytearray(16 << 20)\n    for at in range(0, len(chunk), 4096): chunk[at] = 1\n"
                                  "    chunks.append(chunk)\n    time.sleep(0.01)\n";
    auto runPython = [&budget](const std::string& program) {
        RunOptions options;
        // Guards against a hang; a check below makes sure it was not the timeout that ended the
        // unbounded run.
        options.timeout = std::chrono::seconds(60);
        options.memoryBudget = budget;
        return run({ .program = "/usr/bin/python3", .arguments = { "-c", program }, .error = OutputMode::Null }, options);
    };
    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> mostHeld { 0 };
    std::jthread watcher([&] {
        while (!done) {
            // Only this thread writes mostHeld, so a separate load and store lose no update.
            mostHeld = std::max(mostHeld.load(), budget->heldBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // A placeholder until steadyThread assigns the result, which is read only after that thread is
    // joined.
    Expected<RunResult> steadyRun = fail("not run");
    std::jthread steadyThread([&] { steadyRun = runPython(steady); });
    // A head start, so that the steady run has filled its memory and sleeps while the other grows.
    // Its 4 seconds of sleep keep the two overlapping.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto unboundedRun = runPython(unbounded);
    steadyThread.join();
    // Must come before the join, since the watcher loops until it sees this flag.
    done = true;
    watcher.join();
    ASSERT_TRUE(steadyRun) << steadyRun.error().message;
    ASSERT_TRUE(unboundedRun) << unboundedRun.error().message;
    EXPECT_EQ(steadyRun->status, ExitStatus::exited(0));
    EXPECT_FALSE(steadyRun->memoryExceeded);
    // Tells a kill for memory from any other SIGKILL.
    EXPECT_TRUE(unboundedRun->memoryExceeded);
    EXPECT_EQ(unboundedRun->status, ExitStatus::signaled(SIGKILL));
    EXPECT_FALSE(unboundedRun->timedOut);
    EXPECT_LE(mostHeld.load(), budget->bytes());
    // The steady run alone holds about 150 MiB, so a peak above 300 proves that the watcher saw
    // both at once and that the upper bound was really put to the test.
    EXPECT_GT(mostHeld.load(), 300 * budgetMiB) << "the unbounded run was seen growing";
}

} // namespace
} // namespace kiv::process
