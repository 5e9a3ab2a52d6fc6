// Four "Kiv" programs as mesh nodes on one machine, so all dial from
// 127.0.0.1 as computers behind one router do. D asks A for a link, then C
// and E do: each request awaits A's owner on its own, or its sender is told
// why not. A then untrusts D, whose ping and gateway call are refused at
// once with the reason instead of running out their time. And an accept
// that a stopped node never confirms is withdrawn and links neither side.

#include "MeshProgram.h"

#include "KivMesh/Runtime/MeshRuntime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include <signal.h>

namespace kiv::meshprogram {
namespace {

std::size_t pendingRequestsAt(RunningProgram& program)
{
    auto pending = ask(program, "GET", "/v1/mesh/links").body;
    return pending.is_object() ? pending["pending"].size() : 0;
}

bool awaitsOwnerAt(RunningProgram& program, const std::string& requester)
{
    auto pending = ask(program, "GET", "/v1/mesh/links").body;
    if (!pending.is_object())
        return false;
    for (const auto& row : pending["pending"])
        if (row.value("requesterNodeID", "") == requester)
            return true;
    return false;
}

TEST(MeshLinkReceiptProgram, NodesBehindOneAddressEachAwaitTheOwnerAndAnUntrustedNodeIsToldWhyAtOnce)
{
    test::TempDir shared;
    const auto folder = shared.path() + "/discovery";
    std::filesystem::create_directories(folder);
    RunningProgram a({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    RunningProgram c({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    RunningProgram d({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    RunningProgram e({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    for (auto* program : { &a, &c, &d, &e }) {
        ASSERT_EQ(program->port.wait_for(patience), std::future_status::ready) << program->problem;
        ASSERT_TRUE(within([&] { return meshField(*program, "nodeID").size() == 32 && meshField(*program, "listenPort").size() > 1; }));
    }
    const auto idA = meshField(a, "nodeID");
    for (auto* program : { &c, &d, &e })
        ASSERT_TRUE(within([&] { return peerRow(*program, idA).has_value(); }));

    // "Sent" is A's receipt: the request already waits there when the
    // answer comes.
    std::size_t pendingAtA = 0;
    for (auto* asker : { &d, &c, &e }) {
        const auto id = meshField(*asker, "nodeID");
        auto linked = ask(*asker, "POST", "/v1/mesh/links", { { "node_id", idA } });
        ASSERT_EQ(linked.status, "HTTP/1.1 200 OK") << linked.body;
        if (linked.body.value("sent", false)) {
            EXPECT_TRUE(awaitsOwnerAt(a, id)) << id << " was told \"sent\":true and A holds no request from it";
            ++pendingAtA;
        } else {
            EXPECT_FALSE(linked.body.value("reason", "").empty()) << linked.body;
        }
    }
    EXPECT_EQ(pendingAtA, 3u) << "three requests are far from the limit of 16";
    EXPECT_EQ(pendingRequestsAt(a), pendingAtA);

    // D becomes A's and then is untrusted; it asks again over a new channel,
    // which A keeps for the request while telling D it does not trust it.
    const auto idD = meshField(d, "nodeID");
    ASSERT_TRUE(awaitsOwnerAt(a, idD));
    ASSERT_EQ(ask(a, "POST", "/v1/mesh/links/" + idD + "/accept").body.value("accepted", false), true);
    ASSERT_TRUE(within([&] { return trustedSameOwner(d, idA); }));
    ASSERT_EQ(ask(a, "DELETE", "/v1/mesh/peers/" + idD).status, "HTTP/1.1 200 OK");
    // The first ask may meet the channel A just closed, and is told so.
    ASSERT_TRUE(within([&] { return ask(d, "POST", "/v1/mesh/links", { { "node_id", idA } }).body.value("sent", false); }));
    auto ping = ask(d, "POST", "/v1/mesh/pings", { { "node_id", idA }, { "body", "still there?" } });
    EXPECT_EQ(ping.body.value("sent", true), false) << ping.body;
    EXPECT_EQ(ping.body.value("reason", ""), "the node did not take the ping; it answered: this node does not trust you") << ping.body;
    auto call = askPeer(d, idA, "/v1/creations/manifest");
    EXPECT_EQ(call.status, 403) << call.routeStatus << " " << call.body;
    EXPECT_NE(call.body.find("peer not trusted"), std::string::npos) << call.body;

    for (auto* program : { &e, &d, &c, &a })
        program->stop();
    EXPECT_TRUE(a.exitedCleanly && c.exitedCleanly && d.exitedCleanly && e.exitedCleanly);
}

// What the node's activity log says, one message a line.
std::string activityAt(RunningProgram& program)
{
    std::string said;
    auto activity = ask(program, "GET", "/v1/mesh/activity").body;
    for (const auto& event : activity.is_object() ? activity["events"] : nlohmann::json::array())
        said += event.value("message", "") + "\n";
    return said;
}

// E asks A for a link and is then stopped, as a node whose machine sleeps:
// A's accept is not confirmed, so A withdraws it, answers that it is not
// accepted and what E will see, and E is not listed as trusted at A. E,
// resumed, reads the accept and its withdrawal and does not list A as
// trusted either; its request is no longer one A's owner can accept.
TEST(MeshLinkReceiptProgram, AnAcceptToAStoppedNodeIsWithdrawnAndNeitherSideTrustsTheOther)
{
    test::TempDir shared;
    const auto folder = shared.path() + "/discovery";
    std::filesystem::create_directories(folder);
    RunningProgram a({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    RunningProgram e({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    for (auto* program : { &a, &e }) {
        ASSERT_EQ(program->port.wait_for(patience), std::future_status::ready) << program->problem;
        ASSERT_TRUE(within([&] { return meshField(*program, "nodeID").size() == 32 && meshField(*program, "listenPort").size() > 1; }));
    }
    const auto idA = meshField(a, "nodeID");
    const auto idE = meshField(e, "nodeID");
    ASSERT_TRUE(within([&] { return peerRow(e, idA).has_value(); }));
    ASSERT_EQ(ask(e, "POST", "/v1/mesh/links", { { "node_id", idA } }).body.value("sent", false), true);
    ASSERT_TRUE(awaitsOwnerAt(a, idE));

    ASSERT_EQ(::kill(e.pid, SIGSTOP), 0);
    auto accepted = ask(a, "POST", "/v1/mesh/links/" + idE + "/accept");
    ASSERT_EQ(::kill(e.pid, SIGCONT), 0);
    EXPECT_EQ(accepted.status, "HTTP/1.1 200 OK") << accepted.body;
    EXPECT_EQ(accepted.body.value("accepted", true), false) << accepted.body;
    EXPECT_EQ(accepted.body.value("reason", ""), mesh::MeshRuntime::withdrawnAcceptReason()) << accepted.body;
    auto row = peerRow(a, idE);
    EXPECT_FALSE(row && row->value("trusted", false)) << row.value_or(nullptr);

    // E reads the accept and the withdrawal behind it, in that order.
    ASSERT_TRUE(within([&] { return activityAt(e).contains("withdrew its accept of the link"); })) << activityAt(e);
    row = peerRow(e, idA);
    EXPECT_FALSE(row && (row->value("trusted", false) || row->value("same_owner", false))) << row.value_or(nullptr);
    EXPECT_EQ(pendingRequestsAt(a), 0u) << "the request was answered by the withdrawal";
    EXPECT_EQ(ask(a, "POST", "/v1/mesh/links/" + idE + "/reject").status, "HTTP/1.1 404 Not Found");
    row = peerRow(e, idA);
    EXPECT_FALSE(row && row->value("trusted", false)) << row.value_or(nullptr);

    for (auto* program : { &e, &a })
        program->stop();
    EXPECT_TRUE(a.exitedCleanly && e.exitedCleanly);
}

} // namespace
} // namespace kiv::meshprogram
