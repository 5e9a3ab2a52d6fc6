#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string_view>

namespace kiv::dock {

// The four dock settings as the work area hands them to the dock: the edge
// (a text that names no edge reads as "left"), the icon size, auto-hide and
// the magnification, each with its default when missing. `reload` reads
// them again after the settings page wrote them.
class DockSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop makes the dock settings.")
    Q_PROPERTY(QString position READ position NOTIFY positionChanged)
    Q_PROPERTY(double iconSize READ iconSize NOTIFY iconSizeChanged)
    Q_PROPERTY(bool autoHide READ autoHide NOTIFY autoHideChanged)
    Q_PROPERTY(double magnification READ magnification NOTIFY magnificationChanged)

public:
    static constexpr std::string_view kPositionKey = "kiv.dock.position";
    static constexpr std::string_view kIconSizeKey = "kiv.dock.iconSize";
    static constexpr std::string_view kAutoHideKey = "kiv.dock.autoHide";
    static constexpr std::string_view kMagnificationKey = "kiv.dock.magnificationLevel";
    static constexpr double kDefaultIconSize = 20;
    static constexpr double kDefaultMagnification = 1.6;

    explicit DockSettings(const defaults::UserDefaults& settings, QObject* parent = nullptr);

    QString position() const { return m_position; }
    double iconSize() const { return m_iconSize; }
    bool autoHide() const { return m_autoHide; }
    double magnification() const { return m_magnification; }

    Q_INVOKABLE void reload();

Q_SIGNALS:
    void positionChanged();
    void iconSizeChanged();
    void autoHideChanged();
    void magnificationChanged();

private:
    template <typename Value>
    void assign(Value& field, Value value, void (DockSettings::*changed)());

    const defaults::UserDefaults& m_settings;
    QString m_position;
    double m_iconSize { kDefaultIconSize };
    bool m_autoHide { true };
    double m_magnification { kDefaultMagnification };
};

} // namespace kiv::dock
