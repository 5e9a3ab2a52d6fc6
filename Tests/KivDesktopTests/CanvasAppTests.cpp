// The Canvas app in the running desktop: registered in place of its
// placeholder, its views over the program's one store, and a model's
// canvas_write through the brain's tools showing the page on the canvas
// surface in the black and the glass mode.

#include "DesktopTestSupport.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivCanvas/CanvasStore.h"
#include "KivCanvasQt/CanvasStoreModel.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Art/ArtAssembly.h"
#include "KivDesktop/Art/OnDemandArtRenderer.h"
#include "KivDesktop/Canvas/KivCanvasApp.h"
#include "RunningDesktop.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/Theme.h"
#include "KivUserDefaults/UserDefaults.h"

#include "KivBase/NlohmannJson.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kPage = "<!DOCTYPE html><html><body style=\"margin:0\">"
                                   "<div style=\"width:240px;height:140px;margin:120px auto 0;background:#e03c3c\"></div>"
                                   "</body></html>";

// The local model server: while tools are offered and none has answered,
// the model calls canvas_write with the page; then it says it is done.
kiv::test::ReplyHandler modelWritingThePage()
{
    return [](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        bool offered = body.is_object() && body.contains("tools");
        bool answered = false;
        if (body.is_object() && body.contains("messages"))
            for (const auto& message : body["messages"])
                answered = answered || message.value("role", "") == "tool";
        nlohmann::json message = { { "role", "assistant" }, { "content", "It is on the canvas." } };
        if (offered && !answered)
            message = { { "role", "assistant" }, { "content", "" },
                { "tool_calls", nlohmann::json::array({ { { "function", { { "name", "canvas_write" }, { "arguments", { { "title", "Poster" }, { "content", kPage } } } } } } }) } };
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

class CanvasProgram {
public:
    explicit CanvasProgram(std::optional<canvas::views::WebSandbox> webSandbox = std::nullopt)
    {
        application();
        defaults::UserDefaults settings(home.path() + "/config/ai.qavo.Kiv.json");
        (void)settings.setString("kiv.theme.mode", "black");
        ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        ollama.handle("POST", "/api/chat", modelWritingThePage());
        auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock });
        options.webSandbox = std::move(webSandbox);
        port = options.port;
        app = launchDesktop(std::move(options));
    }

    QQuickWindow* mainWindow() const
    {
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.main" && window->isVisible())
                return qobject_cast<QQuickWindow*>(window);
        return nullptr;
    }
    QQuickItem* item(const QString& name) const { return mainWindow() ? findItem(mainWindow()->contentItem(), name) : nullptr; }

    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    std::uint16_t port { 0 };
    std::unique_ptr<KivDesktopApp> app;
};

// Once the launch settles, the person asks for a poem on the canvas with
// another app in front; the model's canvas_write puts the page there, and
// Canvas comes forward.
void askForThePage(CanvasProgram& program)
{
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID().has_value() && program.app->brainHost().isRunning(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
    host.activate("kiv.agents");
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "kiv.agents"; }));
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Please write a short poem on the canvas" } } }) } };
    auto answer = fetch({ .method = "POST", .url = localURL(program.port, "/v1/chat/stream"), .headers = { { "Content-Type", "application/json" } }, .body = turn.dump() });
    ASSERT_TRUE(answer);
    ASSERT_TRUE(waitFor([&] { return program.app->core().canvasStore->content.get() == kPage; }));
    // The shell's own dispatch of the canvas's after-write notice brings the
    // app forward once it is joined; until then the test does it.
    host.activate("ai.qavo.apps.canvas");
}

