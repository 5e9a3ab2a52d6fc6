// The host surface view: a module's frames, render sizes and the user's input,
// first against a recording host link, then with the program's own module
// host running the sample module.

#include "DesktopTestSupport.h"

#include "KivDesktop/Shell/HostSurfaceItem.h"
#include "RunningDesktop.h"
#include "KivModXPC/ModSubprocess.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivTestSupport/TempDir.h"

#include "KivBase/DebugTrace.h"
#include "KivBase/KIVLog.h"

#include "KivBase/NlohmannJson.h"

#include <fmt/format.h>

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <mutex>

namespace kiv::desktop::test {
namespace {

using modxpc::InputEvent;
using modxpc::SupervisorEvent;

// Stands in for a running module host and keeps what the view sends it, in order of arrival. The
// functions that link() returns capture `this`, so they write to the object link() was called on
// and not to a copy of it.
struct RecordingHost {
    std::vector<HostSurfaceItem::PixelSize> sizes;
    std::vector<InputEvent> inputs;
    // The tests put no events in this stream; it is there so that link() has one to hand out.
    std::shared_ptr<modxpc::SupervisorEventStream> stream = std::make_shared<modxpc::SupervisorEventStream>();

    ModuleHostLink link()
    {
        return {
            [this] { return stream; },
            [this](std::int32_t w, std::int32_t h, double s) { sizes.push_back({ w, h, s }); },
            [this](const InputEvent& event) { inputs.push_back(event); },
        };
    }
};

// A surface of one colour under a new name of this process.
std::string publishedSurface(std::uint32_t argb, std::vector<modxpc::SharedSurface>& keep)
{
    auto surface = modxpc::surfacetransport::publish(8, 8);
    EXPECT_TRUE(surface);
    surface->fill(argb);
    // The name is copied before the surface is moved into `keep`. The vector holds the surface
    // from then on, so its memory is still there when the view looks it up by name.
    auto name = surface->name();
    keep.push_back(std::move(*surface));
    return name;
}

// Members are built in the order of their declaration, so the window exists when the item asks for
// its content item. The item fills the 400 by 300 window, which makes window positions and item
// positions the same in the input test.
struct ShownView {
    QQuickWindow window;
    HostSurfaceItem* item = new HostSurfaceItem(window.contentItem()); // owned by the window's content

    ShownView()
    {
        application();
        window.resize(400, 300);
        item->setSize({ 400, 300 });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, kActiveLimitMs));
        window.requestActivate();
    }
};

TEST(HostSurfaceTest, RenderSizesAreTruncatedAndSentOncePerChange)
{
    // 400.6 by 300.2 points at scale 2 are 801.2 by 600.4 pixels, sent as 801 by 600. A width of
    // 1e10 points would be 2e10 pixels, more than the 32-bit sizes of the link can hold, so there
    // is no size at all.
    auto size = HostSurfaceItem::pixelSizeFor({ 400.6, 300.2 }, 2.0);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (HostSurfaceItem::PixelSize { 801, 600, 2.0 }));
    EXPECT_FALSE(HostSurfaceItem::pixelSizeFor({ 1e10, 1 }, 2.0));

    application();
    HostSurfaceItem item;
    RecordingHost host;
    item.updateRequestedSize(10, 10, 1.0); // recorded before a host is known, sent when it is
    item.setHost(host.link());
    item.updateRequestedSize(801, 600, 2.0);
    item.updateRequestedSize(801, 600, 2.0);
    // The pixels are the same as before but the scale is new, and that counts as a change. Of the
    // four updates the repeated one is dropped, which leaves three.
    item.updateRequestedSize(801, 600, 1.0);
    ASSERT_EQ(host.sizes.size(), 3u);
    EXPECT_EQ(host.sizes[0], (HostSurfaceItem::PixelSize { 10, 10, 1.0 }));
    EXPECT_EQ(host.sizes[1], (HostSurfaceItem::PixelSize { 801, 600, 2.0 }));
    EXPECT_EQ(host.sizes[2], (HostSurfaceItem::PixelSize { 801, 600, 1.0 }));
}

