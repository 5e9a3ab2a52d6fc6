// Links between two running brains as their owners decide them through the
// mesh routes: one owner asks, the other's brain lists the request, and its
// owner accepts or rejects it; answers nobody asked for change nothing.

#include "MeshBrains.h"

#include "KivMesh/Runtime/MeshLinkMessages.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kiv::brain::test::meshlinks {
namespace {

// Text that is not JSON gives a discarded value, on which contains() is false, so a check for a
// key fails without throwing.
nlohmann::json bodyOf(const HTTPAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

// Tries the condition before looking at the clock, so it runs at least once, then every 50 ms or
// so. The deadline is checked only between tries, so a slow condition can overrun it.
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

// Finds the node in the peer list the route serves, so tests see what an owner would see; nullopt
// means that it is not listed.
std::optional<nlohmann::json> row(RunningBrain& running, const std::string& nodeID)
{
    const auto list = bodyOf(running.get("/v1/mesh/peers"));
    for (const auto& peer : list["peers"])
        if (peer.value("id", "") == nodeID)
            return peer;
    return std::nullopt;
}

// A reply object without the key yields null here, whose size is 0, so it reads as no requests
// pending.
nlohmann::json pending(RunningBrain& running) { return bodyOf(running.get("/v1/mesh/links"))["pending"]; }

// The whole message must match, labels and reason included, but the event may stand anywhere in
// the log.
bool logged(RunningBrain& running, const std::string& message)
{
    const auto log = bodyOf(running.get("/v1/mesh/activity"));
    for (const auto& event : log["events"])
        if (event.value("message", "") == message)
            return true;
    return false;
}

// A node that is not listed, or a row without either flag, counts as not linked.
bool trustedSameOwner(RunningBrain& running, const std::string& nodeID)
{
    auto found = row(running, nodeID);
    return found && found->value("trusted", false) && found->value("same_owner", false);
}

// Returns the route's raw answer. A 200 does not mean that the request went out; the "sent" field
// tells that.
HTTPAnswer askForLink(RunningBrain& from, const std::string& to)
{
    return from.request("POST", "/v1/mesh/links", nlohmann::json { { "node_id", to } }.dump());
}

TEST(MeshLinkRoutes, BadRequestsAreRefusedWithTheirCause)
{
    RunningBrain running(meshOn());
    const auto someone = std::string(32, 'c');
    struct Case {
        std::string target;
        std::string body;
        int status;
    };
    // The order of checks shows in the statuses. A malformed id gives 400, while a well-formed id
    // with no pending request gives 404. A reason of 5 gives 400 where "busy" gives 404, so the
    // body is checked before the request is looked up. The padded body has a valid node_id and
    // fails only on its size, with over 17408 characters.
    const std::vector<Case> cases {
        { "/v1/mesh/links", R"({"node_id":"abc"})", 400 },
        { "/v1/mesh/links", R"({"node_id":7})", 400 },
        { "/v1/mesh/links", "[]", 400 },
        { "/v1/mesh/links", R"({"node_id":")" + someone + R"(","x":")" + std::string(17 * 1024, 'x') + R"("})", 413 },
        { "/v1/mesh/links/abc/accept", "", 400 },
        { "/v1/mesh/links/" + someone + "/forget", "", 404 },
        { "/v1/mesh/links/" + someone + "/reject", R"({"reason":5})", 400 },
        { "/v1/mesh/links/" + someone + "/accept", "", 404 },
        { "/v1/mesh/links/" + someone + "/reject", R"({"reason":"busy"})", 404 },
    };
    for (const auto& testCase : cases) {
        auto answer = running.request("POST", testCase.target, testCase.body);
        EXPECT_EQ(answer.status, testCase.status) << testCase.target << " " << testCase.body.substr(0, 40) << ": " << answer.body;
        EXPECT_TRUE(bodyOf(answer).contains("error")) << answer.body;
    }
    // An unreachable node is reported in the body under a 200, not as an HTTP error. The default
    // of true makes a missing "sent" field fail the check.
    auto unreachable = askForLink(running, someone);
    ASSERT_EQ(unreachable.status, 200) << unreachable.raw;
    EXPECT_FALSE(bodyOf(unreachable).value("sent", true)) << "no way to reach that node";
    EXPECT_TRUE(bodyOf(unreachable).value("reason", "").starts_with("the node could not be reached: ")) << unreachable.body;
}

// Two brains that trust nobody: B's owner asks A for a link (B dials A), A's
// owner rejects it as busy, a stray accept from B changes nothing, then A's
// owner accepts a new request and both list each other as trusted and the
// same owner's. A request whose sender has gone cannot be accepted and is
// dropped.
TEST(MeshLinkRoutes, OwnersLinkTwoBrainsThatTrustedNobody)
{
    TwoNeighbourBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    // The link request names only a node id, so B must have discovered A before it can dial.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return row(a, idB) && row(b, idA); }));

    auto asked = askForLink(b, idA);
    ASSERT_EQ(asked.status, 200) << asked.raw;
    EXPECT_EQ(bodyOf(asked), (nlohmann::json { { "node_id", idA }, { "sent", true } }));
    // "sent" says that the request left B, not that A has recorded it, hence the wait.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return pending(a).size() == 1; }));
    const auto request = pending(a)[0];
    EXPECT_EQ(request.value("requesterNodeID", ""), idB);
    // Both sides hold the request under the same id: B as the key of its outgoing map, A in the
    // pending entry.
    EXPECT_EQ(request.value("requestID", ""), nodeOf(b).outgoingLinkRequests().begin()->first);
    // The log messages name the other side by label, so both are read here: B's label for A, and
    // the one B's request carried to A.
    const auto labelA = nodeOf(b).peerLabel(idA);
    const auto labelB = request.value("requesterLabel", "");

    auto rejected = a.request("POST", "/v1/mesh/links/" + idB + "/reject", R"({"reason":"busy"})");
    ASSERT_EQ(rejected.status, 200) << rejected.raw;
    EXPECT_TRUE(bodyOf(rejected).value("rejected", false));
    EXPECT_TRUE(pending(a).empty());
    EXPECT_TRUE(logged(a, "Rejected link from " + labelB));
    // A's own state is checked straight after its answer, but the rejection has to travel to B, so
    // B's log is polled.
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return logged(b, labelA + " rejected the link — busy"); }));

    // An accept of a request A never sent is read and ignored: the request
    // that follows it on the channel is listed, and A links nobody.
    auto channel = nodeOf(b).channelPool().current(idA);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->sendSigned(mesh::MeshLinkAccept { "link-accept", "NEVER-SENT", mesh::MeshDate::now() }.encode().value()));
    ASSERT_EQ(askForLink(b, idA).status, 200);
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return pending(a).size() == 1; }));
    // The later request is already listed, so the stray accept before it has been read and these
    // negative checks need no delay. The default of true makes a missing flag fail.
    EXPECT_FALSE(row(a, idB)->value("same_owner", true));
    EXPECT_FALSE(logged(a, labelB + " accepted the link"));

    auto accepted = a.request("POST", "/v1/mesh/links/" + idB + "/accept");
    ASSERT_EQ(accepted.status, 200) << accepted.raw;
    EXPECT_TRUE(bodyOf(accepted).value("accepted", false));
    EXPECT_TRUE(trustedSameOwner(a, idB));
    EXPECT_TRUE(logged(a, "Linked with " + labelB));
    // A links as it answers, while B links only when the accept reaches it.
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return trustedSameOwner(b, idA); }));
    EXPECT_TRUE(logged(b, labelA + " accepted the link"));
    // An empty map means that the rejected request is gone as well as the accepted one.
    EXPECT_TRUE(nodeOf(b).outgoingLinkRequests().empty());

    // Being linked already does not settle a new request: it is listed and waits for the owner
    // like the first.
    ASSERT_EQ(askForLink(b, idA).status, 200);
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return pending(a).size() == 1; }));
    ASSERT_EQ(b.request("POST", "/v1/mesh/stop").status, 200);
    // Waits until A has noticed the loss; before that, the accept could go out on a channel that
    // still looks open.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        auto held = nodeOf(a).channelPool().current(idB);
        return !held || held->isClosed();
    }));
    // Either outcome is right, depending on timing: 404 if A has already dropped the request, or
    // 200 with accepted false if it finds the sender gone while accepting. In both cases the
    // request must then leave the pending list.
    auto late = a.request("POST", "/v1/mesh/links/" + idB + "/accept");
    EXPECT_TRUE(late.status == 404 || (late.status == 200 && !bodyOf(late).value("accepted", true))) << late.raw;
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return pending(a).empty(); }));
}

} // namespace
} // namespace kiv::brain::test::meshlinks
