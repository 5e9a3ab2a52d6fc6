#include "KivDockQt/DockKit.h"

#include "KivDock/DockGeometry.h"
#include "KivDock/DockMagnifier.h"
#include "KivDock/DockOrder.h"
#include "KivDock/DockPosition.h"

#include <QCursor>

namespace kiv::dock {

namespace {

constexpr QLatin1StringView kDraftPrefix { "kiv.draft." };

DockPosition positionOf(const QString& raw)
{
    return dockPositionFromRaw(raw.toStdString()).value_or(DockPosition::left);
}

AppIDs toIDs(const QStringList& list)
{
    AppIDs ids;
    ids.reserve(list.size());
    for (const auto& id : list)
        ids.push_back(id.toStdString());
    return ids;
}

QStringList toList(const AppIDs& ids)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(ids.size()));
    for (const auto& id : ids)
        list.push_back(QString::fromStdString(id));
    return list;
}

} // namespace

DockKit::DockKit(QObject* parent)
    : QObject(parent)
{
}

double DockKit::iconSpacing() const { return DockMetrics::iconSpacing; }
double DockKit::dockPadding() const { return DockMetrics::dockPadding; }
double DockKit::triggerSize() const { return DockMetrics::triggerSize; }
double DockKit::stayOpenBandThickness() const { return DockMetrics::stayOpenBandThickness; }
double DockKit::hideDelaySeconds() const { return DockMetrics::hideDelaySeconds; }
double DockKit::hitZoneInset() const { return DockMetrics::hitZoneInset; }

QString DockKit::normalizedPosition(const QString& raw) const
{
    const auto name = rawValue(positionOf(raw));
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

bool DockKit::isVertical(const QString& position) const
{
    return dock::isVertical(positionOf(position));
}

double DockKit::clampIconSize(double iconSize) const
{
    return dock::clampIconSize(iconSize);
}

double DockKit::clampMagnification(double magnification) const
{
    return dock::clampMagnification(magnification);
}

double DockKit::magnifiedScale(double iconCenter, const QVariant& cursor, double iconSize, double magnification) const
{
    std::optional<double> along;
    bool isNumber = false;
    const double value = cursor.toDouble(&isNumber);
    if (cursor.isValid() && !cursor.isNull() && isNumber)
        along = value;
    return DockMagnifier::scale(iconCenter, along, iconSize, magnification);
}

QPointF DockKit::hideOffset(double iconSize, const QString& position, bool autoHide, bool isRevealed) const
{
    const auto offset = dock::hideOffset(iconSize, positionOf(position), autoHide, isRevealed);
    return { offset.x, offset.y };
}

double DockKit::titleFontSize(double iconSize) const
{
    return dock::titleFontSize(iconSize);
}

double DockKit::slotWidth(double iconSize, const QString& position) const
{
    return dock::slotWidth(iconSize, positionOf(position));
}

double DockKit::slotHeight(double iconSize, const QString& position) const
{
    return dock::slotHeight(iconSize, positionOf(position));
}

QString DockKit::stackedTitle(const QString& name) const
{
    return QString::fromStdString(dock::stackedTitle(name.toStdString()));
}

double DockKit::estimatedIconCenter(int index, double iconSize, const QString& position) const
{
    return dock::estimatedIconCenter(index, iconSize, positionOf(position));
}

double DockKit::stripMaxLength(const QString& position, double width, double height) const
{
    if (width <= 0 || height <= 0) {
        width = DockMetrics::fallbackScreenWidth;
        height = DockMetrics::fallbackScreenHeight;
    }
    return dock::stripMaxLength(positionOf(position), width, height);
}

QStringList DockKit::reorder(const QStringList& ids, const QString& draggedID, const QString& targetID) const
{
    return toList(dock::reorder(toIDs(ids), draggedID.toStdString(), targetID.toStdString()));
}

QVariant DockKit::moveBy(const QStringList& ids, const QString& appID, int delta) const
{
    auto moved = dock::moveBy(toIDs(ids), appID.toStdString(), delta);
    if (!moved)
        return QVariant::fromValue(nullptr);
    return toList(*moved);
}

bool DockKit::isDraft(const QString& appID) const
{
    return appID.startsWith(kDraftPrefix);
}

QPointF DockKit::cursorPosition() const
{
    return QCursor::pos();
}

} // namespace kiv::dock

#include "moc_DockKit.cpp"
