/*
 * Runs one orb animation inside a Qt Quick item. Setters store their input and hand it to the live
 * animation, while a new renderer name replaces the animation once the component is complete.
 * Changes of window, exposure and appearance all end in reschedule, the one place that starts or
 * stops the timer. A tick or an owed frame advances the draw state and requests a repaint, and
 * paint then only draws that state. The visible-view count of the audio provider is raised and
 * lowered together with m_appeared.
 */
#include "KivOrbRenderers/OrbRendererItem.h"

#include "KivOrbRenderers/OrbEnvironmentNotifier.h"
#include "KivOrbRenderers/OrbRendererCatalogue.h"

#include <QQuickWindow>

#include <cmath>

namespace kiv::orbs {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

} // namespace

OrbRendererItem::OrbRendererItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    // The default coarse timer may be off by 5 percent, which would make the frame spacing uneven.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OrbRendererItem::drawFrame);
    connect(&OrbEnvironmentNotifier::shared(), &OrbEnvironmentNotifier::motionChanged, this, &OrbRendererItem::reschedule);
}

OrbRendererItem::~OrbRendererItem()
{
    // m_window is a QPointer, so it reads null here if the window was destroyed first.
    if (m_window)
        m_window->removeEventFilter(this);
    // Gives back the count taken in updateAppearance, so an item destroyed while shown does not
    // leave the provider counting it.
    if (m_appeared)
        theme::AvatarAudio::provider()->removeVisibleView();
}

void OrbRendererItem::setRenderer(const QString& name)
{
    if (m_kind && m_kind->name == name)
        return;
    // An unknown name yields nullptr: rebuild then drops the animation and the renderer property
    // reads as empty. Before completion only the kind is stored, and componentComplete does the
    // building.
    m_kind = findOrbRendererKind(name);
    if (m_complete)
        rebuild();
    Q_EMIT rendererChanged();
}

void OrbRendererItem::setColor(const QColor& color)
{
    if (m_inputs.color == color)
        return;
    m_inputs.color = color;
    reconfigure();
}

void OrbRendererItem::setActive(bool active)
{
    if (m_inputs.isActive == active)
        return;
    m_inputs.isActive = active;
    reconfigure();
    // The active and inactive intervals can differ, so the timer has to be looked at again.
    reschedule();
}

void OrbRendererItem::setAgentID(const QString& agentID)
{
    if (m_inputs.agentID == agentID)
        return;
    m_inputs.agentID = agentID;
    reconfigure();
}

void OrbRendererItem::setArguments(const QVariantMap& arguments)
{
    if (m_arguments == arguments)
        return;
    m_arguments = arguments;
    m_inputs.settings.clear();
    // Only values that convert to a number reach the settings: the string "0.5" becomes 0.5, while
    // "red" is left out. The full map stays in m_arguments for the property to read back.
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        bool number = false;
        auto value = it.value().toDouble(&number);
        if (number)
            m_inputs.settings.insert_or_assign(it.key(), value);
    }
    // A map without this key leaves the saturation as it was last set.
    if (auto saturation = m_inputs.optionalSetting(QStringLiteral("customSaturation")))
        m_inputs.customSaturation = *saturation;
    reconfigure();
}

QList<double> OrbRendererItem::audioLevels() const
{
    return { m_inputs.audioLevels.begin(), m_inputs.audioLevels.end() };
}

void OrbRendererItem::setAudioLevels(const QList<double>& levels)
{
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(levels.size()));
    // NaN never equals itself, so if it were kept, the comparison below would see a change on
    // every call.
    for (auto level : levels)
        values.push_back(std::isfinite(level) ? static_cast<float>(level) : 0.0f);
    if (values == m_inputs.audioLevels)
        return;
    m_inputs.audioLevels = std::move(values);
    reconfigure();
}

QVariant OrbRendererItem::customHue() const
{
    return m_inputs.customHue ? QVariant(*m_inputs.customHue) : QVariant();
}

