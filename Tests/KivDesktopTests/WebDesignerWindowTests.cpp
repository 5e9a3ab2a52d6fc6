// The Web Designer window: its model over a real project store on a
// temporary folder (selection, tabs, store notices, toolbar actions), its
// control surface for the assistant, and the window in the running desktop.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivKeychain/FileKeychain.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesignerQt/WebDesignerAppControl.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using nlohmann::json;
using webdesigner::views::WebDesignerAppControl;
using webdesigner::views::WebDesignerWindowModel;
using Model = WebDesignerWindowModel;

// Drives the window model without a desktop. Opening an address and revealing a folder are
// recorded in two lists instead of reaching the system, and tests compare those lists.
class WebDesignerWindowTest : public ::testing::Test {
protected:
    // Each call makes a new model over the same store and settings, so a second call acts like
    // opening the window again. The two callbacks capture the fixture, so the model must not
    // outlive it; the tests keep it in locals.
    std::unique_ptr<Model> window()
    {
        return std::make_unique<Model>(webdesigner::views::WebDesignerWindowSetup { .store = store,
            .settings = settings,
            .center = center,
            .control = control,
            .gatewayBaseURL = "http://127.0.0.1:4242",
            .openURL = [this](const std::string& url) -> kiv::Expected<void> { opened.push_back(url); return {}; },
            .reveal = [this](const std::string& path) -> kiv::Expected<void> { revealed.push_back(path); return {}; },
            .firstShown = {} });
    }
    std::string project(const std::string& name) { return store.createProject(name, webdesigner::WebProjectTemplate::blank).id; }
    // The store's most recently modified project; projects made in the same
    // second keep the folder's order.
    std::string newestProject() { return store.listProjects().front().id; }
    std::string stored(std::string_view key) const { return settings.stringForKey(key).value_or("<none>"); }
    // Posts the store's change notice by hand, without changing the store. With no id the notice
    // carries no projectID, which stands for a change that names no project.
    void notice(std::optional<std::string> projectID)
    {
        notify::Notification sent { std::string(webdesigner::WebDesignerStore::didChangeNotification), nullptr };
        if (projectID)
            sent.userInfo = { { "projectID", *projectID } };
        center.post(sent);
    }

    // Declared first and therefore destroyed last, after the keychain, store and settings that
    // work on paths inside it.
    kiv::test::TempDir home;
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    webdesigner::TemplateSource templates;
    webdesigner::WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    defaults::UserDefaults settings { home.path() + "/settings.json" };
    appcontrol::KivControlRegistry registry;
    WebDesignerAppControl control { registry, center, store };
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
};

// Several windows start one after another on the same settings, so each finds what the one before
// it stored or what the test wrote in between.
TEST_F(WebDesignerWindowTest, StartChoosesTheSelectionAndItsTab)
{
    auto empty = window();
    empty->start();
    EXPECT_TRUE(empty->tabs().empty());
    EXPECT_EQ(stored(Model::kSelectedProjectKey), "");
    EXPECT_FALSE(empty->hasProject());
    EXPECT_EQ(empty->projectName(), "No project");

    project("Older");
    project("Newest");
    const auto newest = newestProject();
    // Taken from the end of the list and not by name, since two projects made within one second
    // may be listed in either order.
    const auto older = store.listProjects().back().id;
    auto first = window();
    first->start();
    EXPECT_EQ(first->selectedID(), newest);
    EXPECT_EQ(first->tabs(), (std::vector<webdesigner::views::OpenTab> { { newest, std::nullopt } }));
    EXPECT_EQ(stored(Model::kSelectedProjectKey), newest);

    // A stored selection whose project is gone gives way to the first restored tab.
    ASSERT_TRUE(settings.setString(Model::kOpenTabsKey, R"([{"projectID":")" + older + R"("},{"projectID":"gone"}])"));
    // The stored tabs name one living project and "gone", and the selection names neither. The
    // window drops the dead tab and selects the older project, although the newest stands first in
    // the store: a restored tab comes before recency.
    ASSERT_TRUE(settings.setString(Model::kSelectedProjectKey, "vanished"));
    auto restored = window();
    restored->start();
    EXPECT_EQ(restored->selectedID(), older);
    EXPECT_EQ(restored->tabs().size(), 1U);
    // Stored text that is not JSON restores nothing and is no error.
    ASSERT_TRUE(settings.setString(Model::kOpenTabsKey, "{not json"));
    // Clears the selection as well. With neither tabs nor a selection to go by, the window falls
    // back to the newest project, as on a first start.
    ASSERT_TRUE(settings.setString(Model::kSelectedProjectKey, ""));
    auto garbled = window();
    garbled->start();
    EXPECT_EQ(garbled->selectedID(), newest);
}

