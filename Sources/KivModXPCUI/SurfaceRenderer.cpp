/*
 * Runs a QML scene in a window nobody sees, publishes its pictures as shared surfaces and replays
 * input into it. `create` loads the scene and starts a timer; each tick grabs the window, compares
 * the bytes with the last picture and, on a change, publishes and calls the sink. `renderNow`
 * takes the same path without the comparison or the sink. The geometry set by `updateSize` is
 * shared by drawing and input: it sizes the grabbed image and turns points into window pixels.
 */
#include "KivModXPCUI/SurfaceRenderer.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv::modxpc {

RenderGeometry RenderGeometry::forRequest(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor)
{
    RenderGeometry geometry;
    // NaN and infinity fall back to 1.0, while zero and negative scales become 0.001, so
    // `points()` never divides by zero.
    geometry.scale = std::isfinite(scaleFactor) ? std::max(scaleFactor, 0.001) : 1.0;
    geometry.widthPx = std::clamp(widthPx, 1, surfacetransport::kMaxDimension);
    geometry.heightPx = std::clamp(heightPx, 1, surfacetransport::kMaxDimension);
    return geometry;
}

SurfaceRenderer::SurfaceRenderer(FrameSink onFrame)
    : m_onFrame(std::move(onFrame))
{
}

SurfaceRenderer::~SurfaceRenderer()
{
    m_timer.stop();
    // `setParentItem` in `load` sets the visual parent only and gives the window no ownership, so
    // the item is deleted here. If it is already gone, the QPointer yields null and the delete
    // does nothing.
    delete m_root.data(); // before the engine that made it
    for (const auto& surface : m_published)
        surfacetransport::withdraw(surface.name());
}

Expected<std::unique_ptr<SurfaceRenderer>> SurfaceRenderer::create(const QByteArray& qml, FrameSink onFrame)
{
    if (!QCoreApplication::instance())
        return fail("the surface renderer needs a Qt GUI application on this thread; the module host makes one");
    // The raster renderer draws without a display or a GPU and can grab a
    // window that is never shown.
    static const bool rasterChosen = [] {
        // Qt wants the graphics API chosen before the first QQuickWindow is constructed, so this
        // must stay ahead of `load`, which makes one. The static initializer runs it once per
        // process.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)rasterChosen;
    std::unique_ptr<SurfaceRenderer> renderer(new SurfaceRenderer(std::move(onFrame)));
    if (auto loaded = renderer->load(qml); !loaded)
        return std::unexpected(loaded.error());
    // The timer is connected and started only after `load` succeeded, so `tick` can rely on a
    // window being there.
    QObject::connect(&renderer->m_timer, &QTimer::timeout, renderer.get(), [raw = renderer.get()] { raw->tick(); });
    renderer->m_timer.start(kFrameIntervalMs);
    return renderer;
}

Expected<void> SurfaceRenderer::load(const QByteArray& qml)
{
    m_engine = std::make_unique<QQmlEngine>();
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(Qt::transparent);
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl());
    // Holds the object until it proves to be an item: a root that is no QQuickItem is deleted on
    // the error return. A null result from `create` fails the same cast and ends in the same
    // error.
    std::unique_ptr<QObject> made(component.create());
    auto* root = qobject_cast<QQuickItem*>(made.get());
    if (!root)
        return fail(fmt::format("the module's scene did not make an item: {}", component.errorString().trimmed().toStdString()));
    made.release();
    m_root = root;
    root->setParentItem(m_window->contentItem());
    // Scaling has to grow from the corner. About the default centre, a 400×300 point item scaled
    // by 2 would start at x = 200 - 400 = -200, partly outside the window.
    root->setTransformOrigin(QQuickItem::TopLeft);
    // Gives the scene a size to lay itself out in until a caller sets another.
    updateSize(800, 600, 1.0);
    // Shown far off any screen and active, so that keys reach the scene's
    // focused item; the host's platform is offscreen anyway.
    m_window->setPosition(-100000, -100000);
    m_window->show();
    m_window->requestActivate();
    return {};
}

void SurfaceRenderer::updateSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor)
{
    m_geometry = RenderGeometry::forRequest(widthPx, heightPx, scaleFactor);
    // The window is as large as the frame in pixels; the scene is laid out in
    // points and scaled up to it.
    m_window->resize(m_geometry.widthPx, m_geometry.heightPx);
    if (m_root) {
        // A request for 1600×1200 pixels at scale 2 lays the item out as 800×600 points, which the
        // scale below brings back to 1600×1200.
        m_root->setSize(m_geometry.points());
        m_root->setScale(m_geometry.scale);
    }
}

