/*
 * Shows the frames a module subprocess renders and sends it the user's input and the wanted pixel
 * size. setHost starts a thread that moves the subprocess's events into a mailbox; the item's own
 * thread drains it, maps a new frame's shared surface and wraps it in an image without copying,
 * and the scene graph makes a texture of that image at the next paint. Input and size changes go
 * the other way through the link's functions. The mailbox and its wake flag are shared with the
 * observer thread and are touched only under m_mailboxMutex.
 */
#include "HostSurfaceItem.h"

#include "KivBase/KIVLog.h"

#include "KivModXPC/ModSubprocess.h"

#include <fmt/format.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <limits>

namespace kiv::desktop {

using modxpc::InputEvent;
using modxpc::ModifierFlags;
using modxpc::MouseButton;
using modxpc::SupervisorEvent;

namespace {

void writeLine(const std::string& line)
{
    base::KIVLog::debug(line, "HostSurface");
}

// 2 as "2.0", 1.5 as "1.5".
std::string scaleText(double scale)
{
    // The plain "{}" form prints 2.0 as "2", so whole numbers get one forced decimal; from 1e15 up
    // they take the general form instead of a long row of digits.
    if (std::floor(scale) == scale && std::abs(scale) < 1e15)
        return fmt::format("{:.1f}", scale);
    return fmt::format("{}", scale);
}

std::string eventTag(const SupervisorEvent& event)
{
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, SupervisorEvent::LifecycleChanged>)
                return fmt::format("lifecycle({})", value.lifecycle.description());
            else if constexpr (std::is_same_v<T, SupervisorEvent::Log>)
                return fmt::format("log({})", value.level);
            else if constexpr (std::is_same_v<T, SupervisorEvent::ModEvent>)
                return fmt::format("modEvent({})", value.channel);
            else if constexpr (std::is_same_v<T, SupervisorEvent::ModRequest>)
                return fmt::format("modRequest({})", value.channel);
            else if constexpr (std::is_same_v<T, SupervisorEvent::SurfaceFrame>)
                return fmt::format("surfaceFrame(gen={})", value.generation);
            else
                return fmt::format("layerHostContext(cid={})", value.contextId);
        },
        event.value);
}

// Control, Alt and Meta become control, option and command, so Alt+Shift gives option and shift
// together. Other Qt modifiers, such as the keypad flag, are dropped.
ModifierFlags modifiersOf(Qt::KeyboardModifiers qt)
{
    ModifierFlags flags;
    if (qt & Qt::ShiftModifier)
        flags.insert(ModifierFlags::shift);
    if (qt & Qt::ControlModifier)
        flags.insert(ModifierFlags::control);
    if (qt & Qt::AltModifier)
        flags.insert(ModifierFlags::option);
    if (qt & Qt::MetaModifier)
        flags.insert(ModifierFlags::command);
    return flags;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

std::optional<MouseButton> buttonOf(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        return MouseButton::left;
    if (button == Qt::RightButton)
        return MouseButton::right;
    return std::nullopt;
}

// The frame on screen keeps its mapping alive: the texture may still read
// from it while the render thread draws, after the item moved on to a newer
// frame. The scene graph deletes the node when it is done with it.
struct SurfaceNode : QSGSimpleTextureNode {
    std::shared_ptr<modxpc::SharedSurface> surface;
};

} // namespace

// Each function holds its own share of the subprocess, so it lives at least as long as the link
// does. A null subprocess gives a link of empty functions, which is why callers test a function
// before calling it.
ModuleHostLink ModuleHostLink::of(std::shared_ptr<modxpc::ModSubprocess> subprocess)
{
    if (!subprocess)
        return {};
    return {
        [subprocess] { return subprocess->subscribe(); },
        [subprocess](std::int32_t w, std::int32_t h, double s) { subprocess->setRenderSize(w, h, s); },
        [subprocess](const InputEvent& event) { subprocess->forwardInput(event); },
    };
}