TEST_F(WebDesignerWindowTest, TabsKeepTheirFilesAndCloseTowardTheRight)
{
    project("A");
    project("B");
    project("C");
    // The ids go by list position and not by name, because start() picks the front of the list and
    // that need not be the project called A.
    auto listed = store.listProjects();
    const auto a = listed[0].id;
    const auto b = listed[1].id;
    const auto c = listed[2].id;
    auto model = window();
    model->start();
    ASSERT_EQ(model->selectedID(), a);
    // The file belongs to the tab and not to the window: it is gone from view while b is selected
    // and back when a is selected again.
    model->setSelectedFilePath("index.html");
    model->select(QString::fromStdString(b));
    // Compares the stored text exactly: the keys are in alphabetical order, and a tab without a
    // file leaves filePath out instead of storing null.
    EXPECT_EQ(stored(Model::kOpenTabsKey), R"([{"filePath":"index.html","projectID":")" + a + R"("},{"projectID":")" + b + R"("}])");
    EXPECT_EQ(model->selectedFilePath(), std::nullopt);
    model->select(QString::fromStdString(a));
    EXPECT_EQ(model->selectedFilePath(), "index.html");

    // The tabs now stand as a, b, c. Selecting b again goes back to its existing tab, so b is the
    // middle one when it closes and c, not a, takes over.
    model->select(QString::fromStdString(c));
    model->select(QString::fromStdString(b));
    model->closeTab(QString::fromStdString(b));
    EXPECT_EQ(model->selectedID(), c) << "the right neighbour of the closed middle tab";
    model->closeTab(QString::fromStdString(a));
    EXPECT_EQ(model->selectedID(), c) << "closing an inactive tab keeps the selection";
    // With the last tab closed nothing is selected, although all three projects are still in the
    // store. Both settings are written as empty, "[]" and "".
    model->closeTab(QString::fromStdString(c));
    EXPECT_EQ(model->selectedID(), std::nullopt);
    EXPECT_EQ(stored(Model::kOpenTabsKey), "[]");
    EXPECT_EQ(stored(Model::kSelectedProjectKey), "");
    EXPECT_EQ(model->tabCount(), 0);
}

// The model collects notices and reloads once they have settled. Two counters are watched:
// reloadCount for the project data and previewReloadToken for the page shown.
TEST_F(WebDesignerWindowTest, StoreNoticesAreAnsweredOnceAfterABurst)
{
    project("Other");
    project("Shown");
    const auto shown = newestProject();
    const auto other = store.listProjects().back().id;
    auto model = window();
    model->start();
    // Taken after start(), so that any loading done there is not counted among the answers to the
    // notices.
    const auto reloads = model->reloadCount();
    // The five notices go out without the event loop running in between, so they form one burst
    // and the count must go up by 1, not by 5.
    for (int i = 0; i < 5; ++i)
        notice(other);
    EXPECT_EQ(model->reloadCount(), reloads) << "nothing before the burst has settled";
    ASSERT_TRUE(waitFor([&] { return model->reloadCount() == reloads + 1; }));
    EXPECT_EQ(model->previewReloadToken(), 0) << "another project's change leaves the preview";
    // The same notice for the selected project raises both counters, where the burst for the other
    // one raised only the reload count.
    notice(shown);
    ASSERT_TRUE(waitFor([&] { return model->reloadCount() == reloads + 2; }));
    EXPECT_EQ(model->previewReloadToken(), 1);
    notice(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return model->reloadCount() == reloads + 3; }));
    EXPECT_EQ(model->previewReloadToken(), 2) << "a change naming no project reloads the preview";
}