Expected<RenderedFrame> SurfaceRenderer::publish(const QImage& image)
{
    auto surface = KIV_TRY(surfacetransport::publish(image.width(), image.height()));
    // Four bytes per pixel holds because `grab` converts to ARGB32. Rows are copied one at a time
    // since the surface's stride may be wider than a row of pixels.
    auto rowBytes = std::size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(surface.mutablePixels() + std::size_t(y) * std::size_t(surface.stride()), image.constScanLine(y), rowBytes);
    // The name is read before the surface is moved into the queue below. Generations start at 1
    // and rise with each published frame, whether it came from `tick` or `renderNow`.
    RenderedFrame frame { surface.name(), image.width(), image.height(), m_geometry.scale, ++m_generation };
    m_published.push_back(std::move(surface));
    // The newest surface is at the back, so it is never the one withdrawn: the fourth publish
    // drops the first name. Withdrawing comes before the pop because the name belongs to the
    // element.
    while (m_published.size() > kSurfacesKept) {
        surfacetransport::withdraw(m_published.front().name());
        m_published.pop_front();
    }
    return frame;
}

namespace {

// BGRA in memory, not premultiplied, exactly the frame's size.
QImage grab(QQuickWindow& window, const RenderGeometry& geometry)
{
    auto image = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
    // The grab can differ from the requested size, for instance when the window's device pixel
    // ratio is not 1. A null grab stays null through the scaling, so callers test for it.
    if (image.width() != geometry.widthPx || image.height() != geometry.heightPx)
        image = image.scaled(geometry.widthPx, geometry.heightPx);
    return image;
}

} // namespace

Expected<RenderedFrame> SurfaceRenderer::renderNow()
{
    auto image = grab(*m_window, m_geometry);
    if (image.isNull())
        return fail("the offscreen window could not be drawn");
    // Remembering a copy of this picture keeps the next tick from publishing it again if nothing
    // changed. The sink therefore doesn't see it, and the caller has to pass the returned frame
    // on.
    m_lastPicture = QByteArray(reinterpret_cast<const char*>(image.constBits()), static_cast<qsizetype>(image.sizeInBytes()));
    return publish(image);
}

void SurfaceRenderer::tick()
{
    // Without a sink the timer publishes nothing; frames then come from `renderNow` alone.
    if (!m_onFrame)
        return;
    auto image = grab(*m_window, m_geometry);
    if (image.isNull())
        return;
    // Compares through a view, so an unchanged scene costs no copy of the picture; the bytes are
    // copied only once they differ.
    QByteArrayView picture(reinterpret_cast<const char*>(image.constBits()), static_cast<qsizetype>(image.sizeInBytes()));
    if (picture == QByteArrayView(m_lastPicture))
        return;
    m_lastPicture = picture.toByteArray();
    auto frame = publish(image);
    if (frame && m_onFrame)
        m_onFrame(*frame);
}

std::unique_ptr<SurfaceInputSink> SurfaceRenderer::makeInputSink()
{
    // The callback reads the geometry at each event, so input follows a resize. It captures the
    // renderer, but `deliver` returns before using it once the renderer's window is destroyed.
    return std::make_unique<SurfaceInputSink>(m_window.get(), [this] { return m_geometry; });
}

std::optional<SurfaceInputSink::WheelSteps> SurfaceInputSink::wheelStepsFor(const InputEvent& event)
{
    auto rounded = [](double value) { return std::isfinite(value) ? static_cast<int>(std::clamp(std::lround(value), -1000000L, 1000000L)) : 0; };
    if (const auto* scroll = std::get_if<InputEvent::ScrollWheel>(&event.value))
        return WheelSteps { rounded(scroll->deltaX), rounded(scroll->deltaY) };
    // A magnification of 0.25 gives 25 vertical steps; 0.004 rounds to 0.
    if (const auto* magnify = std::get_if<InputEvent::Magnify>(&event.value))
        return WheelSteps { 0, rounded(magnify->magnification * 100) };
    return std::nullopt;
}

Qt::MouseButton SurfaceInputSink::qtButton(MouseButton button)
{
    return button == MouseButton::right ? Qt::RightButton : Qt::LeftButton;
}

Qt::KeyboardModifiers SurfaceInputSink::qtModifiers(ModifierFlags modifiers)
{
    Qt::KeyboardModifiers qt;
    if (modifiers.contains(ModifierFlags::shift))
        qt |= Qt::ShiftModifier;
    if (modifiers.contains(ModifierFlags::control))
        qt |= Qt::ControlModifier;
    if (modifiers.contains(ModifierFlags::option))
        qt |= Qt::AltModifier;
    if (modifiers.contains(ModifierFlags::command))
        qt |= Qt::MetaModifier;
    return qt;
}