TEST(CanvasAppTest, AModelsCanvasWriteShowsThePageOnTheCanvasSurface)
{
    CanvasProgram program;
    // The built-in apps are registered as the program comes up.
    auto& registry = program.app->shell().parts().registry;
    ASSERT_TRUE(waitFor([&] { return registry.app(std::string(KivCanvas::kID)) != nullptr; }));
    auto canvasApp = registry.app(std::string(KivCanvas::kID));
    EXPECT_EQ(canvasApp->displayName(), "Canvas");
    EXPECT_EQ(canvasApp->icon(), "paintpalette");
    EXPECT_TRUE(canvasApp->isRemovable());

    ASSERT_NO_FATAL_FAILURE(askForThePage(program));
    ASSERT_TRUE(waitFor([&] { return program.item("canvas.web.view") != nullptr; }));
    // The canvas's own after-write notice may bring the app forward once more,
    // which makes its view anew: each look finds the view of the moment.
    ASSERT_TRUE(waitFor([&] {
        auto* view = program.item("canvas.web.view");
        return view && !view->property("loading").toBool() && view->property("loadProgress").toInt() == 100;
    }));
    auto* canvas = program.item("canvas.background")->parentItem();
    EXPECT_EQ(canvas->property("surfaceName").toString(), "web");

    QDir().mkpath(QStringLiteral("screenshots"));
    auto centre = canvas->mapToScene(QPointF(canvas->width() / 2, 50 + 120 + 70)).toPoint();
    // Beside the page's box, where the page itself is transparent.
    auto corner = canvas->mapToScene(QPointF(canvas->width() / 2 + 200, 50 + 120 + 70)).toPoint();
    for (const auto* mode : { "black", "glass" }) {
        program.app->shell().parts().theme.setModeName(QString::fromLatin1(mode));
        QImage picture;
        // The page paints once its renderer is up; the canvas colour shows through around it.
        ASSERT_TRUE(waitFor([&] {
            picture = program.mainWindow()->grabWindow();
            return picture.pixelColor(centre).name() == "#e03c3c";
        })) << mode << " " << picture.pixelColor(centre).name().toStdString();
        EXPECT_EQ(picture.pixelColor(corner).name(), program.app->shell().parts().theme.canvasBackgroundHex()) << mode;
        // The canvas colour is filled once: by the window's clear outside
        // glass, over glass's tint by the canvas itself; the title bar keeps
        // its own colour.
        const bool glass = std::string_view(mode) == "glass";
        EXPECT_EQ(program.item("canvas.background")->isVisible(), glass) << mode;
        EXPECT_EQ(picture.pixelColor(QPoint(300, 10)).name(), "#242424") << mode;
        EXPECT_TRUE(picture.save(QStringLiteral("screenshots/canvas-page-%1.png").arg(QString::fromLatin1(mode))));
        if (std::string_view(mode) == "black") {
            EXPECT_TRUE(picture.save(QStringLiteral("screenshots/canvas-page.png")));
        }
    }
    EXPECT_EQ(program.app->shell().parts().theme.canvasBackgroundHex(), "#242424");
    program.app->shell().parts().theme.setModeName(QStringLiteral("black"));
    EXPECT_EQ(program.app->shell().parts().theme.canvasBackgroundHex(), "#292929");
}

// As root without KIV_WEB_SANDBOX=off the web engine must not start: the
// page gives way to the line that says why, and the art renderer the
// brain's tools draw with answers with the same line.
TEST(CanvasAppTest, AsRootWithoutTheSwitchThePageGivesWayToTheLineSayingWhy)
{
    CanvasProgram program(canvas::views::WebSandbox::choose(true, std::nullopt, std::nullopt));
    ASSERT_NO_FATAL_FAILURE(askForThePage(program));
    QQuickItem* line = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* off = program.item("canvas.webOff");
        line = off ? findItem(off, "kiv.webPagesOff.line") : nullptr;
        return line && line->isVisible() && line->width() > 0;
    }));
    EXPECT_EQ(line->property("text").toString().toStdString(), canvas::views::WebSandbox::kOffLine);
    EXPECT_EQ(program.item("canvas.web"), nullptr);
    EXPECT_EQ(program.item("canvas.background")->parentItem()->property("surfaceName").toString(), "web");
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    QDir().mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(program.mainWindow()->grabWindow().save(QStringLiteral("screenshots/canvas-web-pages-off.png")));

    auto drawn = program.app->art().renderer().snapshotSVG(R"(<svg viewBox="0 0 4 4"/>)", { 40, 30, "transparent", 0 });
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error().message, canvas::views::WebSandbox::kOffLine);
}

TEST(CanvasAppTest, EveryViewOfTheAppShowsTheOneStore)
{
    CanvasProgram program;
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().registry.app(std::string(KivCanvas::kID)) != nullptr; }));
    auto app = std::dynamic_pointer_cast<DesktopApp>(program.app->shell().parts().registry.app(std::string(KivCanvas::kID)));
    ASSERT_TRUE(app);
    auto first = app->makeView();
    auto second = app->makeView();
    EXPECT_EQ(first->source(), second->source());
    auto* firstStore = qvariant_cast<QObject*>(first->properties().value("store"));
    EXPECT_EQ(firstStore, qvariant_cast<QObject*>(second->properties().value("store")));
    EXPECT_EQ(firstStore, &program.app->canvas().model());
    program.app->core().canvasStore->write("Note", "Just words.");
    ASSERT_TRUE(waitFor([&] { return program.app->canvas().model().primarySurfaceName() == "preview"; }));
    (void)host;
}

} // namespace
} // namespace kiv::desktop::test
