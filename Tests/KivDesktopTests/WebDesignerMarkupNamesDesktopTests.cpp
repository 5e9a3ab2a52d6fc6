// A web project named in markup by the model's own tool, as a model steered
// by a page it read could name it: the web designer's dialog that names it,
// opened by clicks of the X pointer, shows its characters on the X screen,
// and nothing it names is fetched.

#include "ShellProgram.h"
#include "WebDesignerTestSupport.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Shell/ShellController.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTestSupport/TestPictures.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kMarkupSiteSentence = "Make me a small website for my tea shop";
constexpr std::string_view kMarkupPictureSentence = "Make me a picture of a red fox for my tea shop's site";

// The model answering `sentence` with one call of `tool`, then saying it is
// done.
kiv::test::ReplyHandler modelCalling(std::string_view sentence, std::string tool, nlohmann::json arguments)
{
    return [sentence, tool = std::move(tool), arguments = std::move(arguments)](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        int results = 0;
        bool asked = false;
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            results += message.value("role", "") == "tool";
            asked = asked || message.value("content", "").find(sentence) != std::string::npos;
        }
        nlohmann::json message = { { "role", "assistant" }, { "content", "Done." } };
        if (asked && body.contains("tools") && results == 0)
            message = { { "role", "assistant" }, { "content", "" },
                { "tool_calls", nlohmann::json::array({ { { "function", { { "name", tool }, { "arguments", arguments } } } } }) } };
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

// The desktop with the unshipped apps unlocked, as a developer runs it, its
// local model answering with `model`.
void startWithTheWebDesigner(ShellProgram& program, kiv::test::ReplyHandler model)
{
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    ASSERT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true));
    program.relaunch();
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", std::move(model));
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
}

// One chat turn of `sentence` through the gateway's chat route.
void say(ShellProgram& program, std::string_view sentence)
{
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", std::string(sentence) } } }) } };
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
    EXPECT_NE(answer->body.find("Done."), std::string::npos) << answer->body;
}

// A click of the X pointer's right button on the item named `name` once it
// stands still. It is looked up afresh on each frame: a list may make its
// rows again while it settles.
void rightClickOnX(ShellProgram& program, const std::string& name)
{
    auto* window = program.mainWindow();
    QRectF last;
    QRectF before;
    QPoint at;
    ASSERT_TRUE(waitFor([&] {
        if (!waitForFrame(window))
            return false;
        auto* item = program.item(name.c_str());
        if (!item || !item->isVisible())
            return false;
        reveal(item);
        const auto placed = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const bool still = placed == last && !placed.isEmpty();
        before = last;
        last = placed;
        at = window->mapToGlobal(placed.center().toPoint());
        return still;
    })) << name << (program.item(name.c_str()) ? " moved" : " is gone") << ": last at " << last.x() << "," << last.y() << ", before at "
        << before.x() << "," << before.y() << "; in front: " << program.app->shell().parts().appHost.activeAppID().value_or("nothing");
    runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" });
}

// The opened dialog's title: its label holds the characters as plain text,
// and tesseract reads them off the X screen, kept as screenshots/<name>.png.
void expectTitleOnScreen(QQuickWindow* window, QObject* dialog, const QString& title, const QString& name, std::initializer_list<const char*> letters)
{
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); })) << name.toStdString();
    EXPECT_EQ(dialog->property("title").toString(), title);
    auto* header = dialog->property("header").value<QQuickItem*>();
    ASSERT_TRUE(header);
    auto* label = header->inherits("QQuickText") ? header : header->findChild<QQuickItem*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), title);
    EXPECT_EQ(label->property("textFormat").toInt(), 0) << "Text.PlainText";
    ASSERT_TRUE(waitForStill(window, header));
    const auto shot = grabXScreen();
    keepXScreen(shot, name);
    const auto read = lettersOf(readText(shot, onXScreen(*window, *header).intersected(shot.rect())));
    for (const auto* part : letters)
        EXPECT_NE(read.find(part), std::string::npos) << name.toStdString() << ": " << part << " in " << read;
}

