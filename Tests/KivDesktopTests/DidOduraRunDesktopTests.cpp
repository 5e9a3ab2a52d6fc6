// The module workspace's Run and Retry building real modules against this
// build's host SDK: a draft that includes a header no module can reach
// fails on its own card while another draft stays untouched, and its fix
// request becomes a chat turn; the scaffold runs live inside the workspace,
// and a second Run makes a new live view.

#include "DidOduraWorkspaceFixture.h"
#include "ModuleBuildLimit.h"

#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using didodura::workspace::WorkspaceModel;

// Drives one shared workspace through real module builds: the forge tools create and fill drafts,
// clicks start Run, and the results are read from the model, the notices and the items on screen.
// Because the workspace and its notices outlive a single test, each test names its own drafts and
// measures notices against a count taken beforehand. Builds run in the background, so steps wait
// for a state instead of assuming it, and waits for a build get the longer kModuleBuildLimit.
class DidOduraRunDesktopTest : public ::testing::Test {
protected:
    // Runs once for the suite. The variable that points to the SDK is set before the workspace is
    // made, so the workspace lives entirely under that setting.
    static void SetUpTestSuite()
    {
        s_sdk = std::make_unique<kiv::test::ScopedEnv>("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR);
        s_workspace = std::make_unique<DidOduraWorkspace>();
    }
    // Takes things down in reverse, the workspace before the variable it ran under. Resetting here
    // also keeps both from lasting until the process destroys its statics.
    static void TearDownTestSuite()
    {
        s_workspace.reset();
        s_sdk.reset();
    }
    static DidOduraWorkspace& ws() { return *s_workspace; }
    // Makes a draft through the forge tool and returns its id. It uses EXPECT because GoogleTest's
    // ASSERT macros need a function that returns void.
    static Uuid create(const std::string& name)
    {
        auto draft = ws().toolJSON("forge_draft_create", { { "name", name } });
        EXPECT_TRUE(draft.is_object()) << draft;
        return *Uuid::parse(draft.value("id", std::string()));
    }
    // Selects the draft, then waits until its name is on screen, so that the clicks after it reach
    // the right draft. A failed ASSERT leaves this helper only, not the test that called it.
    static void show(const Uuid& id, const char* name)
    {
        ASSERT_EQ(ws().tool("forge_draft_select", { { "id", id.text() } }).substr(0, 6), "Active");
        ASSERT_TRUE(waitFor([&] { return ws().textOf("kiv.didodura.name") == name; }));
    }

    static inline std::unique_ptr<kiv::test::ScopedEnv> s_sdk;
    static inline std::unique_ptr<DidOduraWorkspace> s_workspace;
};

TEST_F(DidOduraRunDesktopTest, AMissingHeaderFailsOnlyItsOwnDraftAndAskVelloStartsAChatTurn)
{
    ws().openFromBar();
    auto chart = create("Chart Orb");
    // The write names no draft, so it has to come while the chart draft is the active one, before
    // the second draft is created.
    ASSERT_EQ(ws().tool("forge_file_write", { { "path", "Sources/Chart.cpp" }, { "content", "#include <Charts.h>\nint chart() { return 1; }\n" } }).substr(0, 5),
        "Wrote");
    auto calm = create("Calm Orb");
    show(chart, "Chart Orb");
    auto failuresBefore = ws().notices(WorkspaceModel::kInstallFailed).size();

    ws().click("kiv.didodura.run");
    // Both the model and the screen must show the build under way before the test moves to the
    // other draft; otherwise the missing spinner there would prove nothing.
    ASSERT_TRUE(waitFor([&] { return ws().model().isActing(chart) && ws().shows("kiv.didodura.spinner"); }));
    // While it builds, the other draft shows no spinner and can run.
    show(calm, "Calm Orb");
    EXPECT_FALSE(ws().shows("kiv.didodura.spinner"));
    EXPECT_TRUE(ws().item("kiv.didodura.run")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !ws().model().isActing(chart); }, kModuleBuildLimit));
    // Exactly one more notice, although the draft that failed is not the one on screen.
    ASSERT_EQ(ws().notices(WorkspaceModel::kInstallFailed).size(), failuresBefore + 1);
    // A card must not appear here, so the check comes after settling and not straight after the
    // notice.
    ws().settle();
    EXPECT_FALSE(ws().shows("kiv.didodura.errorCard"));

    auto notice = ws().notices(WorkspaceModel::kInstallFailed).back();
    EXPECT_EQ(notice["draftName"], "Chart Orb");
    EXPECT_EQ(notice["errorTitle"], "Chart Orb \u2014 build failed");
    const std::string hint = "\n\n'Charts.h' isn't linkable from a Vaz Evuvi bundle.";
    auto summary = notice["errorSummary"].get<std::string>();
    // Compares the beginning only; the list of available libraries that follows is left to the
    // rules tests. The whole summary is kept to compare with the card later.
    EXPECT_TRUE(summary.starts_with("Charts.h: No such file or directory" + hint)) << summary;

    // The failure waits on its own draft.
    show(chart, "Chart Orb");
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.errorCard"); }));
    EXPECT_EQ(ws().textOf("kiv.didodura.errorTitle"), "Chart Orb \u2014 build failed");
    EXPECT_EQ(ws().textOf("kiv.didodura.errorSummary").toStdString(), summary);
    EXPECT_TRUE(ws().shows("kiv.didodura.output"));
    ws().screenshot("didodura-build-failed-black");

    auto chatsBefore = ws().program.ollama.requests().size();
    ws().click("kiv.didodura.askVello");
    ASSERT_TRUE(waitFor([] { return !ws().notices(WorkspaceModel::kAskVelloFix).empty(); }));
    auto fix = ws().notices(WorkspaceModel::kAskVelloFix).back();
    std::vector<std::string> keys;
    // nlohmann::json keeps object keys sorted, so the names arrive in alphabetical order whatever
    // order they were written in.
    for (const auto& [key, value] : fix.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "draftId", "draftName", "errorFullText", "errorSummary", "errorTitle", "targetAppId" }));
    EXPECT_EQ(fix["draftId"], chart.text());
    // The id travels in upper case; upper-casing it again must change nothing.
    EXPECT_EQ(fix["draftId"].get<std::string>(), text::asciiUppercased(chart.text()));
    EXPECT_EQ(fix["targetAppId"], "kiv.draft.chart_orb");
    EXPECT_NE(fix["errorFullText"].get<std::string>().find("Charts.h"), std::string::npos);
    // The shell turns the request into a chat turn to the assistant.
    EXPECT_TRUE(waitFor([&] {
        auto requests = ws().program.ollama.requests();
        // Looks only at requests that arrived after the click, so earlier chat traffic cannot
        // satisfy the wait. The min keeps the starting point inside the list should it be shorter
        // than before.
        return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(std::min(chatsBefore, requests.size())), requests.end(),
            [](const auto& request) { return request.target == "/api/chat" && request.body.find("Chart Orb") != std::string::npos; });
    }));
}

