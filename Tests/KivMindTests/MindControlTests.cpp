/*
 * Drives a control object through a real registry and notification center and checks what it
 * returns, posts and publishes. Each test builds a fixture that registers the control and records
 * three streams: posted queries, refresh posts and state changes. Requests only post notifications
 * here, so the state stays as it was until setSnapshot reports new values.
 */
#include "KivMindCore/DaREvuDediziz.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivNotifications/NotificationCenter.h"

#include <gtest/gtest.h>

namespace kiv::mind {
namespace {

using appcontrol::KivAppState;

// Members are initialised in the order they are declared, and that order matters: the control
// needs the registry and center, and the observers write into the containers above them.
struct ControlFixture {
    appcontrol::KivControlRegistry registry;
    notify::NotificationCenter center;
    std::shared_ptr<DaREvuDediziz> shared = std::make_shared<DaREvuDediziz>(registry, center);
    DaREvuDediziz& control = *shared;
    std::vector<nlohmann::json> queries;
    int refreshes { 0 };
    std::vector<appcontrol::KivAppStateChange> changes;
    notify::ObserverToken queryToken = center.addObserver(std::string(DaREvuDediziz::kQueryNotification),
        [this](const notify::Notification& n) { queries.push_back(n.object); });
    notify::ObserverToken refreshToken
        = center.addObserver(std::string(DaREvuDediziz::kRefreshNotification), [this](const notify::Notification&) { ++refreshes; });
    appcontrol::ObserverHandle changeToken
        = registry.observeStateChanges([this](const appcontrol::KivAppStateChange& change) { changes.push_back(change); });

    ControlFixture() { registry.registerApp(shared); }
};

TEST(MindControl, RefusesWrongActionsAndQueriesWithoutPostingAnything)
{
    // Action names are case-sensitive: "Refresh" is refused here, while "refresh" is accepted in
    // the next test. A missing query and a query of the wrong type give the same message.
    struct Case {
        const char* action;
        KivAppState args;
        const char* error;
    };
    const Case cases[] = {
        { "Refresh", {}, "Unknown action 'Refresh'." },
        { "search", {}, "Param 'query' expected string." },
        { "search", { { "query", 5 } }, "Param 'query' expected string." },
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case keeps the empty-container checks independent of earlier
        // cases.
        ControlFixture f;
        auto answer = f.control.invoke(c.action, c.args);
        ASSERT_FALSE(answer) << c.action;
        EXPECT_EQ(answer.error().message, c.error);
        EXPECT_TRUE(f.queries.empty());
        EXPECT_TRUE(f.changes.empty());
    }
    ControlFixture f;
    EXPECT_FALSE(f.control.applyPatch({ { "query", true } }));
    EXPECT_TRUE(f.queries.empty());
    EXPECT_TRUE(f.changes.empty());
}

TEST(MindControl, SearchAndPatchPostTheQueryAndPublishTheUnchangedState)
{
    ControlFixture f;
    const KivAppState initial { { "count", 0 }, { "query", "" } };
    EXPECT_EQ(f.control.getState().value(), initial);

    EXPECT_EQ(f.control.invoke("search", { { "query", "pets" } }).value(), initial);
    // The unknown key "colour" is ignored rather than refused, and the query beside it is still
    // posted.
    EXPECT_EQ(f.control.applyPatch({ { "query", "x" }, { "colour", "red" } }).value(), initial);
    EXPECT_EQ(f.control.applyPatch({}).value(), initial);
    EXPECT_EQ(f.control.invoke("refresh", { { "ignored", 1 } }).value(), initial);
    EXPECT_EQ(f.queries, (std::vector<nlohmann::json> { "pets", "x" }));
    EXPECT_EQ(f.refreshes, 1);
    // One search, two patches and one refresh publish four changes, although the empty patch and
    // the refresh post no query.
    EXPECT_EQ(f.changes.size(), 4u);

    f.control.setSnapshot({ 12, "cats" });
    const KivAppState reported { { "count", 12 }, { "query", "cats" } };
    EXPECT_EQ(f.control.getState().value(), reported);
    ASSERT_EQ(f.changes.size(), 5u);
    EXPECT_EQ(f.changes.back().state, reported);
}

} // namespace
} // namespace kiv::mind