// Fractions are cut off, not rounded: 100.5 points at a scale of 1.5 are 150.75 and give 150
// pixels.
std::optional<HostSurfaceItem::PixelSize> HostSurfaceItem::pixelSizeFor(QSizeF points, double scaleFactor)
{
    double width = std::trunc(points.width() * scaleFactor);
    double height = std::trunc(points.height() * scaleFactor);
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    // The range is checked before the casts, since converting a double that does not fit an int32
    // is undefined behaviour. Zero and negative sizes within the range pass.
    if (!std::isfinite(width) || !std::isfinite(height) || width < low || width > high || height < low || height > high)
        return std::nullopt;
    return PixelSize { static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), scaleFactor };
}

HostSurfaceItem::HostSurfaceItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode, and nothing would be drawn.
    setFlag(ItemHasContents, true);
    setFlag(ItemIsFocusScope, true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
}

HostSurfaceItem::~HostSurfaceItem()
{
    // The observer thread uses the mailbox and posts calls to this object, so it has to be
    // finished before the members are destroyed.
    stopObserving();
}

void HostSurfaceItem::stopObserving()
{
    m_observer.request_stop();
    // Assigning an empty jthread joins the old one, so this blocks until observe has returned;
    // afterwards no thread adds to the mailbox.
    m_observer = {};
}

void HostSurfaceItem::setHost(ModuleHostLink link)
{
    // The old observer is joined before the link is replaced, so two observers never feed the
    // mailbox at once.
    stopObserving();
    m_link = std::move(link);
    if (!m_link.subscribe) {
        writeLine("startObserving: no subprocess");
        return;
    }
    writeLine("startObserving: BEGIN");
    // A null stream starts no thread, but the size is still sent below.
    auto stream = m_link.subscribe();
    if (stream)
        m_observer = std::jthread([this, stream](std::stop_token stop) { observe(stream, stop); });
    // A size asked for before the host was known is sent now.
    if (m_lastRequestedSize && m_link.setRenderSize)
        m_link.setRenderSize(m_lastRequestedSize->widthPx, m_lastRequestedSize->heightPx, m_lastRequestedSize->scaleFactor);
    else
        requestSizeFromGeometry();
}

// Runs on the observer thread until the stream gives no further event. It only queues; handling
// happens on the item's thread, where the image and the signals belong.
void HostSurfaceItem::observe(std::shared_ptr<modxpc::SupervisorEventStream> stream, std::stop_token stop)
{
    while (auto event = stream->next(stop)) {
        std::lock_guard lock(m_mailboxMutex);
        bool isFrame = std::holds_alternative<SupervisorEvent::SurfaceFrame>(event->value);
        // Only the newest waiting frame is worth drawing, so a new one replaces it: a mailbox of
        // log, frame 4 becomes log, frame 5. Other events are all kept, in order.
        if (isFrame) {
            std::erase_if(m_mailbox, [](const SupervisorEvent& waiting) {
                return std::holds_alternative<SupervisorEvent::SurfaceFrame>(waiting.value);
            });
        }
        m_mailbox.push_back(std::move(*event));
        // One queued call serves however many events gather before it runs, so a burst does not
        // flood the event loop.
        if (!m_wakePosted) {
            m_wakePosted = true;
            QMetaObject::invokeMethod(this, [this] { drainMailbox(); }, Qt::QueuedConnection);
        }
    }
    if (!stop.stop_requested())
        writeLine("event stream ended");
}

void HostSurfaceItem::drainMailbox()
{
    std::vector<SupervisorEvent> events;
    {
        std::lock_guard lock(m_mailboxMutex);
        // The swap and the flag reset share one lock: an event pushed later finds the flag clear
        // and posts a new call, so none is left waiting. Handling runs after the lock is released
        // and does not hold up the observer.
        events.swap(m_mailbox);
        m_wakePosted = false;
    }
    for (const auto& event : events)
        handle(event);
}

// Only frames and layer contexts have an effect here; every other kind is just logged.
void HostSurfaceItem::handle(const SupervisorEvent& event)
{
    writeLine(fmt::format("event={}", eventTag(event)));
    if (const auto* frame = std::get_if<SupervisorEvent::SurfaceFrame>(&event.value)) {
        presentFrame(frame->surfaceName, frame->generation);
    } else if (const auto* context = std::get_if<SupervisorEvent::LayerHostContext>(&event.value)) {
        writeLine(fmt::format("layerHostContext cid={} {}x{}@{}x", context->contextId, context->widthPx,
            context->heightPx, scaleText(context->scaleFactor)));
        // No remote layers here: the view says so instead of showing nothing.
        if (m_placeholderText != kRemoteLayersUnavailable) {
            m_placeholderText = kRemoteLayersUnavailable;
            Q_EMIT placeholderTextChanged();
        }
    }
}