TEST(HostSurfaceTest, OnlyNewerGenerationsAreShownAndAFailedLookupKeepsTheFrame)
{
    application();
    HostSurfaceItem item;
    std::vector<std::uint64_t> shown;
    QObject::connect(&item, &HostSurfaceItem::frameShown, [&] { shown.push_back(item.displayedGeneration()); });
    std::vector<modxpc::SharedSurface> surfaces;

    // Generation 0 is not shown even when it is the first frame to arrive, so a module's first
    // visible frame needs at least 1.
    item.presentFrame(publishedSurface(0xFF000000, surfaces), 0);
    // 1 and 3 are shown, 2 is older and the second 3 is not newer, so both are dropped, and 4 is
    // shown. The generation is added to the colour, so the pixel tells which surface is on screen:
    // 0xFF000004 is the fourth.
    for (std::uint64_t generation : { 1, 3, 2, 3, 4 })
        item.presentFrame(publishedSurface(0xFF000000 + std::uint32_t(generation), surfaces), generation);
    EXPECT_EQ(shown, (std::vector<std::uint64_t> { 1, 3, 4 }));
    EXPECT_EQ(item.shownPixel(0, 0), 0xFF000004u);

    // A surface that was never published keeps the frame on screen (the
    // lookup's failure is a debug line of the trace).
    item.presentFrame(fmt::format("kiv.surface.{}.1.424242", ::getpid()), 5);
    EXPECT_EQ(item.displayedGeneration(), 4u);
    EXPECT_EQ(item.shownPixel(0, 0), 0xFF000004u);
    // The failed lookup did not use up generation 5: the same number with a surface that exists is
    // shown.
    item.presentFrame(publishedSurface(0xFF000005, surfaces), 5);
    EXPECT_EQ(item.displayedGeneration(), 5u);
    for (const auto& surface : surfaces)
        modxpc::surfacetransport::withdraw(surface.name());
}

TEST(HostSurfaceTest, ARemoteLayerContextShowsWhyNothingCanBeShown)
{
    application();
    HostSurfaceItem item;
    // The event goes straight to handle(), with no host set, so the text does not depend on a
    // link.
    item.handle({ SupervisorEvent::LayerHostContext { 7, 800, 600, 2.0 } });
    EXPECT_EQ(item.placeholderText().toStdString(), HostSurfaceItem::kRemoteLayersUnavailable);
}

TEST(HostSurfaceTest, UserInputBecomesModuleInput)
{
    ShownView view;
    RecordingHost host;
    view.item->setHost(host.link());

    // A left drag: down, dragged, up, y from the bottom edge.
    QTest::mousePress(&view.window, Qt::LeftButton, Qt::ShiftModifier, { 10, 20 });
    QTest::mouseMove(&view.window, { 30, 40 });
    QTest::mouseRelease(&view.window, Qt::LeftButton, Qt::ShiftModifier, { 30, 40 });
    // A right drag sends its press and release but no drag.
    QTest::mousePress(&view.window, Qt::RightButton, {}, { 50, 50 });
    QTest::mouseMove(&view.window, { 60, 60 });
    QTest::mouseRelease(&view.window, Qt::RightButton, {}, { 60, 60 });
    QTest::keyClick(&view.window, Qt::Key_F5, Qt::ControlModifier);

    // An encoded event is an object whose first key is the kind of input, so collecting the keys
    // is enough to count the kinds.
    std::vector<std::string> kinds;
    for (const auto& input : host.inputs)
        kinds.push_back(modxpc::encodeInputEvent(input).begin().key());
    // The left and the right button give two downs and two ups, but the right button's movement
    // gives no drag, hence one. The second click finds the view already focused and adds no focus
    // event.
    auto count = [&](const std::string& kind) { return std::ranges::count(kinds, kind); };
    EXPECT_EQ(count("mouseDown"), 2);
    EXPECT_EQ(count("mouseUp"), 2);
    EXPECT_EQ(count("mouseDragged"), 1);
    EXPECT_EQ(count("keyDown"), 1);
    EXPECT_EQ(count("focusChanged"), 1) << "a click gives the view the focus";

    auto first = std::ranges::find_if(host.inputs, [](const InputEvent& e) { return std::holds_alternative<InputEvent::MouseDown>(e.value); });
    ASSERT_NE(first, host.inputs.end());
    const auto& down = std::get<InputEvent::MouseDown>(first->value);
    EXPECT_EQ(down.button, modxpc::MouseButton::left);
    EXPECT_DOUBLE_EQ(down.xPt, 10);
    // Qt counts y from the top and the module from the bottom: 300 - 20 = 280.
    EXPECT_DOUBLE_EQ(down.yPt, 280);
    EXPECT_EQ(down.modifiers, modxpc::ModifierFlags::shift);
    auto dragged = std::ranges::find_if(host.inputs, [](const InputEvent& e) { return std::holds_alternative<InputEvent::MouseDragged>(e.value); });
    ASSERT_NE(dragged, host.inputs.end());
    EXPECT_EQ(std::get<InputEvent::MouseDragged>(dragged->value).button, modxpc::MouseButton::left);
    auto key = std::ranges::find_if(host.inputs, [](const InputEvent& e) { return std::holds_alternative<InputEvent::KeyDown>(e.value); });
    ASSERT_NE(key, host.inputs.end());
    // F5 produces no text, so the characters stay empty although the key itself is sent.
    EXPECT_EQ(std::get<InputEvent::KeyDown>(key->value).characters, "");
    EXPECT_EQ(std::get<InputEvent::KeyDown>(key->value).modifiers, modxpc::ModifierFlags::control);

    // The earlier events are cleared so that the loss of focus has to be the single event that
    // follows.
    host.inputs.clear();
    view.item->setFocus(false);
    ASSERT_EQ(host.inputs.size(), 1u);
    EXPECT_EQ(host.inputs[0], (InputEvent { InputEvent::FocusChanged { false } }));
}