void OrbRendererItem::setCustomHue(const QVariant& hue)
{
    bool number = false;
    auto value = hue.toDouble(&number);
    // Undefined, null, non-numeric and non-finite values all mean no custom hue. Numbers are not
    // clamped, so 1.5 is stored as 1.5.
    std::optional<double> next = hue.isValid() && !hue.isNull() && number && std::isfinite(value) ? std::optional(value) : std::nullopt;
    if (next == m_inputs.customHue)
        return;
    m_inputs.customHue = next;
    reconfigure();
}

void OrbRendererItem::setCustomSaturation(double saturation)
{
    if (m_inputs.customSaturation == saturation)
        return;
    m_inputs.customSaturation = saturation;
    reconfigure();
}

QVariantMap OrbRendererItem::figures() const
{
    return m_animation ? m_animation->figures() : QVariantMap();
}

double OrbRendererItem::interval() const
{
    auto seconds = currentInterval();
    // A stopped timeline has a non-finite interval, which QML sees as 0.
    return std::isfinite(seconds) && m_appeared ? seconds : 0.0;
}

void OrbRendererItem::dragChanged(QPointF translation, QPointF location, QPointF velocity)
{
    if (!m_kind)
        return;
    // The rotation is updated before the animation hears of the drag and before the signal, so
    // readers of the drag properties see the new values.
    m_drag.change(m_kind->drag, translation, location);
    m_lastDrag = { translation, location, velocity, false };
    if (m_animation)
        m_animation->dragged(m_lastDrag);
    Q_EMIT dragged();
}

void OrbRendererItem::dragEnded()
{
    if (!m_kind)
        return;
    if (m_kind->drag != OrbDrag::none)
        m_drag.end();
    // The drag ends moving as it last moved, so a fling keeps its speed.
    m_lastDrag.ended = true;
    if (m_animation)
        m_animation->dragged(m_lastDrag);
    // Cleared only after the animation has had the ending event, so the next drag does not inherit
    // this one's position or speed.
    m_lastDrag = {};
    Q_EMIT dragged();
}

void OrbRendererItem::paint(QPainter* painter)
{
    // Until the first advance there is no draw state laid out for a size, so nothing is painted at
    // a frame count of 0.
    if (!m_animation || width() <= 0 || height() <= 0 || m_frameCount == 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    m_animation->paint(*painter);
}

void OrbRendererItem::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // QML assigns the initial properties one by one; holding the build back until now makes the
    // animation once, with all of them in place.
    m_complete = true;
    rebuild();
}

void OrbRendererItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // The window is taken over first, because updateAppearance ends by reading the visibility
        // of m_window. Leaving a scene passes a null window.
        watchWindow(value.window);
        updateAppearance();
    }
}

void OrbRendererItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A move alone keeps the picture, so only a change of size needs a redraw.
    if (newGeometry.size() != oldGeometry.size())
        redrawSameFrame();
}

bool OrbRendererItem::eventFilter(QObject* watched, QEvent* event)
{
    // Exposure can change while the visibility value stays the same, so the visibilityChanged
    // signal alone would miss it.
    if (watched == m_window && (event->type() == QEvent::Expose || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateWindowVisibility();
    return QQuickPaintedItem::eventFilter(watched, event);
}

void OrbRendererItem::rebuild()
{
    // The old animation is retired while it still exists. With m_appeared false again,
    // updateAppearance below counts the new one afresh and the provider's count stays balanced.
    if (m_appeared) {
        theme::AvatarAudio::provider()->removeVisibleView();
        m_appeared = false;
        if (m_animation)
            m_animation->disappear();
    }
    m_animation = m_kind ? m_kind->make(m_inputs) : nullptr;
    m_drag = {};
    // Zero keeps paint from drawing the new animation before its first advance.
    m_frameCount = 0;
    m_frameOwed = true;
    updateAppearance();
}

void OrbRendererItem::reconfigure()
{
    if (m_animation)
        m_animation->reconfigure(m_inputs);
    Q_EMIT inputsChanged();
}

// On screen means in a window: an orb is often drawn through an effect
// whose hidden source holds it, so its own visibility says nothing.
void OrbRendererItem::updateAppearance()
{
    bool onScreen = m_complete && m_animation && window();
    // Acts only when the state flips, so adding and removing the visible view stay paired however
    // often this is called.
    if (onScreen && !m_appeared) {
        m_appeared = true;
        theme::AvatarAudio::provider()->addVisibleView();
        m_animation->appear();
        m_frameOwed = true;
    } else if (!onScreen && m_appeared) {
        m_appeared = false;
        theme::AvatarAudio::provider()->removeVisibleView();
        if (m_animation)
            m_animation->disappear();
    }
    updateWindowVisibility();
}

void OrbRendererItem::watchWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window) {
        // The filter and the connection both belong to the old window; left in place, its events
        // would go on triggering updates here.
        m_window->removeEventFilter(this);
        disconnect(m_visibility);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        m_visibility = connect(m_window, &QWindow::visibilityChanged, this, &OrbRendererItem::updateWindowVisibility);
    }
}

