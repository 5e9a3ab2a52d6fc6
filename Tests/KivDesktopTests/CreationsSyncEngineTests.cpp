// The creations sync against two test servers on 127.0.0.1 that serve the
// gateway's creations routes, reached through a mesh stand-in that speaks
// plain HTTP to them, with a real creations store on a temporary folder and
// the timing seam advanced by hand.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Hosts/CreationsSyncEngine.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kiv::desktop::test {
namespace {

// Each peer's gateway is a test server; a request is plain HTTP to it.
class HttpMesh : public MeshRequests {
public:
    // The servers are borrowed, not owned: the fixture declares them before the mesh, so they
    // outlive it. A test changes who counts as a peer by assigning a new map.
    std::map<std::string, kiv::test::TestHttpServer*> peers;

    std::set<std::string> sameOwnerNodeIDs() override
    {
        std::set<std::string> ids;
        for (const auto& [id, server] : peers)
            ids.insert(id);
        return ids;
    }

    std::optional<Reply> requestOverMesh(const std::string& nodeID, const std::string& method, const std::string& path,
        const std::map<std::string, std::string>&, const std::optional<std::string>&, std::chrono::seconds timeout) override
    {
        auto peer = peers.find(nodeID);
        if (peer == peers.end())
            return std::nullopt;
        http::RequestOptions options;
        options.absoluteTimeout = timeout;
        auto answer = http::HttpClient().sendReadingRefusals({ .method = method, .url = peer->second->url(path) }, options);
        if (!answer)
            return std::nullopt;
        // The status is handed on as it came, while an unknown node or a failed send gives no
        // value, so the two cases stay apart for the engine.
        return Reply { answer->status, {}, answer->body };
    }
};

nlohmann::json folderItem(const std::string& kind, const std::string& uuid)
{
    return { { "kind", kind }, { "uuid", uuid }, { "files", nlohmann::json::array({ { { "name", "scene.json" }, { "dataB64", base::base64Encode("{}") } } }) } };
}

nlohmann::json manifest(std::vector<std::pair<std::string, std::string>> entries)
{
    // Starts as an explicit empty array, so manifest({}) gives {"entries": []}; a default json
    // value would leave null there.
    nlohmann::json list = nlohmann::json::array();
    for (auto& [kind, uuid] : entries)
        list.push_back({ { "kind", kind }, { "uuid", uuid } });
    return { { "entries", list } };
}

class CreationsSyncTest : public ::testing::Test {
protected:
    CreationsSyncTest()
    {
        mesh.peers = { { "peer-a", &peerA }, { "peer-b", &peerB } };
        // Every member exists by the time the constructor body runs, so the callback may touch
        // syncedPosts. The token is declared last and therefore destroyed first, while the counter
        // and the center are still there.
        synced = center.addObserver(std::string(CreationsSyncEngine::kDidSyncNotification), [this](const notify::Notification&) { ++syncedPosts; });
    }

    std::vector<std::string> itemTargets(const kiv::test::TestHttpServer& server) const
    {
        std::vector<std::string> targets;
        for (const auto& request : server.requests())
            if (request.target.starts_with("/v1/creations/item"))
                targets.push_back(request.target);
        return targets;
    }

    // Idle does not mean that the sync notification has been delivered, so tests that count posts
    // also wait for the count or process events.
    bool idleAfterSweep() { return waitFor([&] { return !engine.isSweeping(); }); }

