// The tailnet: peers listed by a real child process standing in for the
// `tailscale` tool (it prints the tool's status document), and dialling a
// peer at its tailnet host and port between real nodes on 127.0.0.1.

#include "KivBase/Scheduler.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Tailnet/TailscaleDiscoveryProvider.h"
#include "KivMesh/Tailnet/TailscaleTransport.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::mesh {
namespace {

using namespace std::chrono_literals;
using Candidate = TailscaleDiscoveryProvider::Candidate;

// Shaped like the tool's own output: "Self" and the other top-level members
// are there and must be passed over.
const std::string statusDocument = R"({
  "Version": "1.56.1-t2b4f1a8e2",
  "BackendState": "Running",
  "TailscaleIPs": ["100.101.102.103", "fd7a:115c:a1e0:ab12:4843:cd96:6265:6667"],
  "Self": {"ID": "n1", "HostName": "this-machine", "DNSName": "this-machine.tail1234.ts.net.", "Online": true},
  "MagicDNSSuffix": "tail1234.ts.net",
  "Peer": {
    "nodekey:1f0e": {
      "ID": "n2", "PublicKey": "nodekey:1f0e", "HostName": "studio", "DNSName": "studio.tail1234.ts.net.",
      "OS": "macOS", "UserID": 4242, "TailscaleIPs": ["100.64.0.7", "fd7a:115c:a1e0::7"],
      "Created": "2024-01-01T10:00:00.123456789Z", "LastSeen": "2024-05-01T10:20:30.123Z",
      "Online": true, "ExitNode": false, "Active": true
    },
    "nodekey:2a7c": {
      "ID": "n3", "PublicKey": "nodekey:2a7c", "HostName": "", "DNSName": "h.ts.net.",
      "OS": "linux", "TailscaleIPs": ["100.64.0.9"], "LastSeen": "2024-05-01T10:20:30Z", "Online": false
    }
  },
  "User": {"4242": {"ID": 4242, "LoginName": "someone@example.com"}}
})";

// The temporary stream is destroyed at the end of the statement, so the contents are flushed and
// the file closed before the call returns. A tool started right afterwards therefore reads the
// whole text. An existing file is emptied first.
void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::trunc) << contents;
}

