#pragma once

#include "KivModXPC/InputEvent.h"
#include "KivModXPC/SurfaceTransport.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSizeF>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace kiv::modxpc {

// How a module's Qt Quick scene is laid out for a requested pixel size: at
// least one pixel each way, a scale of at least 0.001, the size in points
// that gives those pixels.
struct RenderGeometry {
    std::int32_t widthPx { 1 };
    std::int32_t heightPx { 1 };
    double scale { 1.0 };
    QSizeF points() const { return { widthPx / scale, heightPx / scale }; }

    static RenderGeometry forRequest(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor);
};

// A frame the renderer published.
struct RenderedFrame {
    std::string surfaceName;
    std::int32_t widthPx {};
    std::int32_t heightPx {};
    double scaleFactor {};
    std::uint64_t generation {};
};

class SurfaceInputSink;

// Draws a module's QML scene in an offscreen window inside the module host
// and publishes what it draws as shared surfaces, at most 30 frames a second
// and only when the picture changed; each frame is handed to `onFrame`
// (normally the host's surface-frame callback). Lives on the GUI thread: a
// module called on the host's work thread moves its calls there.
class SurfaceRenderer : public QObject {
    Q_OBJECT

public:
    static constexpr int kFrameIntervalMs = 33;
    // Published surfaces kept under their names for a view that has not yet
    // looked them up; older ones are withdrawn.
    static constexpr std::size_t kSurfacesKept = 3;

    using FrameSink = std::function<void(const RenderedFrame&)>;

    // `qml` is the source of the scene's root item.
    static Expected<std::unique_ptr<SurfaceRenderer>> create(const QByteArray& qml, FrameSink onFrame);
    ~SurfaceRenderer() override;

    void updateSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor);
    const RenderGeometry& geometry() const { return m_geometry; }
    QQuickItem* rootItem() const { return m_root; }
    QQuickWindow* window() const { return m_window.get(); }

    // Draws and publishes a frame now, whether or not the picture changed,
    // without handing it to the frame sink.
    Expected<RenderedFrame> renderNow();
    std::unique_ptr<SurfaceInputSink> makeInputSink();

private:
    SurfaceRenderer(FrameSink onFrame);
    Expected<void> load(const QByteArray& qml);
    void tick();
    Expected<RenderedFrame> publish(const QImage& image);

    FrameSink m_onFrame;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    RenderGeometry m_geometry;
    QTimer m_timer;
    QByteArray m_lastPicture;
    std::uint64_t m_generation { 0 };
    std::deque<SharedSurface> m_published;
};

// Replays a module's input events into the renderer's offscreen window as Qt
// events. Positions are points from the bottom-left corner; the window is
// laid out in pixels from the top-left. Does nothing once the window is gone.
class SurfaceInputSink {
public:
    struct WheelSteps {
        int x;
        int y;
        bool operator==(const WheelSteps&) const = default;
    };
    // A scroll's deltas rounded half away from zero; a pinch as vertical
    // scrolling of magnification × 100.
    static std::optional<WheelSteps> wheelStepsFor(const InputEvent& event);
    // Right stays right; left and other are the left button.
    static Qt::MouseButton qtButton(MouseButton button);
    static Qt::KeyboardModifiers qtModifiers(ModifierFlags modifiers);

    SurfaceInputSink(QQuickWindow* window, std::function<RenderGeometry()> geometry);
    void deliver(const InputEvent& event);

private:
    QPointF windowPosition(double xPt, double yPt) const;

    QPointer<QQuickWindow> m_window;
    std::function<RenderGeometry()> m_geometry;
};

} // namespace kiv::modxpc
