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

const std::string foundLine = "[Mesh] discovered mesh node ";
const std::string lostLine = " went away";

// Reads the count out of the raw HTTP answer; -1 means no body or no such field, so a failed
// request can't pass for the 0 expected after a node leaves.
int discoveredCount(int port)
{
    auto answer = askFor(port, "/v1/mesh/status");
    auto body = answer.find("\r\n\r\n");
    if (body == std::string::npos)
        return -1;
    constexpr std::string_view key = "\"discoveredCount\":";
    // Searching from the blank line on keeps headers out of the match. The key must be followed
    // directly by the number, where atoi stops at the first non-digit: "discoveredCount":1, gives
    // 1.
    auto at = answer.find(key, body);
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + key.size());
}

TEST(MeshDiscoveryProgram, ProgramsSharingADiscoveryFolderSeeEachOtherUntilOneEnds)
{
    // Declared before both programs, so it is destroyed after them and the folder outlasts their
    // use of it.
    test::TempDir shared;
    const auto folder = shared.path() + "/discovery";
    RunningProgram a({ { "KIV_MESH_DISCOVERY_DIR", folder } }, { foundLine, lostLine }, meshOnSettings);
    RunningProgram b({ { "KIV_MESH_DISCOVERY_DIR", folder } }, { foundLine, lostLine }, meshOnSettings);
    constexpr auto bound = programHangGuard;
    ASSERT_EQ(a.port.wait_for(bound), std::future_status::ready) << a.problem;
    ASSERT_EQ(b.port.wait_for(bound), std::future_status::ready) << b.problem;
    // An open port does not mean discovery has happened, so each program's line is awaited before
    // its count is read.
    ASSERT_TRUE(a.saw(foundLine));
    ASSERT_TRUE(b.saw(foundLine));
    EXPECT_EQ(discoveredCount(a.port.get()), 1);
    EXPECT_EQ(discoveredCount(b.port.get()), 1);

    b.stop();
    EXPECT_TRUE(b.exitedCleanly);
    ASSERT_TRUE(a.saw(lostLine));
    EXPECT_EQ(discoveredCount(a.port.get()), 0);
    a.stop();
    EXPECT_TRUE(a.exitedCleanly);
}

} // namespace
} // namespace kiv