// The model names a project in markup through its tool in a chat turn; the
// project's delete confirmation, from its row's menu in the Projects
// popover, names it as its characters; Cancel keeps it, and the address its
// tag names is never fetched.
TEST(WebDesignerMarkupNamesDesktopTest, AProjectNamedInMarkupShowsAsItsCharactersInTheDialogThatNamesIt)
{
    kiv::test::TestHttpServer listener;
    const auto projectName = "<b>Bold</b> <img src=\"" + listener.url("/site.png") + "\">Site";
    ShellProgram program;
    ASSERT_NO_FATAL_FAILURE(startWithTheWebDesigner(program, modelCalling(kMarkupSiteSentence, "web_project_create", { { "name", projectName } })));
    ASSERT_NO_FATAL_FAILURE(say(program, kMarkupSiteSentence));
    auto& store = program.app->webDesigner().store();
    const auto projects = store.listProjects();
    const auto project = std::ranges::find_if(projects, [&](const auto& kept) { return kept.name == projectName; });
    ASSERT_NE(project, projects.end()) << "the project is kept by the name the model gave it";

    ASSERT_TRUE(openWebDesigner(program));
    auto* main = program.mainWindow();

    // The project's row in the Projects popover, its menu, and the dialog.
    ASSERT_NO_FATAL_FAILURE(clickOnX(main, program.item("kiv.webdesigner.projectsButton")));
    const auto row = "kiv.webdesigner.projectRow." + project->id;
    ASSERT_NO_FATAL_FAILURE(rightClickOnX(program, row));
    auto* remove = program.item("kiv.webdesigner.deleteProject");
    ASSERT_TRUE(waitFor([&] { return (remove = program.item("kiv.webdesigner.deleteProject")) && remove->isVisible(); }));
    ASSERT_TRUE(waitForStill(main, remove));
    ASSERT_NO_FATAL_FAILURE(clickOnX(main, remove));
    auto* confirm = main->findChild<QObject*>("kiv.webdesigner.deleteConfirm");
    ASSERT_NO_FATAL_FAILURE(expectTitleOnScreen(main, confirm, QString::fromStdString("Delete \u201C" + projectName + "\u201D?"),
        "webdesigner-project-markup-delete-confirm", { "delete", "bold", "img", "sitepng", "site" }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(main, program.item("kiv.webdesigner.deleteCancel")));
    ASSERT_TRUE(waitFor([&] { return !confirm->property("visible").toBool(); }));
    EXPECT_TRUE(store.getProject(project->id)) << "Cancel keeps the project";
    auto* popup = main->findChild<QObject*>("kiv.webdesigner.projectsPopup");
    if (popup && popup->property("visible").toBool()) {
        QMetaObject::invokeMethod(popup, "close");
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
    }

    const auto requests = listener.requests();
    EXPECT_TRUE(requests.empty()) << requests.front().method << " " << requests.front().target;
}

// The model titles a picture in markup through its image tool in a chat
// turn; the creation's removal confirmation, from its tile's menu in the
// web designer's Creations card, names it as its characters; Cancel keeps
// it, and the address its tag names is never fetched.
TEST(WebDesignerMarkupNamesDesktopTest, ACreationTitledInMarkupShowsAsItsCharactersInTheDialogThatNamesIt)
{
    kiv::test::TestHttpServer listener;
    const auto title = "<i>Tea</i> <img src=\"" + listener.url("/fox.png") + "\">Fox";
    kiv::test::FakeComfyUI comfy;
    comfy.setPicture(kiv::test::testPNG(160, 120));
    ShellProgram program([&](DesktopOptions& options) { options.comfyUIBaseURL = comfy.baseUrl(); });
    ASSERT_NO_FATAL_FAILURE(startWithTheWebDesigner(
        program, modelCalling(kMarkupPictureSentence, "generate_image", { { "prompt", title }, { "title", title } })));
    // The person asks for the picture with the web designer in front; it
    // goes on the canvas, which comes to the front a moment after the reply
    // has ended, and the person goes back to the web designer once it shows.
    ASSERT_TRUE(openWebDesigner(program));
    ASSERT_NO_FATAL_FAILURE(say(program, kMarkupPictureSentence));
    auto& appHost = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID() == ShellController::kCanvasAppID; }))
        << "the canvas shows the picture; in front: " << appHost.activeAppID().value_or("nothing");
    ASSERT_TRUE(openWebDesigner(program));
    auto* main = program.mainWindow();
    QString creationID;
    ASSERT_TRUE(waitFor([&] {
        auto* tile = program.item("kiv.webdesigner.creations.tile.0");
        if (!tile || !tile->isVisible())
            return false;
        creationID = tile->property("creationID").toString();
        return tile->property("title").toString() == QString::fromStdString(title);
    })) << "the Creations card shows the picture by its title";
    ASSERT_NO_FATAL_FAILURE(rightClickOnX(program, "kiv.webdesigner.creations.tile.0"));
    const auto removeName = "kiv.webdesigner.creations.remove." + creationID;
    QQuickItem* removeRow = nullptr;
    ASSERT_TRUE(waitFor([&] { return (removeRow = program.item(removeName.toUtf8().constData())) && removeRow->isVisible(); }))
        << "the tile's menu offers its removal";
    ASSERT_TRUE(waitForStill(main, removeRow));
    ASSERT_NO_FATAL_FAILURE(clickOnX(main, removeRow));
    auto* removal = main->findChild<QObject*>("kiv.webdesigner.creations.removeConfirm");
    ASSERT_NO_FATAL_FAILURE(expectTitleOnScreen(main, removal, QString::fromStdString("Remove \"" + title + "\" from the gallery?"),
        "webdesigner-creation-markup-remove-confirm", { "remove", "itea", "img", "foxpng", "fox", "gallery" }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(main, program.item("kiv.webdesigner.creations.removeCancel")));
    ASSERT_TRUE(waitFor([&] { return !removal->property("visible").toBool(); }));
    EXPECT_TRUE(program.item("kiv.webdesigner.creations.tile.0")) << "Cancel keeps the creation";

    const auto requests = listener.requests();
    EXPECT_TRUE(requests.empty()) << requests.front().method << " " << requests.front().target;
}

} // namespace
} // namespace kiv::desktop::test
