// Two "Kiv" programs on one machine that share a discovery folder find each
// other's mesh node, and when one ends on SIGTERM it takes its announcement
// with it.

#include "KivProgram.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace kiv {
namespace {

constexpr std::string_view gatewayLine = "Brain online — gateway listening on 127.0.0.1:";
constexpr std::string_view foundLine = "[Mesh] discovered mesh node ";
constexpr std::string_view lostLine = "[Mesh] mesh node ";

// One program run to its end on a thread of its own, telling its gateway
// port and the first time each interesting line appears.
struct RunningProgram {
    explicit RunningProgram(const std::string& discoveryFolder)
    {
        switchMeshOn(home);
        auto options = programOptions(home, "0");
        options.environment["KIV_MESH_DISCOVERY_DIR"] = discoveryFolder;
        auto spawned = process::ChildProcess::spawn(options);
        EXPECT_TRUE(spawned) << spawned.error().message;
        if (!spawned)
            return;
        pid = spawned->pid();
        runner = std::jthread([this, child = std::make_shared<process::ChildProcess>(std::move(*spawned))] {
            process::RunOptions run;
            run.timeout = std::chrono::seconds(90);
            run.onOutputLine = [this](std::string_view line) {
                if (auto at = line.find(gatewayLine); at != std::string_view::npos)
                    once(portSet, std::atoi(std::string(line.substr(at + gatewayLine.size())).c_str()));
                if (line.find(foundLine) != std::string_view::npos)
                    once(foundSet, 0);
                if (line.find(lostLine) != std::string_view::npos && line.ends_with(" went away"))
                    once(lostSet, 0);
            };
            auto result = child->collect(run);
            std::lock_guard lock(mutex);
            exitedCleanly = result && result->status == process::ExitStatus::exited(0);
        });
    }
    ~RunningProgram() { stop(); }
    void stop()
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
        if (runner.joinable())
            runner.join();
        pid = -1;
    }

    static void once(std::promise<int>& promise, int value)
    {
        try {
            promise.set_value(value);
        } catch (const std::future_error&) {
        }
    }

    test::TempDir home;
    pid_t pid { -1 };
    std::promise<int> portSet;
    std::shared_future<int> port { portSet.get_future().share() };
    std::promise<int> foundSet;
    std::shared_future<int> found { foundSet.get_future().share() };
    std::promise<int> lostSet;
    std::shared_future<int> lost { lostSet.get_future().share() };
    std::mutex mutex;
    bool exitedCleanly { false };
    std::jthread runner;
};

int discoveredCount(int port)
{
    auto answer = askFor(port, "/v1/mesh/status");
    auto body = answer.find("\r\n\r\n");
    if (body == std::string::npos)
        return -1;
    constexpr std::string_view key = "\"discoveredCount\":";
    auto at = answer.find(key, body);
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + key.size());
}

TEST(MeshDiscoveryProgram, ProgramsSharingADiscoveryFolderSeeEachOtherUntilOneEnds)
{
    test::TempDir shared;
    const auto folder = shared.path() + "/discovery";
    RunningProgram a(folder);
    RunningProgram b(folder);
    constexpr auto bound = std::chrono::seconds(60);
    ASSERT_EQ(a.port.wait_for(bound), std::future_status::ready);
    ASSERT_EQ(b.port.wait_for(bound), std::future_status::ready);
    ASSERT_EQ(a.found.wait_for(bound), std::future_status::ready);
    ASSERT_EQ(b.found.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(discoveredCount(a.port.get()), 1);
    EXPECT_EQ(discoveredCount(b.port.get()), 1);

    b.stop();
    EXPECT_TRUE(b.exitedCleanly);
    ASSERT_EQ(a.lost.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(discoveredCount(a.port.get()), 0);
    a.stop();
    EXPECT_TRUE(a.exitedCleanly);
}

} // namespace
} // namespace kiv
