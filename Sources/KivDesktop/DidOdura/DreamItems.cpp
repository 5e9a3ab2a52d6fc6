/*
 * Paints the workspace's animated backdrop and orb with QPainter. The shared base runs a timer
 * whose ticks request a repaint, and each paint asks the scene functions for the pose at the
 * elapsed seconds, so no position is stored between frames. Changes in the visibility of the item
 * or its window start and stop the timer, but the clock runs on: after a pause the motion
 * continues from the current time, not from the last frame drawn.
 */
#include "KivDidOduraWorkspace/DreamItems.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>

namespace kiv::didodura::workspace {

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    // Scales the colour's own alpha instead of replacing it: an accent at alpha 0.5 with a factor
    // of 0.06 ends at 0.03.
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0) * colour.alphaF()));
    return colour;
}

QColor tintColour(Mote::Tint tint, const QColor& accent)
{
    switch (tint) {
    case Mote::Tint::warm: return QColor::fromRgbF(1.0f, 0.86f, 0.62f);
    case Mote::Tint::cool: return QColor::fromRgbF(0.62f, 0.78f, 1.0f);
    case Mote::Tint::white: return Qt::white;
    case Mote::Tint::accent: break;
    }
    return accent;
}

void fillHalo(QPainter& painter, QPointF centre, double inner, double outer, const QColor& from)
{
    QRadialGradient gradient(centre, outer);
    // Full colour reaches out to inner / outer, then fades to nothing at the rim. The clamp
    // matters because Qt accepts gradient stops only from 0 to 1, and a small item can make outer
    // less than inner.
    gradient.setColorAt(std::clamp(inner / outer, 0.0, 1.0), from);
    gradient.setColorAt(1, withAlpha(from, 0));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre, outer, outer);
}

} // namespace

DreamPainting::DreamPainting(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
    m_started.start();
    m_timer.setInterval(kFrameMilliseconds);
    // The constructor leaves the timer stopped; itemChange starts it once the item is in a shown
    // window. Each tick checks that again before it asks for a frame.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        updateRunning();
        update();
    });
}

void DreamPainting::setAccent(const QColor& accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
    Q_EMIT accentChanged();
}

void DreamPainting::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // An item can move to another window, so the old window's connection goes first, or it
        // would keep driving this item. The new window is null when the item leaves its scene.
        disconnect(m_windowWatch);
        if (value.window)
            m_windowWatch = connect(value.window, &QWindow::visibilityChanged, this, [this] { updateRunning(); });
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        updateRunning();
}

// A hidden or covered window draws nothing, so the timer stops with it.
void DreamPainting::updateRunning()
{
    bool shown = isVisible() && window() && window()->isVisible() && window()->visibility() != QWindow::Minimized;
    // Leaving early when nothing changed keeps animatingChanged to real transitions and avoids
    // restarting a running timer, which would begin its interval anew.
    if (shown == m_timer.isActive())
        return;
    if (shown)
        m_timer.start();
    else
        m_timer.stop();
    Q_EMIT animatingChanged();
}

// The motes are drawn at random once here, so the field keeps its pattern across repaints and
// resizes.
DreamField::DreamField(QQuickItem* parent)
    : DreamPainting(parent)
    , m_motes(Mote::makeField(kDreamFieldMotes))
{
}

