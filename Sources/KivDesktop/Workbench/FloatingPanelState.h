#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kiv::workbench {

// The movable, resizable card of a floating panel: where its centre sits
// relative to the container's, the size the person asked for, and the
// drag and resize in progress. The card opens centred at `defaultSize`,
// springs back to the centre when let go nearer than `snapDistance` on both
// axes, and grows symmetrically from either bottom corner so the grabbed
// corner follows the pointer. Translations are in a fixed frame (the
// window's), since the card itself moves under the pointer. Main thread.
class FloatingPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF defaultSize READ defaultSize WRITE setDefaultSize NOTIFY limitsChanged)
    Q_PROPERTY(QSizeF minSize READ minSize WRITE setMinSize NOTIFY limitsChanged)
    Q_PROPERTY(double snapDistance READ snapDistance WRITE setSnapDistance NOTIFY limitsChanged)
    Q_PROPERTY(QPointF offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(QSizeF size READ size NOTIFY sizeChanged)
    Q_PROPERTY(bool isSnapping READ isSnapping NOTIFY isSnappingChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY offsetChanged)
    // The least height a container needs to draw the card at its minimum.
    Q_PROPERTY(double smallestRoom READ smallestRoom NOTIFY limitsChanged)

public:
    enum class Corner {
        leading,
        trailing,
    };

    // Room the card leaves around itself inside its container.
    static constexpr double kContainerMargin = 64;

    explicit FloatingPanelState(QObject* parent = nullptr);

    QSizeF defaultSize() const { return m_defaultSize; }
    void setDefaultSize(QSizeF size);
    QSizeF minSize() const { return m_minSize; }
    double smallestRoom() const { return m_minSize.height() + kContainerMargin; }
    void setMinSize(QSizeF size);
    double snapDistance() const { return m_snapDistance; }
    void setSnapDistance(double distance);

    QPointF offset() const { return m_offset; }
    QSizeF size() const { return m_size; }
    bool isSnapping() const { return m_isSnapping; }
    bool isDragging() const { return m_dragStart.has_value(); }

    // Each showing starts centred at the default size.
    Q_INVOKABLE void reset();
    // Per axis: min(size, max(minSize, container - margin)); the stored size is left alone.
    Q_INVOKABLE QSizeF drawnSize(QSizeF container) const;

    Q_INVOKABLE void drag(QPointF translation);
    // True when the card springs back to the centre.
    Q_INVOKABLE bool endDrag();
    void resize(Corner corner, QPointF translation);
    // `corner` is "leading" or "trailing"; any other name resizes nothing.
    Q_INVOKABLE void resizeFrom(const QString& corner, QPointF translation);
    Q_INVOKABLE void endResize();

Q_SIGNALS:
    void limitsChanged();
    void offsetChanged();
    void sizeChanged();
    void isSnappingChanged();

private:
    struct ResizeRef {
        QSizeF size;
        QPointF offset;
    };

    void setOffset(QPointF offset);
    void setSize(QSizeF size);
    void setSnapping(bool snapping);

    QSizeF m_defaultSize { 880, 640 };
    QSizeF m_minSize { 480, 360 };
    double m_snapDistance { 80 };
    QPointF m_offset;
    QSizeF m_size { m_defaultSize };
    std::optional<QPointF> m_dragStart;
    std::optional<ResizeRef> m_resizeStart;
    bool m_isSnapping { false };
};

} // namespace kiv::workbench
