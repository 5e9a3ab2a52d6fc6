// The brain subscription holder and the desktop's bridges over a real brain
// host on a free port: the trace and the registrations when the brain
// appears, and the draft hook over a recording stand-in.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Files.h"
#include "KivDesktop/Hosts/DesktopBridges.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

// Runs a real brain host in temporary folders and checks what follows when its brain appears: the
// holder registers the apps backed by it, may reactivate the one in front, and gives the autonomy
// host its registry. Binding comes before the launch, and a shutdown has to become idle before the
// next launch. The trace file serves as evidence for steps with no other visible result. The draft
// test stands apart and uses no brain.
class BrainBoundTest : public ::testing::Test {
protected:
    brain::BrainOptions options()
    {
        brain::BrainOptions options;
        options.directory = data.path();
        options.settingsDirectory = settings.path();
        options.port = freePort();
        options.bindHost = "127.0.0.1";
        // A free port where no model server is expected, so the tests do not depend on one running
        // on the machine.
        options.endpoints.ollamaBaseURL = localURL(freePort(), "");
        return options;
    }

    std::string trace() const { return base::readFile(tracer.path()).value_or(""); }

    QApplication& app { application() };
    appkit::QtMainQueue mainQueue { app };
    kiv::test::TempDir data;
    kiv::test::TempDir settings;
    kiv::test::TempDir state;
    DebugTrace tracer { state.path() + "/logs/kiv-debug.log" };
    // Declared last because its initializer calls options(), which reads the folders above, and so
    // that it is destroyed before they are.
    BrainHost host { options(), mainQueue };
};

TEST_F(BrainBoundTest, BindBeforeTheBrainRegistersWhenItAppears)
{
    std::vector<std::string> registered;
    std::vector<std::string> activated;
    std::string inFront = "kiv.memory";
    AutonomyHost autonomy;
    // Runs once per registered app and checks that the brain is already attached at that moment,
    // not added later.
    BrainSubscriptionHolder holder(tracer, mainQueue, [&](std::shared_ptr<appkit::KivApp> app) {
        registered.push_back(app->id());
        auto* backed = dynamic_cast<BrainBackedApp*>(app.get());
        EXPECT_TRUE(backed && backed->brain()) << app->id();
    });

    // The hook reads inFront by reference at each call, so changing the variable later changes
    // which app counts as being in front.
    holder.bind(host, { .activeAppID = [&]() -> std::optional<std::string> { return inFront; }, .activate = [&](const std::string& id) { activated.push_back(id); } },
        autonomy);
    EXPECT_NE(trace().find("[BrainHolder] bind called; bound already? false; brain running? false\n"), std::string::npos) << trace();
    EXPECT_TRUE(registered.empty());

    host.launch();
    // The count only ends the wait; the next check fixes the exact ids and their order.
    ASSERT_TRUE(waitFor([&] { return registered.size() == 4; })) << trace();
    EXPECT_EQ(registered, (std::vector<std::string> { "kiv.memory", "ai.qavo.apps.knowledge-wiki", "kiv.virurodo", "kiv.chats" }));
    EXPECT_EQ(activated, std::vector<std::string> { "kiv.memory" }) << "the memory app in front is rebuilt with the live store";
    EXPECT_NE(trace().find("[BrainHolder] sink fired — memory store missing? no\n"), std::string::npos);
    auto served = autonomy.proactiveAgentIDs();
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(served.front(), "vello") << "the lead agent is served first";

    // The autonomy host now reads the brain's registry: with the lead agent's
    // autonomy switched off it no longer serves it.
    http::HttpRequest switchOff { .method = "PUT", .url = localURL(host.port(), "/v1/agents/vello"), .headers = {}, .body = R"({"autonomyEnabled":false})" };
    switchOff.headers.add("Content-Type", "application/json");
    // The change goes through the gateway and not through the autonomy host, so the shorter list
    // below shows that the host reads live data and not a copy taken at binding.
    auto switched = fetch(switchOff);
    ASSERT_TRUE(switched && switched->status == 200) << (switched ? switched->body : switched.error().message);
    served = autonomy.proactiveAgentIDs();
    EXPECT_EQ(std::ranges::find(served, "vello"), served.end());

    // Binding again while bound returns early, before the empty hooks given here matter; the trace
    // is what shows it.
    holder.bind(host, {}, autonomy);
    EXPECT_NE(trace().find("bind called; bound already? true; brain running? true\n"), std::string::npos);
    EXPECT_NE(trace().find("[BrainHolder] EARLY RETURN — already bound\n"), std::string::npos);

    // A later brain registers again; another app in front stays in front.
    inFront = "kiv.settings";
    host.shutdown();
    // The relaunch uses the same port and data folder, so the old brain must be fully stopped
    // first.
    ASSERT_TRUE(host.waitUntilIdle(kWaitLimit));
    host.launch();
    // Four registrations from the first brain and four from the second make 8: the single binding
    // outlasts a restart.
    ASSERT_TRUE(waitFor([&] { return registered.size() == 8; }));
    EXPECT_EQ(activated.size(), 1u);
    // The host belongs to the fixture and outlives the holder, the autonomy host and the captured
    // vectors, so its brain is stopped while they still exist.
    host.shutdown();
    ASSERT_TRUE(host.waitUntilIdle(kWaitLimit));
}

// An in-memory draft store. It hands out copies and removes by draft id, so choosing which draft
// belongs to an app is left to the hook under test.
struct Drafts : ModuleDrafts {
    std::vector<Draft> stored;
    std::vector<Draft> drafts() const override { return stored; }
    void remove(const std::string& id) override
    {
        std::erase_if(stored, [&](const Draft& draft) { return draft.id == id; });
    }
};

TEST(DesktopBridgesTest, DraftRemovalDeletesOnlyTheFirstDraftForTheApp)
{
    Drafts drafts;
    drafts.stored = { { "one", "app.x" }, { "other", "app.y" }, { "two", "app.x" } };
    appcontrol::DockNavigationBridge dock;
    // The hook works on this same store through the pointer, which is why the store is declared
    // before the dock and outlives it.
    fillDockHooks(dock, {}, &drafts);
    EXPECT_FALSE(dock.setActiveAppID) << "no app host: activation is not wired";
    ASSERT_TRUE(dock.deleteDraftByTargetAppID);
    // Removes "one" and leaves "other" and "two", so index 1 is now "two". The second call removes
    // that one, and the third finds no draft for app.x and returns false.
    EXPECT_TRUE(dock.deleteDraftByTargetAppID("app.x"));
    ASSERT_EQ(drafts.stored.size(), 2u);
    EXPECT_EQ(drafts.stored[1].id, "two");
    EXPECT_TRUE(dock.deleteDraftByTargetAppID("app.x"));
    EXPECT_FALSE(dock.deleteDraftByTargetAppID("app.x"));
}

} // namespace
} // namespace kiv::desktop::test