TEST_F(WebDesignerWindowTest, ToolbarActions)
{
    auto model = window();
    model->start();
    EXPECT_EQ(model->centerView(), "preview");
    // Writes a value the window does not know straight into the settings; it is read as "preview"
    // and not passed on to the view.
    ASSERT_TRUE(settings.setString(Model::kCenterViewKey, "sideways"));
    EXPECT_EQ(model->centerView(), "preview");
    model->setCenterView("split");
    EXPECT_EQ(stored(Model::kCenterViewKey), "split");
    EXPECT_TRUE(model->showLeftRail());
    model->toggleLeftRail();
    EXPECT_FALSE(model->showLeftRail());

    // Creating a draft also opens its tab and selects it, which is why the id can be read from the
    // selection on the next lines.
    model->createDraft("builtin.blank");
    ASSERT_TRUE(model->hasProject());
    const auto draft = *model->selectedID();
    EXPECT_TRUE(model->projectIsDraft());
    EXPECT_EQ(model->tabs().back().projectID, draft);
    EXPECT_EQ(model->publishHelp(), "Set Cloudflare Pages project and deploy");
    // The button's help depends on whether the project has a Pages name. reload() is called
    // directly so that the test need not wait for the store's notice to settle.
    store.updateProject(draft, [](webdesigner::WebProject& record) { record.meta.pagesProjectName = "rosa-bakery"; });
    model->reload();
    EXPECT_EQ(model->publishHelp(), "Deploy to rosa-bakery");
    model->openInBrowser();
    // The address is the gateway's base, /web/, the id and a closing slash. The slash makes the
    // page's relative links resolve inside the project's own path.
    EXPECT_EQ(opened, (std::vector<std::string> { "http://127.0.0.1:4242/web/" + draft + "/" }));
    model->revealInFinder();
    EXPECT_EQ(revealed, (std::vector<std::string> { store.projectsDir() + "/" + draft }));

    // Discarding removes the project from the store and closes its tab. It was the only tab, so
    // the selection ends empty too.
    model->discardDraft();
    EXPECT_FALSE(store.getProject(draft));
    EXPECT_EQ(model->selectedID(), std::nullopt);
    EXPECT_TRUE(model->tabs().empty());
}