    QApplication& app { application() };
    appkit::QtMainQueue mainQueue { app };
    ManualScheduler scheduler;
    kiv::test::TempDir data;
    kiv::test::TestHttpServer peerA;
    kiv::test::TestHttpServer peerB;
    HttpMesh mesh;
    notify::NotificationCenter center;
    std::shared_ptr<brain::CreationsStore> store { std::make_shared<brain::CreationsStore>(data.path(), nullptr) };
    // Declared after the objects it is handed, and so destroyed before them. It works on the
    // fixture's mesh itself, so peers changed before start() are the ones it asks.
    CreationsSyncEngine engine { mesh, store, scheduler, mainQueue, center };
    std::atomic<int> syncedPosts { 0 };
    notify::ObserverToken synced;
};

TEST_F(CreationsSyncTest, ASweepSkipsAPeerWithoutAManifestAndStoresWhatTheOtherHasOnce)
{
    // peer-a answers 404 to everything; peer-b holds two missing creations,
    // one we hold, one we refuse and one of an unknown kind.
    ASSERT_TRUE(store->applyItem(*brain::creationItemFromJson(folderItem("spawner", "held"))));
    // Of the five entries three should be asked for: s-1, bad..id and "a b". The held one is
    // skipped because the store has it, "../x" because its kind is unknown.
    peerB.reply("GET", "/v1/creations/manifest",
        { .status = 200, .headers = {}, .body = manifest({ { "spawner", "held" }, { "spawner", "s-1" }, { "intersector", "bad..id" }, { "../x", "y" }, { "image", "a b" } }).dump() });
    // bad..id is served in full, which leaves the refusal to the store; "a b" falls through to the
    // 404.
    peerB.handle("GET", "/v1/creations/item", [](const kiv::test::ReceivedRequest& request) {
        if (request.target == "/v1/creations/item?kind=spawner&uuid=s-1")
            return kiv::test::ScriptedReply { .status = 200, .headers = {}, .body = folderItem("spawner", "s-1").dump() };
        if (request.target == "/v1/creations/item?kind=intersector&uuid=bad..id")
            return kiv::test::ScriptedReply { .status = 200, .headers = {}, .body = folderItem("intersector", "bad..id").dump() };
        return kiv::test::ScriptedReply { .status = 404, .headers = {}, .body = {} };
    });

    engine.start();
    // A second start must change nothing: the single request to peer-a and the single pending
    // timer checked below would show a sweep of its own.
    engine.start();
    ASSERT_TRUE(idleAfterSweep());
    ASSERT_TRUE(waitFor([&] { return syncedPosts == 1; }));
    EXPECT_EQ(peerA.requests().size(), 1u) << "the 404 manifest ends the work with that peer";
    EXPECT_EQ(itemTargets(peerB), (std::vector<std::string> { "/v1/creations/item?kind=spawner&uuid=s-1",
                                      "/v1/creations/item?kind=intersector&uuid=bad..id", "/v1/creations/item?kind=image&uuid=a%20b" }))
        << "held and unknown kinds are never requested; values are percent-encoded";
    EXPECT_TRUE(base::readFile(data.path() + "/spawner_creations/s-1/scene.json"));
    EXPECT_EQ(scheduler.pending(), 1u) << "the next sweep waits 120 s";

    // The next sweep finds s-1 stored and asks only for what is still missing.
    scheduler.advance(CreationsSyncEngine::kInterval);
    // Five is the three item requests of the first sweep plus two now, for bad..id and "a b". One
    // pending timer shows that the sweep after this one has been scheduled as well.
    ASSERT_TRUE(waitFor([&] { return scheduler.pending() == 1 && !engine.isSweeping() && itemTargets(peerB).size() == 5; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(syncedPosts, 1) << "nothing new stored, nothing posted";
}

TEST_F(CreationsSyncTest, AForceSyncDuringASweepIsDroppedAndOneWhileIdleSweepsAtOnce)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> manifests { 0 };
    // The handler holds its reply until the promise is set, which keeps the sweep in progress for
    // as long as the test needs. The shared future stays ready afterwards, so the second sweep's
    // request is answered at once.
    peerA.handle("GET", "/v1/creations/manifest", [&, released](const kiv::test::ReceivedRequest&) {
        ++manifests;
        released.wait();
        return kiv::test::ScriptedReply { .status = 200, .headers = {}, .body = manifest({}).dump() };
    });
    mesh.peers = { { "peer-a", &peerA } };
    engine.start();
    ASSERT_TRUE(waitFor([&] { return manifests == 1; }));
    EXPECT_TRUE(engine.isSweeping());
    center.post(std::string(CreationsSyncEngine::kForceSyncNotification));
    // The poke has to be handled while the reply is still held back; with the reply released
    // first, the sweep might be over and the poke would start another.
    QCoreApplication::processEvents();
    release.set_value();
    ASSERT_TRUE(idleAfterSweep());
    // A poke that had been remembered instead of dropped would get its chance to start a sweep
    // here.
    QCoreApplication::processEvents();
    EXPECT_EQ(manifests, 1) << "the poke during the sweep was dropped";

    center.post(std::string(CreationsSyncEngine::kForceSyncNotification));
    ASSERT_TRUE(waitFor([&] { return manifests == 2; }));
    ASSERT_TRUE(idleAfterSweep());
}

TEST_F(CreationsSyncTest, WithNoSameOwnerPeersASweepAsksNobody)
{
    MeshRequests nobody;
    // The fixture's own engine is not started, so the one pending timer belongs to this one. With
    // no peers the sweep is over by the time start() returns, which is why nothing is waited for.
    CreationsSyncEngine lonely(nobody, store, scheduler, mainQueue, center);
    lonely.start();
    EXPECT_FALSE(lonely.isSweeping());
    EXPECT_EQ(scheduler.pending(), 1u);
    EXPECT_TRUE(peerA.requests().empty());
}

} // namespace
} // namespace kiv::desktop::test
