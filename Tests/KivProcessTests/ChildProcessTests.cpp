#include "KivProcess/ChildProcess.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::process {
namespace {

using namespace std::chrono_literals;
using test::shell;

ChildProcess mustSpawn(const SpawnOptions& options)
{
    auto child = ChildProcess::spawn(options);
    if (!child.has_value())
        ADD_FAILURE() << child.error().message;
    return std::move(child).value();
}

std::string readLine(int fd)
{
    std::string line;
    char byte = 0;
    while (::read(fd, &byte, 1) == 1 && byte != '\n')
        line.push_back(byte);
    return line;
}

TEST(ChildProcessTest, DroppingARunningChildEndsAndReapsIt)
{
    struct Case {
        const char* name;
        const char* script;
    };
    // The second one ignores SIGTERM and is only ended by the SIGKILL that
    // follows the grace period; its grandchild must go with it.
    const Case cases[] = {
        { "obeys SIGTERM", "sleep 60 & echo $!; wait" },
        { "ignores SIGTERM", "trap '' TERM; sleep 60 & echo $!; wait; wait" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        pid_t pid = -1;
        pid_t grandchild = -1;
        auto started = std::chrono::steady_clock::now();
        {
            auto child = mustSpawn(shell(entry.script));
            pid = child.pid();
            grandchild = std::atoi(readLine(child.outputDescriptor()).c_str());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // Reaped by us, so not even a zombie is left.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(test::waitUntilGone(grandchild));
    }
}

// A child asked to end with its parent is ended by the kernel when the
// thread that started it ends, as it would be when the program dies by a
// kill -9 with no destructor run; one left to survive runs on.
TEST(ChildProcessTest, TheKernelEndsAChildWithTheThreadThatStartedItOnlyWhenAsked)
{
    for (auto death : { ParentDeath::EndChild, ParentDeath::Survive }) {
        std::optional<ChildProcess> child;
        std::thread([&] {
            auto options = shell("echo started; exec sleep 60");
            options.parentDeath = death;
            child.emplace(mustSpawn(options));
            EXPECT_EQ(readLine(child->outputDescriptor()), "started");
        }).join();
        if (death == ParentDeath::EndChild) {
            EXPECT_EQ(child->wait(), ExitStatus::signaled(SIGKILL));
            continue;
        }
        // The kernel's signal is sent as the thread ends, so a child still
        // running once the thread is joined and a moment has passed was spared.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(child->tryWait().has_value()) << "a surviving child was ended with the thread that started it";
    }
}

TEST(ChildProcessTest, TerminateWaitAndTryWaitReportTheEnd)
{
    auto sleeper = mustSpawn(SpawnOptions { .program = "/bin/sleep", .arguments = { "60" } });
    EXPECT_EQ(sleeper.tryWait(), std::nullopt);
    EXPECT_EQ(sleeper.terminate(5s), ExitStatus::signaled(SIGTERM));
    EXPECT_EQ(sleeper.tryWait(), ExitStatus::signaled(SIGTERM));

    auto exiting = mustSpawn(shell("exit 7"));
    EXPECT_EQ(exiting.wait(), ExitStatus::exited(7));
    EXPECT_EQ(exiting.wait(), ExitStatus::exited(7));
    EXPECT_EQ(exiting.terminate(), ExitStatus::exited(7));
    EXPECT_FALSE(exiting.collect({}).has_value());
}

TEST(ChildProcessTest, ExitDescriptorSignalsTheEndWithoutReaping)
{
    // The child waits on its input: from /dev/null it would end at once and
    // the first poll would race its exit.
    auto options = shell("read line; exit 4");
    options.input = InputMode::Pipe;
    auto child = mustSpawn(options);
    ASSERT_GE(child.exitDescriptor(), 0);
    pollfd watch { child.exitDescriptor(), POLLIN, 0 };
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    child.closeInput();
    EXPECT_EQ(::poll(&watch, 1, -1), 1);
    EXPECT_EQ(child.wait(), ExitStatus::exited(4));
}

TEST(ChildProcessTest, MovingHandsOverOwnership)
{
    auto first = mustSpawn(SpawnOptions { .program = "/bin/sleep", .arguments = { "60" } });
    pid_t pid = first.pid();
    std::optional<ChildProcess> second;
    {
        ChildProcess moved(std::move(first));
        second.emplace(std::move(moved));
    }
    EXPECT_EQ(::kill(pid, 0), 0) << "a moved-from value must not end the child";
    EXPECT_EQ(second->pid(), pid);

    // Assigning over a running child ends the child it held.
    *second = mustSpawn(shell("exit 2"));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(second->wait(), ExitStatus::exited(2));
}

TEST(ChildProcessTest, StandardInputCanBeOneEndOfASocketPair)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    SpawnOptions options;
    options.program = "/bin/cat";
    options.input = InputMode::Descriptor;
    options.inputDescriptor = ends[1];
    auto child = mustSpawn(options);
    ::close(ends[1]);

    const std::string message = "handshake\n";
    ASSERT_EQ(::write(ends[0], message.data(), message.size()), static_cast<ssize_t>(message.size()));
    ::shutdown(ends[0], SHUT_WR);
    auto result = child.collect({});
    ::close(ends[0]);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->standardOutput, message);
    EXPECT_TRUE(result->status.success());
}

TEST(ChildProcessTest, OutputsCanBeDiscardedOrInherited)
{
    auto options = shell("echo out; echo err >&2");
    options.output = OutputMode::Null;
    options.error = OutputMode::Null;
    auto child = mustSpawn(options);
    EXPECT_EQ(child.outputDescriptor(), -1);
    EXPECT_EQ(child.errorDescriptor(), -1);
    auto result = child.collect({});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standardOutput, "");
    EXPECT_TRUE(result->status.success());
}

} // namespace
} // namespace kiv::process