TEST_F(DidOduraRunDesktopTest, RunShowsTheScaffoldLiveAndASecondRunMakesANewView)
{
    ws().openFromBar();
    auto live = create("Live Orb");
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.name") == "Live Orb"; }));
    auto completedBefore = ws().notices(WorkspaceModel::kInstallCompleted).size();

    ws().click("kiv.didodura.run");
    ASSERT_TRUE(ws().advanceUntil([&] { return !ws().model().isActing(live); }, kModuleBuildLimit));
    // The first live view has revision 1. If the build failed instead, the card's summary is
    // printed as the reason.
    ASSERT_EQ(ws().model().liveRevision(), 1) << ws().model().error().value("summary").toString().toStdString();
    EXPECT_TRUE(std::find(ws().toasts.begin(), ws().toasts.end(), "Running Live Orb") != ws().toasts.end());
    auto completed = ws().notices(WorkspaceModel::kInstallCompleted);
    ASSERT_EQ(completed.size(), completedBefore + 1);
    // Comparing the whole object also rules out extra fields.
    EXPECT_EQ(completed.back(), (nlohmann::json { { "draftName", "Live Orb" }, { "targetAppId", "kiv.draft.live_orb" } }));

    auto* loader = ws().item("kiv.didodura.liveView");
    ASSERT_TRUE(loader);
    // The loader stays while the item inside it is replaced. A QPointer turns null when its object
    // is destroyed, so the old view can be compared later without holding a dangling address.
    QPointer<QQuickItem> first;
    ASSERT_TRUE(waitFor([&] { return (first = loader->property("item").value<QQuickItem*>()) != nullptr && ws().shows("kiv.didodura.runStage"); }));
    // The toggle names the view it leads to: with the module live it offers the code.
    EXPECT_EQ(ws().textOf("kiv.didodura.viewToggle"), "Code");
    // The module install leaves the workspace in front.
    EXPECT_EQ(ws().program.app->shell().parts().appHost.activeAppID(), std::optional<std::string>("kiv.didodura"));
    ws().screenshot("didodura-run-black");

    ws().click("kiv.didodura.run");
    // Right after the click the model may not be acting yet, so being idle is not proof of a
    // finished run; the revision must have reached 2 as well.
    ASSERT_TRUE(ws().advanceUntil([&] { return !ws().model().isActing(live) && ws().model().liveRevision() == 2; }, kModuleBuildLimit));
    ASSERT_TRUE(waitFor([&] {
        auto* now = loader->property("item").value<QQuickItem*>();
        // Holds whether the old view is already gone, leaving first null, or still exists beside
        // the new one. An empty loader does not count.
        return now && now != first.data();
    }));
}

} // namespace
} // namespace kiv::desktop::test
