// Whom a running brain's node trusts, as its owner decides it through the
// mesh routes: trusting, untrusting and relabelling peers, and invites
// minted on one brain and accepted on another.

#include "MeshBrains.h"

#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Trust/InviteCodec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kiv::brain::test {
namespace {

// Parsing with exceptions off turns a malformed body into a discarded value. contains() is false
// on that, so the refusal table reports such an answer as a failed expectation instead of
// throwing.
nlohmann::json bodyOf(const HTTPAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

// Asks the HTTP route rather than the node, so it sees what an owner would see. An unlisted peer
// gives nullopt; the direct dereferences further down rely on an earlier wait having found both
// rows.
std::optional<nlohmann::json> listedPeer(RunningBrain& running, const std::string& nodeID)
{
    const auto list = bodyOf(running.get("/v1/mesh/peers"));
    for (const auto& row : list["peers"])
        if (row.value("id", "") == nodeID)
            return row;
    return std::nullopt;
}

// Tests the condition before the clock, so one that already holds returns without sleeping, and
// one that turns true during the last sleep still counts. The steady clock keeps a change of the
// system time from stretching or cutting the wait.
bool within(std::chrono::seconds patience, const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool online(RunningBrain& running, const std::string& nodeID)
{
    // The pool may hold no channel for the peer, or still hold one that has closed; neither counts
    // as online.
    auto channel = nodeOf(running).channelPool().current(nodeID);
    return channel && !channel->isClosed();
}

// The direction must be "received" as well as the body matching, so an entry for a ping this brain
// sent itself does not pass for an arrival.
bool pingListed(RunningBrain& running, const std::string& body)
{
    const auto log = bodyOf(running.get("/v1/mesh/pings"));
    for (const auto& entry : log["pings"])
        if (entry.value("direction", "") == "received" && entry.value("body", "") == body)
            return true;
    return false;
}

TEST(MeshTrustRoutes, BadRequestsAreRefusedWithTheirCause)
{
    RunningBrain running(meshOn());
    // This ID has the 32-character length of a real one but names no known peer. It therefore gets
    // as far as 404 on relabel and forget, where the short "abc" is refused with 400.
    const auto peer = "/v1/mesh/peers/" + std::string(32, 'c');
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        int status;
    };
    // The expiry rows sit just outside the range: 59 is one second under a minute, and 604801 is
    // one second over seven days (7 × 86400 = 604800). The long label is 17 × 1024 = 17408
    // characters and is refused for its size with 413, not as bad JSON.
    const std::vector<Case> cases {
        { "POST", "/v1/mesh/peers/abc/trust", "{}", 400 },
        { "POST", peer + "/trust", "[1]", 400 },
        { "POST", peer + "/trust", R"({"label":7})", 400 },
        { "POST", peer + "/trust", R"({"label":")" + std::string(17 * 1024, 'x') + R"("})", 413 },
        { "PUT", peer + "/label", R"({"label":"Desk"})", 404 },
        { "PUT", peer + "/label", "{}", 400 },
        { "POST", peer + "/forget", "{}", 404 },
        { "POST", "/v1/mesh/invites", R"({"expires_in":59})", 400 },
        { "POST", "/v1/mesh/invites", R"({"expires_in":604801})", 400 },
        { "POST", "/v1/mesh/invites", R"({"expires_in":"soon"})", 400 },
        { "POST", "/v1/mesh/invites/accept", R"({"invite":"not an invite"})", 400 },
        { "POST", "/v1/mesh/invites/accept", "{}", 400 },
    };
    for (const auto& testCase : cases) {
        auto answer = running.request(testCase.method, testCase.target, testCase.body);
        // Only the first 40 characters of the body are printed, which keeps the oversized label
        // out of the failure message.
        EXPECT_EQ(answer.status, testCase.status) << testCase.method << " " << testCase.target << " " << testCase.body.substr(0, 40) << ": " << answer.body;
        EXPECT_TRUE(bodyOf(answer).contains("error")) << answer.body;
    }
    // A properly minted invite is needed here, so that the refusal below comes from who minted it
    // and not from unreadable text.
    auto minted = bodyOf(running.request("POST", "/v1/mesh/invites", R"({"label":"Desk"})"));
    ASSERT_TRUE(minted.contains("invite")) << minted.dump();
    auto own = running.request("POST", "/v1/mesh/invites/accept", nlohmann::json { { "invite", minted["invite"] } }.dump());
    EXPECT_EQ(own.status, 400) << "a node does not accept its own invite: " << own.body;
}

// Two brains on one directory see each other and trust nobody until their
// owners say so: A's owner mints an invite, B's owner accepts it, A's owner
// trusts B. Then they ping both ways; untrusting B sticks on A until A's
// owner trusts it again; a channel that ends is restored by the reconnect
// pass.
TEST(MeshTrustRoutes, OwnersTrustEachOtherByInviteAndTrustAndUntrustSticks)
{
    TwoNeighbourBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    // Each brain discovers the other in its own time, so both listings are awaited before any row
    // is dereferenced.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return listedPeer(a, idB) && listedPeer(b, idA); }));
    // The fallback is the value that fails the check: a row without a "trusted" field would read
    // as true here, and as false where trust is expected.
    EXPECT_FALSE(listedPeer(a, idB)->value("trusted", true));
    EXPECT_FALSE(listedPeer(b, idA)->value("trusted", true));
    EXPECT_FALSE(online(a, idB) || online(b, idA)) << "no channel forms between untrusted nodes";

    auto minted = a.request("POST", "/v1/mesh/invites", R"({"label":"Desk A","expires_in":600})");
    ASSERT_EQ(minted.status, 200) << minted.raw;
    const auto invite = bodyOf(minted).value("invite", "");
    EXPECT_FALSE(bodyOf(minted).value("expires_at", "").empty());
    const auto acceptBody = nlohmann::json { { "invite", invite } }.dump();
    auto accepted = b.request("POST", "/v1/mesh/invites/accept", acceptBody);
    ASSERT_EQ(accepted.status, 200) << accepted.raw;
    EXPECT_EQ(bodyOf(accepted).value("node_id", ""), idA);
    EXPECT_TRUE(listedPeer(b, idA)->value("trusted", false));
    EXPECT_EQ(listedPeer(b, idA)->value("label", ""), "Desk A");
    // The same text a second time is a conflict, 409, which sets a used invite apart from an
    // expired one, 400.
    auto again = b.request("POST", "/v1/mesh/invites/accept", acceptBody);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(bodyOf(again), (nlohmann::json { { "error", "invite already used" } }));
    // Minted on A's identity directly, because the mint time has to be set: an hour ago with a 60
    // second life, so it ran out 3540 seconds ago. A's own key signs it, which leaves its age as
    // the cause of refusal.
    auto stale = nodeOf(a).identity().mintInvite("Desk A", {}, 60, mesh::InviteCodec::nowEpochSeconds() - 3600);
    ASSERT_TRUE(stale);
    auto expired = b.request("POST", "/v1/mesh/invites/accept", nlohmann::json { { "invite", mesh::InviteCodec::encode(*stale) } }.dump());
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(bodyOf(expired), (nlohmann::json { { "error", "invite expired" } }));

    // B has trusted A since accepting the invite; this makes the trust mutual, and only then is a
    // channel expected.
    auto trusted = a.request("POST", "/v1/mesh/peers/" + idB + "/trust", R"({"label":"Studio B"})");
    ASSERT_EQ(trusted.status, 200) << trusted.raw;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return online(a, idB) && online(b, idA); }));
    auto relabelled = a.request("PUT", "/v1/mesh/peers/" + idB + "/label", R"({"label":"Studio"})");
    ASSERT_EQ(relabelled.status, 200) << relabelled.raw;
    EXPECT_EQ(listedPeer(a, idB)->value("label", ""), "Studio");

    ASSERT_EQ(a.request("POST", "/v1/mesh/pings", R"({"node_id":")" + idB + R"(","body":"from A"})").status, 200);
    ASSERT_EQ(b.request("POST", "/v1/mesh/pings", R"({"node_id":")" + idA + R"(","body":"from B"})").status, 200);
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return pingListed(b, "from A") && pingListed(a, "from B"); }));

    // An ended channel comes back through the reconnect pass.
    nodeOf(b).channelPool().current(idA)->close();
    // B closed its end, and A notices later. Seeing A offline first keeps the next wait from being
    // met by the old channel.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return !online(a, idB); }));
    // Nothing here calls the reconnect pass, so the nodes have to restore the channel by
    // themselves.
    EXPECT_TRUE(within(std::chrono::seconds(25), [&] { return online(a, idB) && online(b, idA); }));

    auto removed = a.request("DELETE", "/v1/mesh/peers/" + idB);
    ASSERT_EQ(removed.status, 200) << removed.raw;
    EXPECT_FALSE(listedPeer(a, idB)->value("trusted", true)) << "still seen, listed untrusted";
    // Running the pass by hand on both nodes avoids waiting for it. B still trusts A, so its side
    // is tried too.
    nodeOf(a).reconnectStaleMeshPeers();
    nodeOf(b).reconnectStaleMeshPeers();
    EXPECT_FALSE(listedPeer(a, idB)->value("trusted", true)) << "no pass trusts it again";
    // The 200 speaks for B's side only; whether A took the ping is read from A's own log.
    ASSERT_EQ(b.request("POST", "/v1/mesh/pings", R"({"node_id":")" + idA + R"(","body":"after untrust"})").status, 200);
    EXPECT_FALSE(pingListed(a, "after untrust"));

    ASSERT_EQ(a.request("POST", "/v1/mesh/peers/" + idB + "/trust", R"({"label":"Studio B"})").status, 200);
    EXPECT_TRUE(listedPeer(a, idB)->value("trusted", false));
}

} // namespace
} // namespace kiv::brain::test
