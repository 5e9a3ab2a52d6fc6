// The module workspace in the running desktop under Xvfb: opened from the
// bar, it welcomes; a draft the assistant creates over the forge's MCP
// route replaces the welcome and its files' deletion shows the waiting
// stage; an empty draft's Run and Retry fail on the card; the Submit pill
// follows the submission queue and opens the sheet's place; deleting the
// draft goes back to the welcome.

#include "DidOduraWorkspaceFixture.h"

#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivTheme/Theme.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

// Walks the workspace through a draft's life in one desktop shared by the suite: forge tools
// change the drafts, clicks work the buttons, and waits let the screen catch up before it is read.
// The welcome stands for having no drafts, so the first test needs a store that the others have
// not yet filled, and the last test empties it again. Tests put back what they change for the next
// one, such as the theme, the error card and the submit sheet.
class DidOduraWorkspaceDesktopTest : public ::testing::Test {
protected:
    // The workspace is made once and serves the whole suite, so drafts and notices carry over from
    // test to test.
    static void SetUpTestSuite() { s_workspace = std::make_unique<DidOduraWorkspace>(); }
    static void TearDownTestSuite() { s_workspace.reset(); }
    // Valid between suite set-up and tear-down; outside them the pointer is empty.
    static DidOduraWorkspace& ws() { return *s_workspace; }

    static inline std::unique_ptr<DidOduraWorkspace> s_workspace;
};

TEST_F(DidOduraWorkspaceDesktopTest, TheBarShowsTheWelcomeAndTheAssistantsDraftReplacesIt)
{
    ws().openFromBar();
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.welcome"); }));
    EXPECT_EQ(ws().textOf("kiv.didodura.welcomeTitle"), "Introducing Vaz Evuvi");
    EXPECT_FALSE(ws().shows("kiv.didodura.canvas"));
    ws().screenshot("didodura-welcome-black");

    auto draft = ws().toolJSON("forge_draft_create", { { "name", "Weather Orb" } });
    ASSERT_TRUE(draft.is_object()) << draft;
    // Waits for both halves of the change, since the canvas appearing does not by itself show that
    // the welcome has gone.
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.canvas") && !ws().shows("kiv.didodura.welcome"); }));
    EXPECT_EQ(ws().textOf("kiv.didodura.name"), "Weather Orb");
    // The target id is the draft's name in lower case, with an underscore for the space, behind
    // "kiv.draft.".
    EXPECT_EQ(ws().textOf("kiv.didodura.targetAppId"), "kiv.draft.weather_orb");
    ASSERT_TRUE(waitFor([] { return ws().item("kiv.didodura.fileList") != nullptr; }));
    // A new draft already has files from its scaffold, so the file list shows and not the empty
    // stage.
    EXPECT_FALSE(ws().shows("kiv.didodura.emptyDraft"));
    // The toggle names the other view, so "Preview" means the code is on screen.
    EXPECT_EQ(ws().textOf("kiv.didodura.viewToggle"), "Preview");
    EXPECT_FALSE(ws().shows("kiv.didodura.spinner"));
    ws().screenshot("didodura-code-black");
    // White is set for one picture and black put back straight after, because later steps and
    // tests use the same desktop.
    ws().program.app->shell().parts().theme.setModeName("white");
    ws().screenshot("didodura-code-white");
    ws().program.app->shell().parts().theme.setModeName("black");

    // The assistant deletes every file: the draft waits for its dream.
    auto id = *Uuid::parse(draft["id"].get<std::string>());
    // The tool gets a path and no draft id; it works on the active draft, which is the one just
    // created.
    for (const auto& file : ws().store().listFiles(id))
        EXPECT_EQ(ws().tool("forge_file_delete", { { "path", file } }), "Deleted '" + file + "'.");
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.waiting"); }));
    EXPECT_EQ(ws().textOf("kiv.didodura.waiting"), "Waiting for your dream");
    ws().screenshot("didodura-waiting-black");
    ws().program.app->shell().parts().theme.setModeName("white");
    ws().screenshot("didodura-waiting-white");
    ws().program.app->shell().parts().theme.setModeName("black");
}