// The view's object name is how the test finds it in the finished page. The black window behind it
// makes a module's colour in a grabbed picture distinct from the background.
constexpr const char* kSurfacePage = R"(
import QtQuick
import Kiv.Desktop
Window {
    width: 400
    height: 300
    visible: true
    color: "black"
    HostSurfaceView {
        objectName: "moduleSurface"
        anchors.fill: parent
    }
}
)";

std::size_t surfaceObjectsOf(int pid)
{
    std::size_t count = 0;
    // On Linux, POSIX shared memory appears as files in /dev/shm, so surfaces are counted from
    // outside the process that made them. Each comparison adds 0 or 1.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
        count += modxpc::surfacetransport::publisherOf(entry.path().filename().string()) == pid;
    return count;
}

// The program's own module host runs the sample module; its frames appear in
// a HostSurfaceView of the program's QML engine, and the clicks on the view
// reach the module.
TEST(HostSurfaceTest, TheProgramShowsTheSampleModulesFramesAndFeedsItInput)
{
    application();
    ::setenv("KIV_MODHOST_BINARY", KIV_MODHOST_PROGRAM, 1);
    // Declared before the app, so the folder is removed after the program that works in it has
    // gone.
    kiv::test::TempDir home;
    auto options = desktopOptions({ .root = home.path(), .ownHome = false });
    auto app = launchDesktop(std::move(options));
    // A startup error ends the wait too, and the assertion on the brain below then fails without a
    // full timeout. The variable with the host's binary stays set until this point, because the
    // start may still read it.
    ASSERT_TRUE(waitFor([&] { return app->brainHost().isRunning() || app->brainHost().startupError(); }));
    ::unsetenv("KIV_MODHOST_BINARY");
    ASSERT_TRUE(app->brainHost().brain());
    auto started = app->brainHost().brain()->moduleHosts().start("fixture", KIV_FIXTURE_MODULE);
    ASSERT_TRUE(started) << started.error().description();
    auto host = *started;
    // The id is kept as a number because it is needed after the process has ended, when its
    // surfaces are counted again.
    int hostPid = *host->processID();

    auto& engine = app->core().engine;
    // The page imports Kiv.Desktop, so the path has to be known to the engine before setData
    // compiles the page.
    engine.addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
    QQmlComponent component(&engine);
    component.setData(kSurfacePage, QUrl());
    // Declared after the app, so the page and its view are destroyed while the engine that made
    // them still exists.
    std::unique_ptr<QObject> page(component.create());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(page.get());
    auto* view = page->findChild<HostSurfaceItem*>("moduleSurface");
    ASSERT_TRUE(window && view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kActiveLimitMs));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, kActiveLimitMs));
    view->setHost(host);

    // The scene the module rendered, shown as the proxy app shows a reply.
    auto scene = host->invoke("render-swiftui", "");
    ASSERT_TRUE(scene) << scene.error().description();
    auto reply = nlohmann::json::parse(*scene);
    // The reply names the surface and its generation, and the test passes both on by hand.
    view->presentFrame(reply["surfaceName"].get<std::string>(), reply["generation"].get<std::uint64_t>());
    EXPECT_EQ(view->shownPixel(0, 0), 0xFFAA0001u);
    // The item has the new pixel at once, but the window shows it after its next drawn frame, so
    // the grab is repeated until it does.
    ASSERT_TRUE(waitFor([&] { return window->grabWindow().pixel(20, 20) == 0xFFAA0001u; }));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(window->grabWindow().save("screenshots/module-surface.png"));

    // Frames the module pushes while it works arrive by the supervisor's stream.
    ASSERT_TRUE(host->invoke("render-multi", std::string("\x03\0\0\0", 4)));
    // The request's four bytes are passed with their length, since a string made from the literal
    // alone would end at the first zero byte. The pixel is checked after generation 3 has arrived,
    // as earlier frames may still be on screen until then.
    ASSERT_TRUE(waitFor([&] { return view->displayedGeneration() == 3; }));
    EXPECT_EQ(view->shownPixel(10, 10), 0xFF030303u);

    QTest::mouseClick(window, Qt::LeftButton, {}, { 100, 100 });
    std::string counts;
    // The module handles input in its own process, some time after the click, so it is asked again
    // until it has counted the release. A failed call leaves `counts` empty and is tried again.
    // The release is the last part of a click, so the press and the focus are checked after it.
    ASSERT_TRUE(waitFor([&] {
        auto answer = host->invoke("get-input-counts", "");
        counts = answer ? *answer : "";
        return counts.find(R"("mouseUp":1)") != std::string::npos;
    })) << counts;
    EXPECT_NE(counts.find(R"("mouseDown":1)"), std::string::npos) << counts;
    EXPECT_NE(counts.find(R"("focusState":1)"), std::string::npos) << counts;

    // A remote layer context cannot be shown here; the page says so.
    auto* placeholder = page->findChild<QQuickItem*>("hostSurfacePlaceholder");
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(placeholder->isVisible());
    view->handle({ SupervisorEvent::LayerHostContext { 7, 800, 600, 2.0 } });
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->property("text").toString().toStdString(), HostSurfaceItem::kRemoteLayersUnavailable);

    // Killed while it works, the host's end is said once; the program
    // answers and draws on, and the host's surfaces end with it.
    EXPECT_GT(surfaceObjectsOf(hostPid), 0u);
    // The sink may be called from another thread than the test's, so the list is guarded. Both are
    // declared before the capture and outlive it.
    std::mutex heardMutex;
    std::vector<std::string> heard;
    base::KIVLog::SinkScope capture([&](base::LogLevel, std::string_view subsystem, std::string_view message) {
        std::lock_guard lock(heardMutex);
        if (subsystem == "ModuleHost")
            heard.emplace_back(message);
    });
    // SIGKILL cannot be caught, so the host gets no chance to remove its surfaces or to say
    // anything itself.
    ASSERT_EQ(::kill(hostPid, SIGKILL), 0);
    // A limit of 0 ms asks without blocking, which leaves the waiting to waitFor.
    ASSERT_TRUE(waitFor([&] { return host->waitForTermination(std::chrono::milliseconds(0)); }));
    {
        // The lock covers this block alone, so a message logged during the gateway call below does
        // not have to wait for the test.
        std::lock_guard lock(heardMutex);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard.front(), fmt::format("The module host (kiv-modhost) of fixture was killed by signal 9 (Killed) while it ran; Kiv runs on without "
                                             "the module until it is opened again. Its output is in {}/modhost-fixture.log.",
                                     std::filesystem::path(base::DebugTrace::defaultPath()).parent_path().string()))
            << heard.front();
    }
    auto health = gateway(*app, "GET", "/v1/health");
    EXPECT_TRUE(health && health->status == 200);
    EXPECT_TRUE(waitForFrame(window));
    // There was at least one surface before the kill, so zero here means that they were removed
    // and not that there were none.
    EXPECT_EQ(surfaceObjectsOf(hostPid), 0u) << "the host's surfaces end with it";
    app->brainHost().brain()->moduleHosts().stopAll();
}

} // namespace
} // namespace kiv::desktop::test