void DreamField::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    QLinearGradient wash(0, 0, w, h);
    wash.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.55f));
    wash.setColorAt(0.5, withAlpha(accent(), 0.06));
    wash.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.35f));
    painter->fillRect(QRectF(0, 0, w, h), wash);

    const double t = elapsedSeconds();
    // Plus mode adds light, so overlapping motes brighten each other. It has to be undone before
    // the shade below, since adding black darkens nothing.
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Plus);
    painter->setPen(Qt::NoPen);
    for (const auto& mote : m_motes) {
        auto frame = moteAt(mote, w, h, t);
        auto colour = tintColour(mote.tint, accent());
        // A wide faint disc lies under a small brighter one: radius 2 gives discs of 4.8 and 2.
        painter->setBrush(withAlpha(colour, 0.18 * frame.opacity));
        painter->drawEllipse(QPointF(frame.x, frame.y), 2.4 * frame.radius, 2.4 * frame.radius);
        painter->setBrush(withAlpha(colour, 0.55 * frame.opacity));
        painter->drawEllipse(QPointF(frame.x, frame.y), frame.radius, frame.radius);
    }
    painter->restore();

    // Painted after the motes so that it dims those near the top edge too.
    QLinearGradient top(0, 0, 0, h / 2);
    top.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.25f));
    top.setColorAt(1, Qt::transparent);
    painter->fillRect(QRectF(0, 0, w, h / 2), top);
}

ModuleOrb::ModuleOrb(QQuickItem* parent)
    : DreamPainting(parent)
{
}

void ModuleOrb::setDiameter(qreal diameter)
{
    if (qFuzzyCompare(diameter, m_diameter))
        return;
    m_diameter = diameter;
    update();
    Q_EMIT diameterChanged();
}

void ModuleOrb::paint(QPainter* painter)
{
    const auto frame = orbAt(elapsedSeconds());
    const double d = m_diameter;
    const QPointF centre(width() / 2, height() / 2);
    // Painted halos stand in for the blurred ones; they are clipped to the item.
    fillHalo(*painter, centre, 0.25 * d, std::min(1.3 * d, std::min(width(), height()) / 2), withAlpha(accent(), 0.45 * frame.glow));
    // At a diameter of 52 this radius is 22.1 + 20.8 = 42.9. The halo before it is also limited to
    // half the item's shorter side; this one is not.
    fillHalo(*painter, centre, 4, 0.85 * d * 0.5 + 0.4 * d, withAlpha(accent(), 0.55));

    QLinearGradient ring(centre - QPointF(d / 2, d / 2), centre + QPointF(d / 2, d / 2));
    ring.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.55f));
    ring.setColorAt(0.5, withAlpha(accent(), 0.35));
    ring.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.18f));
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(ring), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // The half-unit inset keeps the outer edge of the 1-wide stroke at the diameter.
    painter->drawEllipse(centre, d / 2 - 0.5, d / 2 - 0.5);

    // With the origin at the centre, the scale makes the core and its highlight breathe about the
    // middle; the ring and arcs stay outside this block and keep their size.
    painter->save();
    painter->translate(centre);
    painter->scale(frame.coreScale, frame.coreScale);
    const double core = 0.39 * d;
    // The bright spot sits up and left of the middle, at -0.3 and -0.36 of the core radius.
    QRadialGradient body(QPointF(-core + 0.35 * 2 * core, -core + 0.32 * 2 * core), 0.55 * d);
    body.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.85f));
    body.setColorAt(0.5, withAlpha(accent(), 0.85));
    body.setColorAt(1, withAlpha(accent(), 0.35));
    painter->setPen(Qt::NoPen);
    painter->setBrush(body);
    painter->drawEllipse(QPointF(0, 0), core, core);
    fillHalo(*painter, QPointF(-0.17 * d, -0.18 * d), 0, 0.16 * d, QColor::fromRgbF(1, 1, 1, 0.85f));
    painter->restore();

    const double arcRadius = 0.53 * d;
    QRectF arcBox(centre.x() - arcRadius, centre.y() - arcRadius, 2 * arcRadius, 2 * arcRadius);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(withAlpha(accent(), frame.arcOpacity), 1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    for (double start : frame.arcStarts) {
        // QPainter's angles turn counter-clockwise in sixteenths of a degree.
        painter->drawArc(arcBox, static_cast<int>(-start * 16), static_cast<int>(-kArcSweepDegrees * 16));
    }
}

} // namespace kiv::didodura::workspace
