// The tailnet as the running brain holds it: the `tailscale` tool's peers
// (a real child process printing the tool's status document), what the
// status route tells the owner about the local network and the firewall,
// and two brains that reach each other only at their tailnet host and port.

#include "MeshBrains.h"

#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace kiv::brain::test {
namespace {

nlohmann::json bodyJSON(const HTTPAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

std::string statusDocumentListing(const std::string& hostName)
{
    return R"({"BackendState":"Running","Self":{"ID":"n1","HostName":"this-machine","Online":true},"Peer":{
        "nodekey:1f0e":{"ID":"n2","HostName":")"
        + hostName + R"(","DNSName":"studio.tail1234.ts.net.","OS":"linux","TailscaleIPs":["100.64.0.7"],"Online":true},
        "nodekey:2a7c":{"ID":"n3","HostName":"","DNSName":"h.ts.net.","TailscaleIPs":["100.64.0.9"],"Online":false}}})";
}

// A stand-in for the tool whose answer the test hands it through a named
// pipe, so the test is listening before the first poll can end.
struct FakeTailscaleTool {
    kiv::test::TempDir folder;
    std::string path = folder.file("tailscale");
    std::string pipe = folder.file("answer");

    FakeTailscaleTool()
    {
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        std::ofstream(path) << "#!/bin/sh\ncat '" << pipe << "'\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // The locations the brain tries: a missing one first, as on a machine
    // without the tool's usual place.
    RunningBrain::Setup brainSetup() const
    {
        auto setup = meshOn();
        setup.adjust = [locations = std::vector<std::string> { folder.file("absent/tailscale"), path }](
                           BrainOptions& options) { options.tailscaleToolLocations = locations; };
        return setup;
    }

    // Answers the first poll and waits until the brain has heard of the
    // new list.
    void answer(RunningBrain& running, const std::string& document) const
    {
        std::promise<void> heard;
        auto token = running.notifications().addObserver(
            "kiv.mesh.tailscale.didUpdateCandidates", [&heard](const notify::Notification&) { heard.set_value(); });
        std::ofstream(pipe) << document;
        ASSERT_EQ(heard.get_future().wait_for(RunningBrain::waitLimit), std::future_status::ready);
    }
};

// Sets a variable for the test's length; the brain reads it when it starts.
struct ScopedEnvironment {
    ScopedEnvironment(const char* name, const std::string& value)
        : m_name(name)
    {
        if (const char* prior = std::getenv(name))
            m_prior = prior;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_prior)
            ::setenv(m_name, m_prior->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_prior;
};

// No avahi-daemon can answer (the system bus names a socket nobody serves),
// no directory is given: the node still runs, and the owner is told why it
// cannot see the local network, that the firewall's state is unknown here,
// and how many tailnet peers the tool lists.
TEST(MeshTailnetWiring, TheStatusRouteShowsTheLocalNetworkTheFirewallAndTheTailnetCandidates)
{
    kiv::test::TempDir empty;
    ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + empty.file("system_bus_socket"));
    FakeTailscaleTool tool;
    RunningBrain running(tool.brainSetup());
    tool.answer(running, statusDocumentListing("studio"));

    const auto status = meshStatus(running);
    EXPECT_EQ(status.value("status", ""), "running") << status.dump();
    EXPECT_EQ(status["localNetwork"],
        (nlohmann::json { { "state", "denied" }, { "reason", "avahi-daemon not running" },
            { "bannerText",
                "Mesh can't see other computers — the Avahi service (avahi-daemon) is not running. Start it, then turn the mesh off and on." } }))
        << status.dump();
    EXPECT_EQ(status["firewall"], (nlohmann::json { { "state", "unknown" }, { "reason", "socketfilterfw not at expected path" } }));
    EXPECT_EQ(status.value("tailscaleCandidates", -1), 2) << status.dump();
    const auto candidates = nodeOf(running).tailscaleCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].displayName, "h.ts.net");
    EXPECT_EQ(candidates[1].tailscaleIPs, std::vector<std::string> { "100.64.0.7" });
}

// Neither brain can find the other on the network, and A is given no LAN
// address of B: the dial can only go to B's tailnet host and port. Pings
// then go both ways over that one channel; a stale tailnet address that
// another node answers is refused.
TEST(MeshTailnetWiring, TwoTrustingBrainsReachEachOtherOnlyOverTheTailnet)
{
    FakeTailscaleTool tool;
    RunningBrain a(tool.brainSetup());
    RunningBrain b(meshOn());
    RunningBrain stranger(meshOn());
    tool.answer(a, statusDocumentListing("b-host"));
    auto& nodeA = nodeOf(a);
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto statusB = meshStatus(b);
    const auto idB = statusB.value("nodeID", "");
    const auto tailnetB = "127.0.0.1:" + std::to_string(statusB.value("listenPort", 0));
    ASSERT_EQ(idB.size(), 32u);
    nodeA.knownPeers().add(idB, "Studio B");
    nodeOf(b).knownPeers().add(idA, "Desk A");

    const auto strangerAt = "127.0.0.1:" + std::to_string(meshStatus(stranger).value("listenPort", 0));
    auto stale = nodeA.connect(mesh::PeerEndpoint::make(idB, "Studio B", std::nullopt, strangerAt, {}, std::nullopt));
    ASSERT_FALSE(stale) << "another node answered at B's old tailnet address";
    EXPECT_EQ(stale.error().description(), "All transports failed for peer " + idB + ": tailscale");

    auto dialed = nodeA.connect(mesh::PeerEndpoint::make(idB, "Studio B", std::nullopt, tailnetB, {}, std::nullopt));
    ASSERT_TRUE(dialed) << dialed.error().description();
    auto there = a.request("POST", "/v1/mesh/pings", R"({"node_id":")" + idB + R"(","body":"over the tailnet"})");
    EXPECT_TRUE(bodyJSON(there).value("sent", false)) << there.raw;
    ASSERT_TRUE(b.waitForLog("[Mesh] received ping from " + idA));
    auto back = b.request("POST", "/v1/mesh/pings", R"({"node_id":")" + idA + R"(","body":"and back"})");
    EXPECT_TRUE(bodyJSON(back).value("sent", false)) << back.raw;
    ASSERT_TRUE(a.waitForLog("[Mesh] received ping from " + idB));
    const auto received = bodyJSON(a.get("/v1/mesh/pings"))["pings"];
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].value("body", ""), "and back");
}

} // namespace
} // namespace kiv::brain::test