SurfaceInputSink::SurfaceInputSink(QQuickWindow* window, std::function<RenderGeometry()> geometry)
    : m_window(window)
    , m_geometry(std::move(geometry))
{
}

QPointF SurfaceInputSink::windowPosition(double xPt, double yPt) const
{
    auto geometry = m_geometry ? m_geometry() : RenderGeometry {};
    // Flips y as well as scaling: in a window 600 pixels high at scale 2, the point (50, 100)
    // lands at (100, 600 - 200) = (100, 400).
    return { xPt * geometry.scale, geometry.heightPx - yPt * geometry.scale };
}

namespace {

void sendMouse(QQuickWindow* window, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons held,
    Qt::KeyboardModifiers modifiers)
{
    // `held` is the button state after the event, as Qt defines it: a press includes its own
    // button, a release leaves it out, and a drag is a move with the button still held.
    QMouseEvent event(type, position, position, window->mapToGlobal(position), button, held, modifiers);
    QCoreApplication::sendEvent(window, &event);
}

int qtKeyFor(const std::string& characters)
{
    auto text = QString::fromStdString(characters);
    // Qt's key codes for Latin letters and digits equal the upper-case character, so "a" gives
    // 0x41, `Qt::Key_A`. Only the first UTF-16 unit counts.
    return text.isEmpty() ? Qt::Key_unknown : static_cast<int>(text.at(0).toUpper().unicode());
}

void sendKey(QQuickWindow* window, QEvent::Type type, std::uint16_t keyCode, const std::string& characters,
    Qt::KeyboardModifiers modifiers, bool isRepeat)
{
    QKeyEvent event(type, qtKeyFor(characters), modifiers, keyCode, 0, 0, QString::fromStdString(characters), isRepeat);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

void SurfaceInputSink::deliver(const InputEvent& event)
{
    QQuickWindow* window = m_window.data();
    if (!window)
        return;
    using E = InputEvent;
    if (auto steps = wheelStepsFor(event)) {
        const auto* scroll = std::get_if<E::ScrollWheel>(&event.value);
        // `wheelStepsFor` answers for scrolls and pinches only, so `magnify` is non-null whenever
        // `scroll` is null. Another wheel-like event added there needs its own case here, or the
        // next lines dereference null.
        const auto* magnify = std::get_if<E::Magnify>(&event.value);
        auto position = scroll ? windowPosition(scroll->xPt, scroll->yPt) : windowPosition(magnify->xPt, magnify->yPt);
        auto modifiers = qtModifiers(scroll ? scroll->modifiers : magnify->modifiers);
        QPoint delta(steps->x, steps->y);
        QWheelEvent wheel(position, window->mapToGlobal(position), delta, delta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
    } else if (const auto* down = std::get_if<E::MouseDown>(&event.value)) {
        auto button = qtButton(down->button);
        sendMouse(window, QEvent::MouseButtonPress, windowPosition(down->xPt, down->yPt), button, button, qtModifiers(down->modifiers));
    } else if (const auto* up = std::get_if<E::MouseUp>(&event.value)) {
        sendMouse(window, QEvent::MouseButtonRelease, windowPosition(up->xPt, up->yPt), qtButton(up->button), Qt::NoButton, qtModifiers(up->modifiers));
    } else if (const auto* moved = std::get_if<E::MouseMoved>(&event.value)) {
        sendMouse(window, QEvent::MouseMove, windowPosition(moved->xPt, moved->yPt), Qt::NoButton, Qt::NoButton, qtModifiers(moved->modifiers));
    } else if (const auto* dragged = std::get_if<E::MouseDragged>(&event.value)) {
        sendMouse(window, QEvent::MouseMove, windowPosition(dragged->xPt, dragged->yPt), Qt::NoButton, qtButton(dragged->button), qtModifiers(dragged->modifiers));
    } else if (const auto* key = std::get_if<E::KeyDown>(&event.value)) {
        sendKey(window, QEvent::KeyPress, key->keyCode, key->characters, qtModifiers(key->modifiers), key->isRepeat);
    } else if (const auto* key = std::get_if<E::KeyUp>(&event.value)) {
        sendKey(window, QEvent::KeyRelease, key->keyCode, key->characters, qtModifiers(key->modifiers), false);
    }
    // Modifier changes and focus have no event of their own in the scene.
}

} // namespace kiv::modxpc

#include "moc_SurfaceRenderer.cpp"