TEST_F(DidOduraWorkspaceDesktopTest, AnEmptyDraftsRunFailsQuietlyAndItsRetryReportsTheFailure)
{
    ws().openFromBar();
    auto draft = ws().toolJSON("forge_draft_create", { { "name", "Empty Orb" } });
    ASSERT_TRUE(draft.is_object()) << draft;
    auto id = *Uuid::parse(draft["id"].get<std::string>());
    // Emptying the scaffold leaves Run nothing under Sources/, so the failure comes without a
    // module being built.
    for (const auto& file : ws().store().listFiles(id))
        ASSERT_EQ(ws().tool("forge_file_delete", { { "path", file } }).substr(0, 7), "Deleted");
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.waiting"); }));
    // Counted here because the notices belong to the shared workspace; the checks below look at
    // the difference.
    auto failuresBefore = ws().notices(didodura::workspace::WorkspaceModel::kInstallFailed).size();

    ws().click("kiv.didodura.run");
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.errorCard"); }));
    EXPECT_EQ(ws().textOf("kiv.didodura.errorTitle"), "Run failed");
    EXPECT_EQ(ws().textOf("kiv.didodura.errorSummary"), "Draft has no Sources/ files to publish.");
    EXPECT_FALSE(ws().model().isActing(id));
    // A failed Run on an empty draft shows its card but sends no install-failed notice. The same
    // cause met through Retry does send one, under the title "Install failed".
    EXPECT_EQ(ws().notices(didodura::workspace::WorkspaceModel::kInstallFailed).size(), failuresBefore);

    ws().click("kiv.didodura.retry");
    ASSERT_TRUE(waitFor([&] { return ws().notices(didodura::workspace::WorkspaceModel::kInstallFailed).size() == failuresBefore + 1; }));
    // The notice and the card's title are waited for separately, so neither is assumed to come
    // first.
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.errorTitle") == "Install failed"; }));
    auto notice = ws().notices(didodura::workspace::WorkspaceModel::kInstallFailed).back();
    // The whole object is compared: three fields, with the draft's plain name kept out of the
    // title, unlike a build failure's.
    EXPECT_EQ(notice, (nlohmann::json { { "draftName", "Empty Orb" }, { "errorTitle", "Install failed" },
                          { "errorSummary", "Draft has no Sources/ files to publish." } }));
    EXPECT_TRUE(ws().shows("kiv.didodura.output"));

    // Dismissing the card leaves a clean screen for the next test.
    ws().click("kiv.didodura.dismiss");
    ASSERT_TRUE(waitFor([] { return !ws().shows("kiv.didodura.errorCard"); }));
}

TEST_F(DidOduraWorkspaceDesktopTest, SubmitFollowsTheQueueAndDeletingTheLastDraftWelcomesAgain)
{
    ws().openFromBar();
    auto draft = ws().toolJSON("forge_draft_create", { { "name", "Queue Orb" } });
    ASSERT_TRUE(draft.is_object()) << draft;
    const auto target = draft["targetAppId"].get<std::string>();
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.name") == "Queue Orb"; }));
    // One pointer to the button is kept for the checks that follow, which watch the same item
    // change its text and state.
    auto* submit = ws().item("kiv.didodura.submit");
    ASSERT_TRUE(submit);
    EXPECT_EQ(submit->property("text").toString(), "Submit");
    EXPECT_TRUE(submit->isEnabled());

    // The header's Submit opens the sheet's place for this draft.
    QSignalSpy asked(&ws().model(), &didodura::workspace::WorkspaceModel::submitRequested);
    ws().click(submit);
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    // The first argument of the first signal is the draft's id, the same id the model then holds
    // for the sheet.
    EXPECT_EQ(asked.front().front().toString().toStdString(), draft["id"].get<std::string>());
    EXPECT_EQ(ws().model().submitSheetDraftId().toStdString(), draft["id"].get<std::string>());
    // The sheet is closed before the queue is used directly, so what follows shows the button
    // reacting to the queue and not to the sheet.
    ws().model().closeSubmitSheet();

    auto& queue = ws().program.app->virUrodo().submissions();
    // Submitting and withdrawing both go by the target id, which is how the button's state finds
    // its way back to this draft.
    ASSERT_TRUE(queue.submit(target, "Queue Orb", std::nullopt, std::nullopt).saved);
    ASSERT_TRUE(waitFor([&] { return submit->property("text").toString() == "Submitted"; }));
    EXPECT_FALSE(submit->isEnabled());
    queue.withdraw(target);
    // Withdrawing makes the draft submittable again; text and enabled state are awaited together.
    ASSERT_TRUE(waitFor([&] { return submit->property("text").toString() == "Submit" && submit->isEnabled(); }));

    // Deleting every draft, the shown one last, returns to the welcome.
    while (ws().store().drafts().size() > 1) {
        // The search starts afresh each round because a deletion changes the list. Skipping this
        // test's target leaves the shown draft for the delete button.
        auto other = std::find_if(ws().store().drafts().begin(), ws().store().drafts().end(),
            [&](const auto& d) { return d.targetAppId != target; });
        ASSERT_TRUE(ws().store().deleteDraft(other->id));
    }
    // The draft goes only once the person says so.
    ws().click("kiv.didodura.delete");
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.deleteAlert.delete"); }));
    // With the alert open nothing has been deleted yet; this was the last draft, so a deletion
    // would have brought the welcome.
    EXPECT_FALSE(ws().shows("kiv.didodura.welcome"));
    ws().click("kiv.didodura.deleteAlert.delete");
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.welcome"); }));
    // Searches the whole list, as the shared workspace may have collected other toasts around this
    // one.
    EXPECT_TRUE(std::find(ws().toasts.begin(), ws().toasts.end(), "Draft deleted") != ws().toasts.end());
    // Losing its last draft does not close the workspace: it stays the active app and shows the
    // welcome.
    EXPECT_EQ(ws().program.app->shell().parts().appHost.activeAppID(), std::optional<std::string>("kiv.didodura"));
}

} // namespace
} // namespace kiv::desktop::test
