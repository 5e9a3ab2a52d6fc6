/*
 * Runs and paints one burst of light on a scheduler's clock. Once QML has completed the item, a
 * random field of streaks is made and a chain of timed calls begins. Each call turns the time
 * since the start into a progress of at most 1, asks for a repaint and books the next call, until
 * progress reaches 1. Painting reads the state the last call left and changes none of it.
 */
#include "KivCanvasQt/ForgeInstallFireworks.h"

#include "KivAppKitQt/AppKitEnvironment.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <chrono>

namespace kiv::canvas::views {

namespace {

constexpr double kGlowRadius = 900;
constexpr double kStreakWidth = 2.4;
constexpr double kHeadDiameter = 5;
// Rings drawn wider and fainter around the sharp one stand in for its blur.
constexpr double kRingBlur = 6;

std::mt19937_64 freshRandom()
{
    // seed_seq spreads four device values over the engine's large state; a single value would
    // allow far fewer different fields.
    std::random_device device;
    std::seed_seq seed { device(), device(), device(), device() };
    return std::mt19937_64(seed);
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

} // namespace

ForgeInstallFireworks::ForgeInstallFireworks(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void ForgeInstallFireworks::setAccent(const QColor& accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    Q_EMIT accentChanged();
    update();
}

void ForgeInstallFireworks::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    start();
}

// Without a scheduler nothing begins: elapsed stays 0, paint draws nothing and completed is not
// emitted.
void ForgeInstallFireworks::start()
{
    m_scheduler = appkit::AppKitEnvironment::schedulerOf(this);
    if (!m_scheduler)
        return;
    auto random = freshRandom();
    m_particles = makeWarpField(random);
    m_startDate = m_scheduler->now();
    scheduleFrame();
}

void ForgeInstallFireworks::scheduleFrame()
{
    m_nextFrame = m_scheduler->schedule(kFrameInterval, [this] { showFrame(); });
}

void ForgeInstallFireworks::showFrame()
{
    // Time comes from the clock and not from counting calls, so a late frame skips ahead and the
    // run still ends on time.
    m_elapsed = std::chrono::duration<double>(m_scheduler->now() - *m_startDate).count();
    auto progress = fireworksProgress(m_elapsed);
    bool changed = progress != m_progress;
    m_progress = progress;
    update();
    if (changed && !m_didFinish && progress >= 1) {
        // Set before the signals go out, so a handler of either one already reads finished as
        // true. Returning here ends the chain of calls.
        m_didFinish = true;
        Q_EMIT frameChanged();
        Q_EMIT completed();
        return;
    }
    Q_EMIT frameChanged();
    // A finished run only repeats its fully faded frame: no more frames.
    if (!m_didFinish)
        scheduleFrame();
}

void ForgeInstallFireworks::paint(QPainter* painter)
{
    auto envelope = fireworksEnvelope(m_progress);
    if (envelope <= 0 || !m_startDate)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The glow carries the envelope in its own colours, so it is painted before setOpacity. After
    // it, the glow would fade twice: at envelope 0.5 its centre would have alpha 0.045 instead of
    // 0.09.
    paintGlow(*painter, envelope);
    painter->setOpacity(envelope);
    paintWarpField(*painter);
    paintRing(*painter, m_progress);
}

void ForgeInstallFireworks::paintGlow(QPainter& painter, double envelope) const
{
    QRadialGradient glow(boundingRect().center(), kGlowRadius);
    glow.setColorAt(0, withAlpha(m_accent, 0.18 * envelope));
    glow.setColorAt(0.5, withAlpha(Qt::black, 0.45 * envelope));
    glow.setColorAt(1, withAlpha(Qt::black, 0));
    painter.fillRect(boundingRect(), glow);
}

void ForgeInstallFireworks::paintWarpField(QPainter& painter) const
{
    painter.save();
    // Plus adds colours together, so streaks brighten where they cross. The restore below puts the
    // normal mode back for the ring.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    QPen line(m_accent, kStreakWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    line.setMiterLimit(10);
    for (const auto& particle : m_particles) {
        auto streak = warpStreak(particle, m_elapsed, width(), height());
        if (!streak)
            continue;
        line.setColor(withAlpha(m_accent, streak->alpha * 0.9));
        painter.setPen(line);
        painter.drawLine(QPointF(streak->tail.x, streak->tail.y), QPointF(streak->head.x, streak->head.y));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Qt::white, streak->alpha * 0.95));
        painter.drawEllipse(QPointF(streak->head.x, streak->head.y), kHeadDiameter / 2, kHeadDiameter / 2);
    }
    painter.restore();
}

void ForgeInstallFireworks::paintRing(QPainter& painter, double progress) const
{
    auto ring = shockRing(progress);
    if (!ring)
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    auto centre = boundingRect().center();
    for (double spread : { kRingBlur, kRingBlur / 2, 0.0 }) {
        double width = ring->lineWidth + spread;
        double radius = (ring->diameter - ring->lineWidth) / 2;
        // At progress 0 the three passes are 16, 13 and 10 wide, with alphas 0.2375, 0.2375 and
        // 0.475; the sharp one comes last, on top.
        double share = spread == 0 ? 0.5 : 0.25;
        painter.setPen(QPen(withAlpha(m_accent, ring->opacity * share), width));
        painter.drawEllipse(centre, radius, radius);
    }
    painter.restore();
}

} // namespace kiv::canvas::views

#include "moc_ForgeInstallFireworks.cpp"
