#include "DeviceLocation.h"

#include "KivWorldCore/PlaceNames.h"

#include <QGeoPositionInfoSource>
#include <QVariantMap>

namespace kiv::world {

DeviceLocation::DeviceLocation(QObject* parent)
    : QObject(parent)
{
}

DeviceLocation::~DeviceLocation() = default;

void DeviceLocation::ask()
{
    if (m_asked)
        return;
    m_asked = true;
    // GeoClue asks every client for the desktop entry it names itself by.
    m_source.reset(QGeoPositionInfoSource::createSource(
        QStringLiteral("geoclue2"), QVariantMap { { QStringLiteral("desktopId"), QStringLiteral("ai.qavo.Kiv") } }, nullptr));
    if (!m_source)
        return;
    // Without satellites GeoClue answers at street or neighbourhood
    // accuracy, the kilometre this asks for.
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    connect(m_source.get(), &QGeoPositionInfoSource::positionUpdated, this, &DeviceLocation::take);
    connect(m_source.get(), &QGeoPositionInfoSource::errorOccurred, this, [this] { letGo(); });
    Q_EMIT askingChanged();
    m_source->startUpdates();
}

void DeviceLocation::take(const QGeoPositionInfo& fix)
{
    ++m_fixes;
    Q_EMIT fixesChanged();
    if (m_resolved || !fix.isValid())
        return;
    m_resolved = true;
    letGo();
    m_latitude = fix.coordinate().latitude();
    m_longitude = fix.coordinate().longitude();
    if (auto city = nearestCity(installedPrincipalCities(), m_latitude, m_longitude)) {
        m_city = QString::fromStdString(city->city);
        m_country = QString::fromStdString(city->countryCode);
    }
    Q_EMIT located();
}

// Deleted later: the source may be the one emitting.
void DeviceLocation::letGo()
{
    if (!m_source)
        return;
    m_source->stopUpdates();
    m_source.release()->deleteLater();
    Q_EMIT askingChanged();
}

} // namespace kiv::world