// Follows the orb's own window only: another window hidden or shown says
// nothing about whether this orb can be seen.
void OrbRendererItem::updateWindowVisibility()
{
    auto visibility = m_window ? m_window->visibility() : QWindow::Hidden;
    m_windowVisible = m_window && m_window->isExposed() && visibility != QWindow::Hidden && visibility != QWindow::Minimized;
    reschedule();
}

double OrbRendererItem::currentInterval() const
{
    if (!m_kind || m_reduceMotion || !m_windowVisible)
        return kStops;
    return m_inputs.isActive ? m_kind->timeline.active : m_kind->timeline.inactive;
}

void OrbRendererItem::reschedule()
{
    bool wasRunning = m_timer.isActive();
    m_reduceMotion = OrbEnvironment::reduceMotion();
    auto seconds = currentInterval();
    if (m_appeared && std::isfinite(seconds)) {
        // Drawing resumes at once, then keeps the interval.
        if (!wasRunning)
            m_frameOwed = true;
        auto milliseconds = static_cast<int>(std::lround(seconds * kMillisecondsPerSecond));
        // Starting a running timer begins its wait again, so repeated calls with an unchanged
        // interval leave it alone; otherwise a burst of window events could hold off the next
        // tick. An interval of 1/30 s becomes 33 ms, 1/15 s becomes 67 ms.
        if (!wasRunning || m_timer.interval() != milliseconds)
            m_timer.start(milliseconds);
    } else {
        m_timer.stop();
    }
    // Does not ask whether the timer runs: with motion reduced, or no inactive interval, the orb
    // still gets its one owed frame and stands still instead of staying blank.
    if (m_appeared && m_windowVisible && m_frameOwed)
        queueOwedFrame();
    Q_EMIT runningChanged();
}

// The owed frame waits for the event loop, so the changes of one moment
// (made, placed, shown) give one frame, drawn at the size they settle on.
void OrbRendererItem::queueOwedFrame()
{
    if (m_frameQueued)
        return;
    m_frameQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first so that a later change can queue again. The conditions are checked
            // anew because the orb may have been hidden, or a tick may have drawn the frame, since
            // the call was queued.
            m_frameQueued = false;
            if (m_frameOwed && m_appeared && m_windowVisible)
                drawFrame();
        },
        Qt::QueuedConnection);
}

void OrbRendererItem::drawFrame()
{
    if (!m_animation)
        return;
    m_frameOwed = false;
    // Kept in a member so that redrawSameFrame can repeat exactly this moment.
    m_frameTime = OrbEnvironment::now();
    m_animation->advance(AudioSample::current(), size(), m_frameTime, m_drag);
    ++m_frameCount;
    update();
    Q_EMIT frameDrawn();
}

// A new size draws the frame again for the same moment, as a canvas laid out
// anew does; it is not a further frame of the timeline.
void OrbRendererItem::redrawSameFrame()
{
    // A running timer picks up the new size at its next tick, and before the first frame there is
    // no moment to repeat.
    if (!m_animation || m_frameCount == 0 || m_timer.isActive())
        return;
    m_animation->advance(AudioSample::current(), size(), m_frameTime, m_drag);
    update();
    Q_EMIT frameDrawn();
}

} // namespace kiv::orbs
