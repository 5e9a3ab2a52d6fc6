#include "KivModXPCUI/SurfaceRenderer.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::modxpc;

namespace {

QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "KivModXPCUITests";
    static char* argv[] = { name, nullptr };
    static auto* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv); // lives for the whole run
    }();
    return *app;
}

// A scene that records what reaches it.
constexpr const char* kProbeScene = R"(
import QtQuick
Rectangle {
    id: root
    color: "#123456"
    property string lastPress: ""
    property point lastPoint
    property point lastWheel
    property string lastText: "none"
    property bool lastRepeat: false
    property int lastScanCode: -1
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => {
            root.lastPress = mouse.button === Qt.RightButton ? "right" : mouse.button === Qt.LeftButton ? "left" : "other"
            root.lastPoint = Qt.point(mouse.x, mouse.y)
        }
        onWheel: (wheel) => { root.lastWheel = Qt.point(wheel.angleDelta.x, wheel.angleDelta.y) }
    }
    Item {
        focus: true
        Keys.onPressed: (event) => {
            root.lastText = event.text
            root.lastRepeat = event.isAutoRepeat
            root.lastScanCode = event.nativeScanCode
        }
    }
}
)";

std::unique_ptr<SurfaceRenderer> makeRenderer(SurfaceRenderer::FrameSink sink = nullptr)
{
    application();
    auto renderer = SurfaceRenderer::create(kProbeScene, std::move(sink));
    EXPECT_TRUE(renderer) << renderer.error().message;
    return renderer ? std::move(*renderer) : nullptr;
}

} // namespace

TEST(SurfaceRendererTest, RequestedSizesBecomePointsAtAScale)
{
    struct Case {
        std::int32_t widthPx, heightPx;
        double scale;
        QSizeF points;
        double appliedScale;
    };
    const Case cases[] = {
        { 1600, 1200, 2.0, { 800, 600 }, 2.0 },
        { 0, -5, 0.0, { 1000, 1000 }, 0.001 },
        { 300, 200, 1.0, { 300, 200 }, 1.0 },
    };
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    for (const auto& c : cases) {
        renderer->updateSize(c.widthPx, c.heightPx, c.scale);
        EXPECT_EQ(renderer->geometry().points(), c.points) << c.widthPx;
        EXPECT_DOUBLE_EQ(renderer->rootItem()->scale(), c.appliedScale);
        EXPECT_EQ(renderer->rootItem()->size(), c.points);
    }
}

TEST(SurfaceRendererTest, DrawsTheSceneIntoPublishedSurfacesAndPostsChanges)
{
    std::vector<RenderedFrame> posted;
    auto renderer = makeRenderer([&](const RenderedFrame& frame) { posted.push_back(frame); });
    ASSERT_TRUE(renderer);
    renderer->updateSize(40, 30, 2.0);
    auto frame = renderer->renderNow();
    ASSERT_TRUE(frame) << frame.error().message;
    auto surface = surfacetransport::lookup(frame->surfaceName);
    ASSERT_TRUE(surface) << surface.error().message;
    EXPECT_EQ(surface->width(), 40);
    EXPECT_EQ(surface->height(), 30);
    EXPECT_EQ(surface->pixel(39, 29), 0xFF123456u);

    // A change of the picture is posted by the renderer's own clock, with the
    // next generation.
    renderer->rootItem()->setProperty("color", QColor(0x65, 0x43, 0x21));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !posted.empty(); }));
    EXPECT_EQ(posted.front().generation, frame->generation + 1);
    EXPECT_DOUBLE_EQ(posted.front().scaleFactor, 2.0);
    EXPECT_EQ(surfacetransport::lookup(posted.front().surfaceName)->pixel(0, 0), 0xFF654321u);
}

TEST(SurfaceRendererTest, InputIsReplayedIntoTheScene)
{
    EXPECT_EQ(SurfaceInputSink::wheelStepsFor({ InputEvent::ScrollWheel { 0, 0, 2.5, -0.5, {} } }), (SurfaceInputSink::WheelSteps { 3, -1 }));
    EXPECT_EQ(SurfaceInputSink::wheelStepsFor({ InputEvent::Magnify { 0.05, 0, 0, {} } }), (SurfaceInputSink::WheelSteps { 0, 5 }));
    EXPECT_FALSE(SurfaceInputSink::wheelStepsFor({ InputEvent::FocusChanged { true } }));
    EXPECT_EQ(SurfaceInputSink::qtButton(MouseButton::other), Qt::LeftButton);

    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    renderer->updateSize(200, 100, 2.0); // 100 × 50 points
    auto sink = renderer->makeInputSink();
    ASSERT_TRUE(QTest::qWaitForWindowActive(renderer->window(), 60000)) << "keys go to the active window's focused item";
    auto* scene = renderer->rootItem();

    // Points from the bottom-left become the scene's points from the top-left.
    sink->deliver({ InputEvent::MouseDown { MouseButton::other, 10, 5, {}, 1 } });
    EXPECT_EQ(scene->property("lastPress").toString(), "left");
    EXPECT_EQ(scene->property("lastPoint").toPointF(), QPointF(10, 45));
    sink->deliver({ InputEvent::MouseUp { MouseButton::other, 10, 5, {}, 1 } });
    sink->deliver({ InputEvent::MouseDown { MouseButton::right, 20, 20, {}, 1 } });
    EXPECT_EQ(scene->property("lastPress").toString(), "right");
    sink->deliver({ InputEvent::MouseUp { MouseButton::right, 20, 20, {}, 1 } });

    sink->deliver({ InputEvent::Magnify { 0.05, 10, 10, {} } });
    EXPECT_EQ(scene->property("lastWheel").toPointF(), QPointF(0, 5));
    sink->deliver({ InputEvent::ScrollWheel { 10, 10, 2.5, -0.5, {} } });
    EXPECT_EQ(scene->property("lastWheel").toPointF(), QPointF(3, -1));

    sink->deliver({ InputEvent::KeyDown { 38, "a", {}, true } });
    EXPECT_EQ(scene->property("lastText").toString(), "a");
    EXPECT_TRUE(scene->property("lastRepeat").toBool());
    EXPECT_EQ(scene->property("lastScanCode").toInt(), 38);

    // Modifier changes and focus have nothing to replay; a sink outlives
    // its window harmlessly.
    sink->deliver({ InputEvent::FlagsChanged { ModifierFlags::shift } });
    sink->deliver({ InputEvent::FocusChanged { false } });
    renderer.reset();
    sink->deliver({ InputEvent::MouseDown { MouseButton::left, 1, 1, {}, 1 } });
}
