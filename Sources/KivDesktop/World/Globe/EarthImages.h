#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kiv::world {

// The Earth's day and night maps: the ones this module carries, or those
// of a folder. Both must be there and readable, or the globe draws its
// plain sphere.
class EarthImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QUrl day READ day NOTIFY changed)
    Q_PROPERTY(QUrl night READ night NOTIFY changed)
    Q_PROPERTY(QSize size READ size NOTIFY changed)

public:
    static constexpr const char* kDayName = "earth_day.jpg";
    static constexpr const char* kNightName = "earth_night.jpg";

    explicit EarthImages(QObject* parent = nullptr);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);
    bool available() const { return !m_day.isEmpty() && !m_night.isEmpty(); }
    QUrl day() const { return m_day; }
    QUrl night() const { return m_night; }
    QSize size() const { return m_size; }

Q_SIGNALS:
    void changed();

private:
    void look();

    QString m_folder;
    QUrl m_day;
    QUrl m_night;
    QSize m_size;
};

} // namespace kiv::world
