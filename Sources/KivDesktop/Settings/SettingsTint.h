#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kiv::settings {

// The Settings cards' three tints for a theme mode's name, for QML.
class SettingsTint : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SettingsTint(QObject* parent = nullptr);

    Q_INVOKABLE QColor stroke(const QString& mode) const;
    Q_INVOKABLE QColor cardFill(const QString& mode) const;
    Q_INVOKABLE QColor fieldFill(const QString& mode) const;
};

} // namespace kiv::settings