void HostSurfaceItem::presentFrame(const std::string& surfaceName, std::uint64_t generation)
{
    // Old and repeated frames are skipped: with generation 7 shown, 5 and 7 return here and 8 goes
    // on.
    if (m_displayedGeneration >= generation)
        return;
    auto surface = modxpc::surfacetransport::lookup(surfaceName);
    // A failed lookup leaves the current image and its generation as they are, so the last good
    // frame stays up.
    if (!surface) {
        writeLine(fmt::format("lookup failed gen={}: {}", generation, surface.error().message));
        return;
    }
    auto mapped = std::make_shared<modxpc::SharedSurface>(std::move(*surface));
    // Format_ARGB32 is B, G, R, A in memory on a little-endian machine: the
    // surface's own layout, drawn without a copy.
    m_image = QImage(mapped->pixels(), mapped->width(), mapped->height(), mapped->stride(), QImage::Format_ARGB32);
    // The QImage does not own the pixels it points to, so the mapping must be kept as long as the
    // image. It is replaced after m_image, so the old image never outlives its memory.
    m_surface = std::move(mapped);
    m_imageChanged = true;
    m_displayedGeneration = generation;
    if (generation % 30 == 0)
        writeLine(fmt::format("presentFrame gen={} view bounds={}x{} layer={}", generation, width(), height(),
            window() ? "true" : "false"));
    update();
    // Emitted once the frame is stored; the drawing itself follows later, when the update
    // requested above reaches updatePaintNode.
    Q_EMIT frameShown();
}

// Coordinates are pixels of the surface, not points of the item. The value is 0xAARRGGBB, so
// opaque red reads as 0xffff0000.
std::optional<std::uint32_t> HostSurfaceItem::shownPixel(int x, int y) const
{
    if (m_image.isNull() || !m_image.valid(x, y))
        return std::nullopt;
    return static_cast<std::uint32_t>(m_image.pixel(x, y));
}

// Qt calls this on the render thread while the main thread is blocked, which is why the image,
// surface and flag are read without a lock.
QSGNode* HostSurfaceItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (m_image.isNull()) {
        delete oldNode;
        return nullptr;
    }
    auto* node = static_cast<SurfaceNode*>(oldNode);
    if (!node) {
        node = new SurfaceNode; // owned by the scene graph
        node->setOwnsTexture(true);
        // A fresh node has no texture, so one must be made even if the current frame was already
        // drawn through an earlier node.
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        // The node owns its texture, so setting a new one deletes the old. Only then is the old
        // surface released, so the mapping outlasts the texture that may read from it.
        node->setTexture(window()->createTextureFromImage(m_image));
        node->surface = m_surface;
        m_imageChanged = false;
    }
    // Set on every pass, so after a resize the last frame is stretched to the new bounds until one
    // of the right size arrives.
    node->setRect(boundingRect());
    return node;
}

double HostSurfaceItem::backingScale() const
{
    if (auto* shown = window())
        return shown->effectiveDevicePixelRatio();
    if (auto* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2.0;
}

void HostSurfaceItem::updateRequestedSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor)
{
    PixelSize size { widthPx, heightPx, scaleFactor };
    // Geometry and scale changes often lead to the same pixel size; only a real change is sent.
    // The size is recorded even without a host, so that setHost can send it later.
    if (m_lastRequestedSize == size)
        return;
    m_lastRequestedSize = size;
    if (m_link.setRenderSize)
        m_link.setRenderSize(widthPx, heightPx, scaleFactor);
}

void HostSurfaceItem::requestSizeFromGeometry()
{
    if (auto size = pixelSizeFor(this->size(), backingScale()))
        updateRequestedSize(size->widthPx, size->heightPx, size->scaleFactor);
}

void HostSurfaceItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Moving the item without resizing it asks for nothing.
    if (newGeometry.size() != oldGeometry.size())
        requestSizeFromGeometry();
}

void HostSurfaceItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // The same size in points needs other pixels on another screen: 400 points are 400 pixels at a
    // ratio of 1 and 800 at 2.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        requestSizeFromGeometry();
}

void HostSurfaceItem::forward(const InputEvent& event)
{
    if (m_link.forwardInput)
        m_link.forwardInput(event);
}

void HostSurfaceItem::mousePressEvent(QMouseEvent* event)
{
    auto button = buttonOf(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    // Key events go only to the item with active focus, so a click has to claim it before typing
    // can reach the module.
    forceActiveFocus(Qt::MouseFocusReason);
    auto position = event->position();
    // A double-click event reports 2 clicks and any other press 1; the release handler always
    // reports 1.
    auto clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    forward({ InputEvent::MouseDown { *button, position.x(), flippedY(position.y()), modifiersOf(event->modifiers()), clicks } });
}

void HostSurfaceItem::mouseReleaseEvent(QMouseEvent* event)
{
    auto button = buttonOf(event->button());
    if (!button)
        return;
    auto position = event->position();
    forward({ InputEvent::MouseUp { *button, position.x(), flippedY(position.y()), modifiersOf(event->modifiers()), 1 } });
}

void HostSurfaceItem::mouseMoveEvent(QMouseEvent* event)
{
    // Only a left drag is passed on; right and other drags are not.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    auto position = event->position();
    forward({ InputEvent::MouseDragged { MouseButton::left, position.x(), flippedY(position.y()), modifiersOf(event->modifiers()) } });
}

void HostSurfaceItem::hoverMoveEvent(QHoverEvent* event)
{
    auto position = event->position();
    forward({ InputEvent::MouseMoved { position.x(), flippedY(position.y()), modifiersOf(event->modifiers()) } });
}

// A notch is 120 angle units, so an angle delta of 240 is passed on as 2 and one of -60 as -0.5.
void HostSurfaceItem::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas when the device gives them, else wheel notches.
    QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    auto position = event->position();
    forward({ InputEvent::ScrollWheel { position.x(), flippedY(position.y()), delta.x(), delta.y(), modifiersOf(event->modifiers()) } });
}

void HostSurfaceItem::keyPressEvent(QKeyEvent* event)
{
    auto modifiers = modifiersOf(event->modifiers());
    // Modifier keys are reported as a change of the modifier set, not as a key going down.
    if (isModifierKey(event->key())) {
        forward({ InputEvent::FlagsChanged { modifiers } });
        return;
    }
    auto code = static_cast<std::uint16_t>(event->nativeScanCode());
    forward({ InputEvent::KeyDown { code, event->text().toStdString(), modifiers, event->isAutoRepeat() } });
}

void HostSurfaceItem::keyReleaseEvent(QKeyEvent* event)
{
    auto modifiers = modifiersOf(event->modifiers());
    if (isModifierKey(event->key())) {
        forward({ InputEvent::FlagsChanged { modifiers } });
        return;
    }
    // A held key can produce a release before each repeat. Dropping those leaves one KeyUp at the
    // end, while the repeated KeyDown events carry the repeat flag.
    if (event->isAutoRepeat())
        return;
    auto code = static_cast<std::uint16_t>(event->nativeScanCode());
    forward({ InputEvent::KeyUp { code, event->text().toStdString(), modifiers } });
}

void HostSurfaceItem::focusInEvent(QFocusEvent* event)
{
    QQuickItem::focusInEvent(event);
    forward({ InputEvent::FocusChanged { true } });
}

void HostSurfaceItem::focusOutEvent(QFocusEvent* event)
{
    QQuickItem::focusOutEvent(event);
    forward({ InputEvent::FocusChanged { false } });
}

// QQuickItem has no separate handler for native gestures, so pinches are picked out here. Other
// gestures and events go on to the base class.
bool HostSurfaceItem::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            auto position = mapFromScene(gesture->scenePosition());
            forward({ InputEvent::Magnify { gesture->value(), position.x(), flippedY(position.y()), modifiersOf(gesture->modifiers()) } });
            return true;
        }
    }
    return QQuickItem::event(event);
}

} // namespace kiv::desktop

#include "moc_HostSurfaceItem.cpp"