TEST_F(WebDesignerWindowTest, TheControlAnswersFromTheWindowsSnapshot)
{
    // Asks the control anew at each call, so every check below sees the state as it is at that
    // moment.
    auto state = [&] { return *appcontrol::stateToJson(*control.getState()); };
    // No window has been started yet, and the answer still has its full shape: a count of 0, a
    // null project and an empty list.
    EXPECT_EQ(state(), json::parse(R"({"count":0,"openProjectID":null,"projects":[]})"));
    EXPECT_EQ(control.invoke("Refresh", {}).error().message, "Unknown action 'Refresh'.");
    // A number is not turned into text, and a missing id on the next line gets the same message as
    // one of the wrong type.
    EXPECT_EQ(control.invoke("open_project", { { "id", std::int64_t { 3 } } }).error().message, "Param 'id' expected string.");
    EXPECT_EQ(control.invoke("delete_project", {}).error().message, "Param 'id' expected string.");
    // An id shaped like a path is answered like any other unknown id, and the message repeats it.
    auto refused = control.invoke("delete_project", { { "id", std::string("../..") } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Action 'delete_project' failed: no project has the id '../..'.");

    project("Kept");
    project("Doomed");
    const auto doomed = newestProject();
    // Keeps the whole record because the expected JSON needs its name. If both projects were made
    // in the same second, the last one listed may be the one called Doomed.
    const auto keptProject = store.listProjects().back();
    const auto kept = keptProject.id;
    auto model = window();
    model->start();
    EXPECT_EQ(state()["openProjectID"], doomed);
    // The projects come in the store's order, so the last of two is entry 1. lastDeployURL is null
    // before a first deploy. The parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(state()["projects"][1],
        (json { { "id", kept }, { "isDraft", false }, { "lastDeployURL", nullptr }, { "name", keptProject.name } }));
    ASSERT_TRUE(control.invoke("open_project", { { "id", kept } }));
    EXPECT_EQ(model->selectedID(), kept);
    // Opening an unknown id counts as done and leaves the selection alone, whereas deleting one is
    // an error.
    ASSERT_TRUE(control.invoke("open_project", { { "id", std::string("nothere") } }));
    EXPECT_EQ(model->selectedID(), kept);
    // A successful action answers with the new state, so the count has already gone from 2 to 1
    // here.
    auto after = control.invoke("delete_project", { { "id", doomed } });
    ASSERT_TRUE(after);
    EXPECT_EQ((*appcontrol::stateToJson(*after))["count"], 1);
    EXPECT_FALSE(store.getProject(doomed));
}

// The local model server of a model that makes a site: it creates the
// project, writes its page with the id it was given, then says so.
kiv::test::ReplyHandler modelWritingASite()
{
    // The handler keeps no state: the number of tool results in the request tells it which step is
    // due. With none it creates the project, with one it writes index.html using the project_id
    // from that result, and with two or more it gives the closing sentence.
    return [](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = json::parse(request.body, nullptr, false);
        std::vector<std::string> results;
        for (const auto& message : body.value("messages", json::array()))
            if (message.value("role", "") == "tool")
                results.push_back(message.value("content", ""));
        // Builds an assistant message with one tool call and no text. The arguments stay a JSON
        // object and are not encoded as a string.
        auto call = [](std::string name, json arguments) {
            return json { { "role", "assistant" }, { "content", "" },
                { "tool_calls", json::array({ { { "function", { { "name", name }, { "arguments", arguments } } } } }) } };
        };
        // The default answer. A request that offers no tools gets it too, so it is not answered
        // with a tool call it did not ask for.
        json message = { { "role", "assistant" }, { "content", "Your florist site is ready." } };
        if (body.contains("tools") && results.empty())
            message = call("web_project_create", { { "name", "Florist" } });
        else if (body.contains("tools") && results.size() == 1)
            message = call("web_file_write", { { "project_id", json::parse(results[0], nullptr, false).value("project_id", "") },
                                                 { "path", "index.html" }, { "content", "<h1>Petal & Stem</h1>" } });
        // The whole answer is one line with done set to true, so the stream ends after it. The
        // line break appended below closes the line, as the x-ndjson format expects.
        json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

// Reads the names through the list's role, as a view would, so it sees what the window lists and
// not what the store holds. An empty list gives an empty vector.
std::vector<std::string> listedNames(QAbstractItemModel& list)
{
    std::vector<std::string> names;
    for (int row = 0; row < list.rowCount(); ++row)
        names.push_back(list.index(row, 0).data(webdesigner::views::ProjectListModel::NameRole).toString().toStdString());
    return names;
}

void click(ShellProgram& program, QQuickItem* item)
{
    ASSERT_TRUE(item);
    // Waits for a size first, since the centre of an item not yet laid out would be its corner. An
    // ASSERT that fails in here ends click() only, not the calling test.
    ASSERT_TRUE(waitFor([&] { return item->width() > 0 && item->height() > 0; }));
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, centre);
}

// One long run through the desktop: the dock opens the window, the assistant's tools switch its
// project, the toolbar changes its layout, a chat turn builds a site, and a deletion is called
// off.
TEST(WebDesignerWindowDesktopTest, TheDockOpensTheWindowWhichTheAssistantAndTheModelDrive)
{
    ShellProgram program;
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    ASSERT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true));
    program.relaunch();
    // The model list and the chat handler are in place before the splash is passed, so they are
    // ready by the time the brain runs.
    program.ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", modelWritingASite());
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto& store = program.app->webDesigner().store();
    // Both projects exist before the window opens, so it has one to select and another to switch
    // to.
    const auto cafe = store.createProject("Cafe", webdesigner::WebProjectTemplate::landingPage).id;
    const auto bakery = store.createProject("Bakery", webdesigner::WebProjectTemplate::blank).id;
    auto& appHost = program.app->shell().parts().appHost;
    // Moves the test's clock one second past the hold instead of waiting it out. The wait that
    // follows gives the desktop the chance to notice.
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }));

    // The dock shows it in developer mode once it is installed.
    ASSERT_TRUE(program.app->shell().parts().registry.install("ai.qavo.apps.webdesigner"));
    ASSERT_TRUE(waitFor([&] { return program.item("dockTile_ai.qavo.apps.webdesigner"); }));
    // The person scrolls the dock to the tile, then clicks it.
    auto* tile = program.item("dockTile_ai.qavo.apps.webdesigner");
    // Clicks go to a position in the window, so a tile scrolled out of the dock's visible part
    // would be missed.
    ASSERT_TRUE(program.scrollDockTo(tile));
    click(program, tile);
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.view") && program.item("kiv.webdesigner.view")->isVisible(); }));
    // The view hands out its model as a property. The cast gives null if that is some other type,
    // which the next line catches.
    auto* window = qobject_cast<WebDesignerWindowModel*>(program.item("kiv.webdesigner.view")->property("model").value<QObject*>());
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->hasProject());

    auto brain = program.app->brainHost().brain();
    auto& tools = brain->hostedServices().toolHost->currentDispatcher();
    // Dispatches a call through the brain's own tool dispatcher, the way the assistant's calls go,
    // and parses the text it returns. Text that is not JSON gives a discarded value instead of an
    // exception.
    auto tool = [&](const std::string& name, const json& args) { return json::parse(tools.dispatch(name, args).text, nullptr, false); };
    // Either project may be the selected one, so the test takes the one that is not; opening the
    // selected one would prove nothing.
    const auto other = window->selectedID() == cafe ? bakery : cafe;
    auto invoked = tool("app_invoke", { { "app_id", "ai.qavo.apps.webdesigner" }, { "action", "open_project" }, { "args", { { "id", other } } } });
    EXPECT_FALSE(invoked.contains("error")) << invoked;
    ASSERT_TRUE(waitFor([&] { return window->selectedID() == other; }));
    EXPECT_EQ(tool("app_get", { { "app_id", "ai.qavo.apps.webdesigner" } })["state"]["openProjectID"], other);

    // Both rails at their width, then the left one hidden, then the split centre.
    auto* rightRail = program.item("kiv.webdesigner.rightRail");
    auto* leftRail = program.item("kiv.webdesigner.leftRail");
    ASSERT_TRUE(rightRail && leftRail);
    ASSERT_TRUE(waitFor([&] { return rightRail->width() == Model::kRailWidth && leftRail->width() == Model::kRailWidth; }));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/webdesigner-rails.png"));
    click(program, program.item("kiv.webdesigner.railToggle"));
    ASSERT_TRUE(waitFor([&] { return !leftRail->isVisible(); }));
    // Hiding the left rail must leave the right one at its width; the freed space goes elsewhere.
    EXPECT_EQ(rightRail->width(), Model::kRailWidth);
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/webdesigner-left-rail-hidden.png"));
    click(program, program.item("kiv.webdesigner.centre.split"));
    auto* editor = program.item("kiv.webdesigner.editor");
    auto* preview = program.item("kiv.webdesigner.preview");
    ASSERT_TRUE(waitFor([&] { return editor->isVisible() && preview->isVisible(); }));
    // Being visible is not enough: a pane squeezed to a sliver would still count as visible, so
    // each must be at least 200 high.
    ASSERT_TRUE(waitFor([&] { return editor->height() >= 200 && preview->height() >= 200; }));
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/webdesigner-split.png"));

    // Picks the model the scripted list names, so the chat turn below is answered by
    // modelWritingASite().
    brain->setActiveLocalModel(std::string(kTestChatModel));
    json turn = { { "model", kTestChatModel }, { "messages", json::array({ { { "role", "user" }, { "content", "build me a website for my florist shop" } } }) } };
    // One user message leads to three model requests: create, write, then the closing sentence
    // looked for in the streamed body.
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("Your florist site is ready."), std::string::npos) << answer->body;
    auto& projects = *qobject_cast<QAbstractItemModel*>(window->projectList());
    // The window answers store changes after a short delay, so the new project may appear in its
    // list after the chat reply is complete.
    ASSERT_TRUE(waitFor([&] {
        auto names = listedNames(projects);
        return std::ranges::find(names, "Florist") != names.end();
    }));

    // Deleting a kept project from its menu in the projects list asks first, naming it.
    click(program, program.item("kiv.webdesigner.projectsButton"));
    // The row's name carries the project's id, so the right row is found wherever it stands in the
    // list.
    const auto projectRow = "kiv.webdesigner.projectRow." + cafe;
    ASSERT_TRUE(waitFor([&] { return program.item(projectRow.c_str()) && program.item(projectRow.c_str())->isVisible(); }));
    auto* rowItem = program.item(projectRow.c_str());
    // Sent directly because click() uses the left button, and the menu opens on the right one.
    QTest::mouseClick(program.mainWindow(), Qt::RightButton, {}, rowItem->mapToScene(QPointF(rowItem->width() / 2, rowItem->height() / 2)).toPoint());
    const std::string row = "kiv.webdesigner.deleteProject";
    ASSERT_TRUE(waitFor([&] { return program.item(row.c_str()) && program.item(row.c_str())->isVisible(); }));
    click(program, program.item(row.c_str()));
    // A Qt Quick popup is a QObject and not an item, so it is looked up as a child object. Its
    // opened property turns true once it is shown and its opening transition is over.
    auto* confirm = program.mainWindow()->findChild<QObject*>("kiv.webdesigner.deleteConfirm");
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(waitFor([&] { return confirm->property("opened").toBool(); }));
    EXPECT_EQ(confirm->property("title").toString(), QString::fromUtf8("Delete \u201CCafe\u201D?"));
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/webdesigner-delete-confirm.png"));
    QTest::keyClick(program.mainWindow(), Qt::Key_Escape);
    // Waits until the dialog has closed before looking in the store, so a deletion set off by
    // closing it would have been seen.
    ASSERT_TRUE(waitFor([&] { return !confirm->property("opened").toBool(); }));
    EXPECT_TRUE(store.getProject(cafe)) << "Cancel keeps the project";
}

} // namespace
} // namespace kiv::desktop::test
