// The web view modules in the running desktop under Xvfb: none is mapped
// until its view first shows or, for the web designer's, until the first
// screenshot; then it is, with Qt WebEngine's QML plugin. Its suite runs in a
// process of its own, where no earlier case has opened a web view. (This
// binary links the modules' libraries for their classes; the program links
// none of them, which DesktopProgramTest checks in the program itself.)

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivTestSupport/TempDir.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <string_view>

namespace kiv::desktop::test {
namespace {

using nlohmann::json;

constexpr std::string_view kVovuvirodiModule = "libKivVovuvirodiWebplugin.so";
constexpr std::string_view kWebDesignerModule = "libKivWebDesignerWebplugin.so";
constexpr std::string_view kEngineQmlPlugin = "libqtwebenginequickplugin.so";
constexpr std::string_view kArtModule = "libKivArtWeb.so";

bool mapped(std::string_view library)
{
    return base::readFile("/proc/self/maps").value_or("").find(library) != std::string::npos;
}

TEST(WebViewsOnDemandTest, AViewsModuleLoadsWhenItFirstShowsAndTheRenderersOnTheFirstScreenshot)
{
    kiv::test::TempDir pageFolder;
    std::filesystem::copy_file(KIV_SOURCE_ROOT "/Sources/KivDesktop/Vovuvirodi/canvas-source.html", pageFolder.file("canvas-source.html"));
    ShellProgram program([&](DesktopOptions& options) { options.vovuvirodiPageFolder = pageFolder.path(); });
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    for (auto library : { kVovuvirodiModule, kWebDesignerModule, std::string_view("libKivCanvasWebplugin.so"),
             std::string_view("libKivCreationsWebplugin.so"), std::string_view("libKivForgingWebplugin.so"), kEngineQmlPlugin, kArtModule })
        EXPECT_FALSE(mapped(library)) << library << " is mapped before any web view shows";

    auto parts = program.app->shell().parts();
    program.clock.advance(DesktopAppHost::kBootGuardHold);
    ASSERT_TRUE(parts.registry.install("ai.qavo.apps.vovuvirodi"));
    parts.appHost.activate("ai.qavo.apps.vovuvirodi");
    QQuickItem* web = nullptr;
    ASSERT_TRUE(waitFor([&] { return (web = program.item("kiv.vovuvirodi.web.view")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return web->property("loadProgress").toInt() == 100 && !web->property("loading").toBool(); }));
    EXPECT_TRUE(mapped(kVovuvirodiModule));
    EXPECT_TRUE(mapped(kEngineQmlPlugin));
    EXPECT_FALSE(mapped(kWebDesignerModule));

    auto& store = program.app->webDesigner().store();
    auto id = store.createProject("Pictures", webdesigner::WebProjectTemplate::blank).id;
    auto brain = program.app->brainHost().brain();
    auto shot = json::parse(brain->hostedServices().toolHost->currentDispatcher().dispatch("web_screenshot", { { "project_id", id } }).text);
    EXPECT_TRUE(shot.value("ok", false)) << shot;
    EXPECT_TRUE(mapped(kWebDesignerModule));

    // The art renderers come with the first piece of art.
    EXPECT_FALSE(mapped(kArtModule));
    // From a thread of its own, as the tools run: the main thread renders,
    // turning as the program's loop does while the Vovuvirodi page animates.
    auto call = std::async(std::launch::async, [&] {
        return brain->hostedServices().toolHost->currentDispatcher().dispatch("art_render",
            { { "code", R"(<svg viewBox="0 0 4 4"><circle cx="2" cy="2" r="2" fill="red"/></svg>)" }, { "width", 64 }, { "height", 64 } });
    });
    ASSERT_TRUE(turnUntil([&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto art = json::parse(call.get().text);
    ASSERT_TRUE(art.value("ok", false)) << art;
    EXPECT_TRUE(mapped(kArtModule));
    // The circle itself, not the empty page the view held before it.
    const QImage picture(QString::fromStdString(art.value("file_path", "")));
    ASSERT_EQ(picture.size(), QSize(64, 64)) << art;
    EXPECT_EQ(picture.pixelColor(32, 32), QColor(255, 0, 0));
}

} // namespace
} // namespace kiv::desktop::test
