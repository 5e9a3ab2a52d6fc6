/*
 * Keeps the card's wished size and its offset from the centre, and turns pointer translations into
 * changes of both. The first call of a drag or resize records the starting state and later calls
 * measure from it, so endDrag or endResize must drop it before the next gesture. drawnSize fits
 * the wished size to a container without storing the result.
 */
#include "KivWorkbench/FloatingPanelState.h"

#include <algorithm>
#include <cmath>

namespace kiv::workbench {

FloatingPanelState::FloatingPanelState(QObject* parent)
    : QObject(parent)
{
}

void FloatingPanelState::setDefaultSize(QSizeF size)
{
    if (size == m_defaultSize)
        return;
    m_defaultSize = size;
    Q_EMIT limitsChanged();
}

void FloatingPanelState::setMinSize(QSizeF size)
{
    if (size == m_minSize)
        return;
    m_minSize = size;
    Q_EMIT limitsChanged();
}

void FloatingPanelState::setSnapDistance(double distance)
{
    if (distance == m_snapDistance)
        return;
    m_snapDistance = distance;
    Q_EMIT limitsChanged();
}

void FloatingPanelState::reset()
{
    m_dragStart.reset();
    m_resizeStart.reset();
    setSnapping(false);
    setOffset({});
    setSize(m_defaultSize);
}

QSizeF FloatingPanelState::drawnSize(QSizeF container) const
{
    // With 880 requested and a minimum of 480, a room of 800 gives 736; a room of 400 gives 480,
    // as the minimum wins over the margin.
    auto axis = [](double requested, double minimum, double room) { return std::min(requested, std::max(minimum, room - kContainerMargin)); };
    return { axis(m_size.width(), m_minSize.width(), container.width()), axis(m_size.height(), m_minSize.height(), container.height()) };
}

void FloatingPanelState::drag(QPointF translation)
{
    if (!m_dragStart) {
        m_dragStart = m_offset;
        setSnapping(false);
    }
    // The translation counts from the drag's start; adding it to the current offset would count
    // earlier movement twice.
    setOffset(*m_dragStart + translation);
}

bool FloatingPanelState::endDrag()
{
    m_dragStart.reset();
    // isDragging is announced through this signal, so it goes out even when the offset stays put.
    Q_EMIT offsetChanged();
    bool nearCentre = m_snapDistance > std::abs(m_offset.x()) && m_snapDistance > std::abs(m_offset.y());
    if (!nearCentre || m_offset.isNull())
        return false;
    // Set before the offset moves, so that listeners to offsetChanged already see isSnapping as
    // true.
    setSnapping(true);
    setOffset({});
    return true;
}

void FloatingPanelState::resize(Corner corner, QPointF translation)
{
    if (!m_resizeStart)
        m_resizeStart = ResizeRef { m_size, m_offset };
    // The centre stays fixed, so the size changes by twice the movement: 10 right and 5 down on
    // the trailing corner turn 880 by 640 into 900 by 650.
    double widthChange = 2 * translation.x() * (corner == Corner::trailing ? 1 : -1);
    QSizeF wanted { m_resizeStart->size.width() + widthChange, m_resizeStart->size.height() + 2 * translation.y() };
    setSize(wanted.expandedTo(m_minSize));
    setOffset(m_resizeStart->offset);
}

void FloatingPanelState::resizeFrom(const QString& corner, QPointF translation)
{
    if (corner == QLatin1String("leading"))
        resize(Corner::leading, translation);
    else if (corner == QLatin1String("trailing"))
        resize(Corner::trailing, translation);
}

void FloatingPanelState::endResize()
{
    m_resizeStart.reset();
}

void FloatingPanelState::setOffset(QPointF offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    Q_EMIT offsetChanged();
}

void FloatingPanelState::setSize(QSizeF size)
{
    if (size == m_size)
        return;
    m_size = size;
    Q_EMIT sizeChanged();
}

void FloatingPanelState::setSnapping(bool snapping)
{
    if (snapping == m_isSnapping)
        return;
    m_isSnapping = snapping;
    Q_EMIT isSnappingChanged();
}

} // namespace kiv::workbench

#include "moc_FloatingPanelState.cpp"
