// The brain's module hosts: made by its composition root and ended by its stop.

#include "RunningBrain.h"

#include "KivModXPC/ModuleHosts.h"
#include "KivTestSupport/TempDir.h"

#include <cstdlib>
#include <signal.h>

namespace kiv::brain::test {
namespace {

TEST(ModuleHostsWiring, TheBrainsStopEndsTheHostsItRuns)
{
    kiv::test::TempDir state;
    kiv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.path());
    kiv::test::ScopedEnv trace("KIV_DEBUG_TRACE_FILE", "");
    ::setenv("KIV_MODHOST_BINARY", KIV_MODHOST_PROGRAM, 1);
    RunningBrain running;
    ::unsetenv("KIV_MODHOST_BINARY");
    auto& hosts = running.brain->moduleHosts();
    EXPECT_EQ(hosts.settings().modhostBinary, KIV_MODHOST_PROGRAM);
    // Beside the desktop's trace, in the state folder.
    EXPECT_EQ(hosts.settings().logDirectory, state.path() + "/ai.qavo.Kiv/logs");

    auto host = hosts.start("wiring", KIV_FIXTURE_MODULE);
    ASSERT_TRUE(host) << host.error().description();
    EXPECT_EQ(*(*host)->invoke("echo", "through the brain"), "through the brain");
    auto pid = (*host)->processID();
    ASSERT_TRUE(pid);

    running.brain->stop();
    EXPECT_EQ((*host)->lifecycle().kind, modxpc::Lifecycle::Kind::terminated);
    // Reaped: no process, not even a zombie, holds the id.
    EXPECT_NE(::kill(*pid, 0), 0);
    EXPECT_EQ(hosts.count(), 0u);
}

} // namespace
} // namespace kiv::brain::test
