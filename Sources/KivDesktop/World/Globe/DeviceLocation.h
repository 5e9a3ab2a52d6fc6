#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

namespace kiv::world {

// Where this computer is, asked once of the system's location service
// (GeoClue, through Qt Positioning) at about a kilometre's accuracy: the
// first fix only, then the service is let go. The place is named after the
// nearest principal city of the time zone table within 150 km; farther
// away the names stay empty. A missing service or a failure keeps the
// defaults.
class DeviceLocation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool resolved READ resolved NOTIFY located)
    Q_PROPERTY(double latitude READ latitude NOTIFY located)
    Q_PROPERTY(double longitude READ longitude NOTIFY located)
    Q_PROPERTY(QString city READ city NOTIFY located)
    Q_PROPERTY(QString state READ state NOTIFY located)
    Q_PROPERTY(QString country READ country NOTIFY located)
    // Fixes received, the first one included.
    Q_PROPERTY(int fixes READ fixes NOTIFY fixesChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)

public:
    explicit DeviceLocation(QObject* parent = nullptr);
    ~DeviceLocation() override;

    // Asks the service once; later calls do nothing.
    Q_INVOKABLE void ask();

    bool resolved() const { return m_resolved; }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    QString city() const { return m_city; }
    QString state() const { return m_state; }
    QString country() const { return m_country; }
    int fixes() const { return m_fixes; }
    bool asking() const { return m_source != nullptr; }

Q_SIGNALS:
    void located();
    void fixesChanged();
    void askingChanged();

private:
    void take(const QGeoPositionInfo& fix);
    void letGo();

    std::unique_ptr<QGeoPositionInfoSource> m_source;
    bool m_asked { false };
    bool m_resolved { false };
    int m_fixes { 0 };
    double m_latitude { 40.7128 };
    double m_longitude { -74.006 };
    QString m_city;
    QString m_state;
    QString m_country;
};

} // namespace kiv::world