// A stand-in for the tool: it notes its arguments, prints status.json and,
// when asked to, then sleeps before it marks that it finished.
std::string writeFakeTool(const test::TempDir& folder, const std::string& afterPrinting = "")
{
    // Both paths are put between single quotes in the script, so a folder name with spaces still
    // works, while one holding a single quote would end the quoting early.
    const auto path = folder.file("tailscale");
    // Arguments are appended with `>>`, so `runs` gains one line per run and its line count is the
    // number of polls. The status is read by `cat` when the script runs, not when it is written,
    // which lets a test change what the next poll sees by rewriting status.json alone.
    writeFile(path, "#!/bin/sh\necho \"$@\" >> '" + folder.file("runs") + "'\ncat '" + folder.file("status.json") + "'\n" + afterPrinting);
    // A file made through a stream has no execute permission. Without this step the script would
    // be passed over just like the `not-executable` file in the first test.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Gives one entry for each run in the order they happened. If the tool never ran, the file does
// not exist, the stream fails to open and the result is empty.
std::vector<std::string> runsOf(const test::TempDir& folder)
{
    std::vector<std::string> lines;
    std::ifstream runs(folder.file("runs"));
    for (std::string line; std::getline(runs, line);)
        lines.push_back(line);
    return lines;
}

// Member order matters here: the provider is handed the center and the scheduler, so both are
// declared before it, and it is destroyed while they are still alive. Time moves only through
// `scheduler.advance()`, so no poll happens behind a test's back.
struct Discovery {
    explicit Discovery(std::vector<std::string> locations, std::chrono::milliseconds runLimit = TailscaleDiscoveryProvider::runLimit)
        : provider(center, scheduler, { std::move(locations), runLimit })
    {
    }
    notify::NotificationCenter center;
    ManualScheduler scheduler;
    int notifications { 0 };
    // The callback writes to `notifications` through `this`, so the counter is declared ahead of
    // it. The token is held as a member to keep the observer for as long as the struct lives.
    notify::ObserverToken observer = center.addObserver(TailscaleDiscoveryProvider::didUpdateCandidates, [this](const notify::Notification&) { ++notifications; });
    TailscaleDiscoveryProvider provider;
};

std::vector<std::string> displayNames(const std::vector<Candidate>& candidates)
{
    std::vector<std::string> names;
    for (const auto& candidate : candidates)
        names.push_back(candidate.displayName);
    return names;
}

// Five runs of the tool give three notifications: the first list, the emptied list and the
// refilled list. The second and third runs leave the list as it was and so stay silent.
TEST(TailscaleDiscovery, PollsTheFirstToolFoundAndAnnouncesOnlyChangedLists)
{
    test::TempDir folder;
    writeFile(folder.file("status.json"), statusDocument);
    // This file exists but lacks the execute permission, so the search has to test for more than
    // presence before it moves on to the third location.
    writeFile(folder.file("not-executable"), "#!/bin/sh\n");
    const auto tool = writeFakeTool(folder);
    Discovery discovery({ folder.file("missing"), folder.file("not-executable"), tool });

    discovery.provider.start();
    discovery.provider.start();
    EXPECT_EQ(discovery.provider.binaryPath(), tool);
    EXPECT_EQ(discovery.scheduler.pending(), 1u) << "a second start gives no second loop";
    // The first poll is due without any delay, so advancing by zero is enough to run it. The child
    // process has been run and its output taken in by the time this returns, which is why the
    // checks below need no waiting.
    discovery.scheduler.advance(0ms);
    EXPECT_EQ(runsOf(folder), std::vector<std::string> { "status --json" });
    // The peer with the empty HostName shows its DNSName instead, with the trailing dot removed:
    // "h.ts.net." becomes "h.ts.net".
    EXPECT_EQ(displayNames(discovery.provider.snapshot()), (std::vector<std::string> { "h.ts.net", "studio" }));
    EXPECT_EQ(discovery.notifications, 1);

    // The same document again; then output that is no JSON: neither changes the list.
    discovery.scheduler.advance(TailscaleDiscoveryProvider::pollInterval);
    writeFile(folder.file("status.json"), "tailscale is stopped\n");
    discovery.scheduler.advance(TailscaleDiscoveryProvider::pollInterval);
    // One run at the start and one for each of the two intervals. Output that cannot be parsed
    // does not end the polling, and the last good list stays in place.
    EXPECT_EQ(runsOf(folder).size(), 3u);
    EXPECT_EQ(discovery.provider.snapshot().size(), 2u);
    EXPECT_EQ(discovery.notifications, 1);

    // An empty "Peer" object is a valid answer meaning no peers, unlike text that is no JSON, so
    // here the list is cleared and the change announced.
    writeFile(folder.file("status.json"), R"({"BackendState": "Running", "Peer": {}})");
    discovery.scheduler.advance(TailscaleDiscoveryProvider::pollInterval);
    EXPECT_TRUE(discovery.provider.snapshot().empty());
    EXPECT_EQ(discovery.notifications, 2);

    discovery.provider.stop();
    EXPECT_FALSE(discovery.provider.isPolling());
    EXPECT_EQ(discovery.scheduler.pending(), 0u);
    writeFile(folder.file("status.json"), statusDocument);
    // Four runs came before the stop, so the poll made at once on restarting is the fifth. The
    // list goes from empty back to two peers, which accounts for the third notification.
    discovery.provider.start();
    discovery.scheduler.advance(0ms);
    EXPECT_EQ(runsOf(folder).size(), 5u) << "a restart polls at once";
    EXPECT_EQ(discovery.notifications, 3);
}

TEST(TailscaleDiscovery, WithoutTheToolNothingPollsAndNothingIsReported)
{
    test::TempDir folder;
    // Neither location qualifies: the file was never written, and the second path is the folder
    // itself. A directory exists and usually carries execute permission too, so the search must
    // also tell it from a program.
    Discovery discovery({ folder.file("tailscale"), folder.path() });
    discovery.provider.start();
    EXPECT_FALSE(discovery.provider.isPolling());
    EXPECT_FALSE(discovery.provider.binaryPath());
    EXPECT_EQ(discovery.scheduler.pending(), 0u);
    EXPECT_TRUE(discovery.provider.snapshot().empty());
    EXPECT_EQ(discovery.notifications, 0);
    EXPECT_EQ(TailscaleDiscoveryProvider::defaultToolLocations().back(), "/usr/bin/tailscale");
}

TEST(TailscaleDiscovery, AToolThatHangsIsEndedAtTheRunLimitAndWhatItPrintedCounts)
{
    EXPECT_EQ(TailscaleDiscoveryProvider::Settings {}.runLimit, 5s);
    test::TempDir folder;
    writeFile(folder.file("status.json"), statusDocument);
    // The marker is touched only after the ten-second sleep, fifty times the 200 ms limit used
    // below. Its absence shows that the poll did not wait for the script to finish.
    const auto tool = writeFakeTool(folder, "sleep 10\ntouch '" + folder.file("finished") + "'\n");
    Discovery discovery({ tool }, 200ms);
    discovery.provider.start();
    // The limit is measured in real time on a real process, even though the scheduler's own clock
    // does not move here.
    discovery.scheduler.advance(0ms);
    EXPECT_FALSE(std::filesystem::exists(folder.file("finished")));
    // The whole document is printed before the sleep begins, so both peers are parsed although the
    // tool did not exit by itself.
    EXPECT_EQ(discovery.provider.snapshot().size(), 2u);
    EXPECT_EQ(discovery.scheduler.pending(), 1u) << "the next poll is still due";
}

TEST(TailscaleDiscovery, ParsingKeepsEveryPeerWithCheckedFields)
{
    auto parsed = TailscaleDiscoveryProvider::parse(statusDocument);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    // The list is ordered by display name, not by key: "h.ts.net" comes before "studio", although
    // "nodekey:1f0e" sorts before "nodekey:2a7c".
    const auto& unnamed = (*parsed)[0];
    // The id is the member name under "Peer", not the "ID" field inside the entry, which is "n3"
    // for this peer.
    EXPECT_EQ(unnamed.id, "nodekey:2a7c");
    EXPECT_EQ(unnamed.hostName, "");
    EXPECT_EQ(unnamed.displayName, "h.ts.net");
    EXPECT_FALSE(unnamed.lastSeen) << "a date without a fraction is no date";
    EXPECT_FALSE(unnamed.online);
    const auto& studio = (*parsed)[1];
    EXPECT_EQ(studio.os, "macOS");
    EXPECT_TRUE(studio.online);
    EXPECT_EQ(studio.tailscaleIPs, (std::vector<std::string> { "100.64.0.7", "fd7a:115c:a1e0::7" }));
    EXPECT_EQ(studio.lastSeen, time::parseIso8601("2024-05-01T10:20:30.123Z").value());

    // Wrong-typed members fall back; addresses outside the tailnet's ranges are dropped.
    parsed = TailscaleDiscoveryProvider::parse(R"({"Peer": {
        "k1": {"HostName": "beta", "Online": "yes", "OS": 7, "TailscaleIPs": ["8.8.8.8", "100.128.0.1", "100.127.255.254", "fd7a:115c:a1e1::1"]},
        "k2": {"DNSName": "gamma.ts.net."},
        "k3": {"HostName": "", "DNSName": ""},
        "k4": {"HostName": "Alpha", "TailscaleIPs": "100.64.0.1"},
        "k5": {"HostName": "alpha"}}})");
    ASSERT_TRUE(parsed);
    // A missing HostName is replaced by the key, so "k2" is shown under that name and its DNSName
    // is not used. An empty HostName is kept, which makes the display name fall to the DNSName
    // and, as that is empty too for "k3", to the key.
    EXPECT_EQ(displayNames(*parsed), (std::vector<std::string> { "Alpha", "alpha", "beta", "k2", "k3" }));
    EXPECT_EQ((*parsed)[2].tailscaleIPs, std::vector<std::string> { "100.127.255.254" });
    EXPECT_FALSE((*parsed)[2].online);
    EXPECT_FALSE((*parsed)[2].os);
    EXPECT_EQ((*parsed)[3].hostName, "k2") << "no HostName: the key";
    // The address of "Alpha" lies in range, but it is given as a bare string and not in an array,
    // so it is not taken.
    EXPECT_TRUE((*parsed)[0].tailscaleIPs.empty());

    struct Case {
        const char* document;
        // No value means the document could not be used at all, while 0 means it was read and
        // holds no peers. Polling depends on the difference: the first keeps the old list, the
        // second clears it.
        std::optional<std::size_t> count;
    };
    // In the last row a single entry that is no object discards the whole map, including the
    // well-formed "a" beside it. A wrong-typed field inside an entry, as above, costs only that
    // field.
    const Case cases[] = {
        { "", std::nullopt },
        { "[1, 2]", std::nullopt },
        { R"({"Peer": {"a": {}, )", std::nullopt },
        { R"({"Self": {}})", 0 },
        { R"({"Peer": [{"HostName": "a"}]})", 0 },
        { R"({"Peer": {"a": {"HostName": "a"}, "b": 5}})", 0 },
    };
    for (const auto& each : cases) {
        auto result = TailscaleDiscoveryProvider::parse(each.document);
        // Asserting that both sides agree on having a value is what makes reading `*each.count`
        // valid inside the branch below.
        ASSERT_EQ(result.has_value(), each.count.has_value()) << each.document;
        if (result) {
            EXPECT_EQ(result->size(), *each.count) << each.document;
        }
    }

    // The count of 1100 has to stay above `maxPeers`, or the cap would not be reached and the
    // comparison below would fail.
    nlohmann::json crowded = { { "Peer", nlohmann::json::object() } };
    for (int i = 0; i < 1100; ++i)
        crowded["Peer"]["node" + std::to_string(i)] = { { "HostName", "h" + std::to_string(i) } };
    EXPECT_EQ(TailscaleDiscoveryProvider::parse(crowded.dump())->size(), TailscaleDiscoveryProvider::maxPeers);
}

