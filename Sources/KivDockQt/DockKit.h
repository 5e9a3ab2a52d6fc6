#pragma once

#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kiv::dock {

// The dock's rules and measures for its QML views (`DockKit`). Positions are
// raw values; a text that names no edge counts as "left".
class DockKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double iconSpacing READ iconSpacing CONSTANT)
    Q_PROPERTY(double dockPadding READ dockPadding CONSTANT)
    Q_PROPERTY(double triggerSize READ triggerSize CONSTANT)
    Q_PROPERTY(double stayOpenBandThickness READ stayOpenBandThickness CONSTANT)
    Q_PROPERTY(double hideDelaySeconds READ hideDelaySeconds CONSTANT)
    Q_PROPERTY(double hitZoneInset READ hitZoneInset CONSTANT)

public:
    explicit DockKit(QObject* parent = nullptr);

    double iconSpacing() const;
    double dockPadding() const;
    double triggerSize() const;
    double stayOpenBandThickness() const;
    double hideDelaySeconds() const;
    double hitZoneInset() const;

    Q_INVOKABLE QString normalizedPosition(const QString& raw) const;
    Q_INVOKABLE bool isVertical(const QString& position) const;
    Q_INVOKABLE double clampIconSize(double iconSize) const;
    Q_INVOKABLE double clampMagnification(double magnification) const;
    Q_INVOKABLE double magnifiedScale(double iconCenter, const QVariant& cursor, double iconSize, double magnification) const;
    Q_INVOKABLE QPointF hideOffset(double iconSize, const QString& position, bool autoHide, bool isRevealed) const;
    Q_INVOKABLE double titleFontSize(double iconSize) const;
    Q_INVOKABLE double slotWidth(double iconSize, const QString& position) const;
    Q_INVOKABLE double slotHeight(double iconSize, const QString& position) const;
    Q_INVOKABLE QString stackedTitle(const QString& name) const;
    Q_INVOKABLE double estimatedIconCenter(int index, double iconSize, const QString& position) const;
    // From the frame the dock is laid out in, `width` × `height`: the main
    // window's content area, which is the visible frame of a window that is
    // not full screen (1440 × 900 while that frame has no size yet).
    Q_INVOKABLE double stripMaxLength(const QString& position, double width, double height) const;
    Q_INVOKABLE QStringList reorder(const QStringList& ids, const QString& draggedID, const QString& targetID) const;
    // The new order, or null when nothing moves.
    Q_INVOKABLE QVariant moveBy(const QStringList& ids, const QString& appID, int delta) const;
    Q_INVOKABLE bool isDraft(const QString& appID) const;
    // The pointer's place on the screen, outside the event stream.
    Q_INVOKABLE QPointF cursorPosition() const;
};

} // namespace kiv::dock
