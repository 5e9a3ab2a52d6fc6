// Three "Kiv" programs as mesh nodes: A and B trust each other; C, new to
// A, asks for a link while strangers with identities of their own dial A,
// four from C's own address and then sixty from ten addresses with C's
// among them. Every time C's request either awaits A's owner or C
// is told it was not sent, never told it went when A dropped it; and as C
// speaks at once and the strangers never do, it gets through.

#include "MeshProgram.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Transport/NWFrameTransport.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace kiv::meshprogram {
namespace {

constexpr int tries = 10;
constexpr auto pendingWithin = std::chrono::seconds(2);

// An identity of its own that dials A from a chosen loopback address and
// then says nothing.
struct Stranger {
    Stranger() { node.identity().initialize(); }

    std::unique_ptr<mesh::MeshAuthenticatedChannel> dial(const std::string& from, std::uint16_t port)
    {
        namespace ip = boost::asio::ip;
        ip::tcp::socket socket(node.io()->context());
        boost::system::error_code error;
        socket.open(ip::tcp::v4(), error);
        socket.bind({ ip::make_address(from), 0 }, error);
        socket.connect({ ip::make_address("127.0.0.1"), port }, error);
        if (error)
            return nullptr;
        auto channel = mesh::MeshAuthenticatedChannel::connectOver(std::make_unique<mesh::NWFrameTransport>(node.io(), std::move(socket)),
            node.identity(), "Stranger", {});
        return channel ? std::move(*channel) : nullptr;
    }

    test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    mesh::MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
};

// One round of strangers dialling A, each once and holding its channel:
// four from C's own address, then sixty from ten addresses, C's among them.
class StrangerFlood {
public:
    static constexpr std::size_t firstFromOwnAddress = 4;

    StrangerFlood(std::vector<std::unique_ptr<Stranger>>& strangers, std::uint16_t port)
        : m_thread([this, &strangers, port](std::stop_token stop) { run(stop, strangers, port); })
    {
    }

    std::size_t dials() const { return m_dials.load(); }

private:
    static std::string addressOf(std::size_t turn)
    {
        if (turn < firstFromOwnAddress)
            return "127.0.0.1";
        return "127.0.0." + std::to_string(1 + (turn - firstFromOwnAddress) % 10);
    }

    void run(std::stop_token stop, std::vector<std::unique_ptr<Stranger>>& strangers, std::uint16_t port)
    {
        for (std::size_t turn = 0; turn < strangers.size() && !stop.stop_requested(); ++turn) {
            m_held.push_back(strangers[turn]->dial(addressOf(turn), port));
            ++m_dials;
        }
    }

    std::vector<std::unique_ptr<mesh::MeshAuthenticatedChannel>> m_held;
    std::atomic<std::size_t> m_dials { 0 };
    std::jthread m_thread;
};

bool requestPendingAt(RunningProgram& program, const std::string& requester)
{
    auto pending = ask(program, "GET", "/v1/mesh/links").body;
    if (!pending.is_object())
        return false;
    for (const auto& row : pending["pending"])
        if (row.value("requesterNodeID", "") == requester)
            return true;
    return false;
}

TEST(MeshLinkFloodProgram, ANewNodesLinkRequestAwaitsTheOwnerOrIsSaidUnsentWhileStrangersDialFromItsAddress)
{
    test::TempDir shared;
    const auto folder = shared.path() + "/discovery";
    std::filesystem::create_directories(folder);
    RunningProgram a({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    RunningProgram b({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    RunningProgram c({ { "KIV_MESH_DISCOVERY_DIR", folder } }, {}, meshOnSettings);
    for (auto* program : { &a, &b, &c }) {
        ASSERT_EQ(program->port.wait_for(patience), std::future_status::ready) << program->problem;
        ASSERT_TRUE(within([&] { return meshField(*program, "nodeID").size() == 32 && meshField(*program, "listenPort").size() > 1; }));
    }
    const auto idA = meshField(a, "nodeID");
    const auto idB = meshField(b, "nodeID");
    const auto idC = meshField(c, "nodeID");
    const auto portA = static_cast<std::uint16_t>(std::stoi(meshField(a, "listenPort")));

    // A and B trust each other through their owners.
    ASSERT_TRUE(within([&] { return peerRow(b, idA).has_value(); }));
    ASSERT_EQ(ask(b, "POST", "/v1/mesh/links", { { "node_id", idA } }).body.value("sent", false), true);
    ASSERT_TRUE(within([&] { return requestPendingAt(a, idB); }));
    ASSERT_EQ(ask(a, "POST", "/v1/mesh/links/" + idB + "/accept").body.value("accepted", false), true);
    ASSERT_TRUE(within([&] { return trustedSameOwner(b, idA); }));
    ASSERT_TRUE(within([&] { return peerRow(c, idA).has_value(); }));

    std::vector<std::unique_ptr<Stranger>> strangers(64);
    for (auto& stranger : strangers)
        stranger = std::make_unique<Stranger>();

    int pendingInTime = 0;
    int saidUnsent = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        StrangerFlood flood(strangers, portA);
        ASSERT_TRUE(within([&] { return flood.dials() >= StrangerFlood::firstFromOwnAddress; }));
        auto linked = ask(c, "POST", "/v1/mesh/links", { { "node_id", idA } });
        ASSERT_EQ(linked.status, "HTTP/1.1 200 OK") << linked.body;
        if (!linked.body.value("sent", false)) {
            EXPECT_FALSE(linked.body.value("reason", "").empty()) << linked.body;
            RecordProperty("unsentReason", linked.body.value("reason", ""));
            RecordProperty("unsentTry", attempt);
            ++saidUnsent;
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + pendingWithin;
        bool pending = requestPendingAt(a, idC);
        while (!pending && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pending = requestPendingAt(a, idC);
        }
        EXPECT_TRUE(pending) << "try " << attempt << ": C was told \"sent\":true and A holds no request from it";
        if (pending) {
            ++pendingInTime;
            ASSERT_EQ(ask(a, "POST", "/v1/mesh/links/" + idC + "/reject", nlohmann::json::object()).body.value("rejected", false), true);
        }
    }
    EXPECT_EQ(pendingInTime + saidUnsent, tries);
    // C speaks at once, so the silent strangers before it on its address
    // give way to it: its request gets through. A try can still be lost to
    // a race (one of seventy here), and then C is told so.
    EXPECT_GE(pendingInTime, tries / 2) << saidUnsent << " tries said unsent";
    RecordProperty("pendingInTime", pendingInTime);
    RecordProperty("saidUnsent", saidUnsent);
    EXPECT_FALSE(trustedSameOwner(a, idC)) << "a request is never a link";

    c.stop();
    b.stop();
    a.stop();
    EXPECT_TRUE(a.exitedCleanly && b.exitedCleanly && c.exitedCleanly);
}

} // namespace
} // namespace kiv::meshprogram