// The folder comes first because the keychain and the runtime keep their data under it, and the
// keychain comes before the runtime, which refers to it. Destruction runs the other way round, so
// the files go last.
struct TailnetNode {
    TailnetNode() { node.identity().initialize(); }
    test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
    std::string id() { return node.identity().nodeID(); }
};

TEST(TailscaleTransport, DialsOnlyTheTailnetAddressAndOnlyTheNodeAskedFor)
{
    // A dials and B listens. C takes no part in any connection and only lends its id for the
    // mismatch further down.
    TailnetNode a, b, c;
    // B listens with a LAN transport because the tailnet transport only dials and hands out no
    // inbound channels. The dial to B's port therefore shows that the two can talk to each other.
    LANTransport listener(b.node.io(), b.node.identity(), "studio", std::make_shared<InProcessServiceDirectory>(), {});
    auto inbound = listener.incoming();
    ASSERT_TRUE(listener.start());
    const auto hostPort = "127.0.0.1:" + std::to_string(*listener.listenPort());
    TailscaleTransport tailnet(a.node.io());
    EXPECT_EQ(tailnet.transportID(), "tailscale");

    auto endpoint = [](std::string nodeID, std::optional<std::string> lan, std::optional<std::string> tailnetHostPort) {
        return PeerEndpoint::make(nodeID, std::nullopt, std::move(lan), std::move(tailnetHostPort), {}, std::nullopt);
    };
    EXPECT_EQ(tailnet.connect(endpoint(b.id(), hostPort, std::nullopt), a.node.identity(), "desk").error(), MeshTransportError::notStarted)
        << "never falls back to the LAN address";
    // A host without a port gives nothing to dial and is reported in the same way as a missing
    // address.
    EXPECT_EQ(tailnet.connect(endpoint(b.id(), std::nullopt, "127.0.0.1"), a.node.identity(), "desk").error(), MeshTransportError::notStarted);
    auto target = TailscaleTransport::dialTarget(endpoint(b.id(), std::nullopt, "100.64.0.7:4100"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, "100.64.0.7");
    EXPECT_EQ(target->port, 4100);

    // `PeerEndpoint::make` lower-cases the id, so asking for B in capitals must still match the
    // identity B presents.
    auto upper = b.id();
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    auto channel = tailnet.connect(endpoint(upper, std::nullopt, hostPort), a.node.identity(), "desk");
    ASSERT_TRUE(channel) << channel.error().message;
    auto accepted = inbound->pop();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE((*channel)->sendSigned("ping from a"));
    EXPECT_EQ((*accepted)->receiveSigned().value(), "ping from a");
    ASSERT_TRUE((*accepted)->sendSigned("ping from b"));
    EXPECT_EQ((*channel)->receiveSigned().value(), "ping from b");

    // The address now belongs to B, but C was asked for.
    auto stale = tailnet.connect(endpoint(c.id(), std::nullopt, hostPort), a.node.identity(), "desk");
    // The dial itself reaches a live node, but that node proves to be B. The transport reports an
    // identity failure and not a lost connection, so a reused address cannot pass for the wanted
    // peer.
    EXPECT_EQ(stale.error(), MeshTransportError::identityDocumentInvalid);
    // B cannot know that the dialler wanted someone else, so its side still yields a channel. It
    // has to be popped to see that it is dead.
    auto strangers = inbound->pop();
    ASSERT_TRUE(strangers);
    EXPECT_FALSE((*strangers)->receiveSigned()) << "the dialler hung up";

    EXPECT_TRUE(tailnet.incoming()->isClosed());
    EXPECT_TRUE(tailnet.incoming()->isClosed());
    tailnet.stop();
    // Stopping is final for dialling: `start()` still reports success afterwards, yet `connect()`
    // goes on answering `closed`, even for an endpoint that worked before.
    EXPECT_TRUE(tailnet.start());
    EXPECT_EQ(tailnet.connect(endpoint(b.id(), std::nullopt, hostPort), a.node.identity(), "desk").error(), MeshTransportError::closed);
    EXPECT_TRUE((*channel)->sendSigned("still open")) << "stopping leaves handed-out channels to their owner";
}

} // namespace
} // namespace kiv::mesh
