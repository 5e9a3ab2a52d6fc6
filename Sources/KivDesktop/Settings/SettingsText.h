#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv::settings {

// The sections' fixed choices and value texts, for QML.
class SettingsText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // {id, label} per dock position segment, in order.
    Q_PROPERTY(QVariantList dockPositions READ dockPositions CONSTANT)
    // {keys, action} per row of the shortcut reference, in order.
    Q_PROPERTY(QVariantList keyboardShortcuts READ keyboardShortcuts CONSTANT)
    // {mode, label, dot} per theme mode, in the theme's order.
    Q_PROPERTY(QVariantList themeModes READ themeModes CONSTANT)

public:
    explicit SettingsText(QObject* parent = nullptr);

    QVariantList dockPositions() const;
    QVariantList keyboardShortcuts() const;
    QVariantList themeModes() const;
    Q_INVOKABLE QString iconSizeText(const QVariant& size) const;
    Q_INVOKABLE QString magnificationText(const QVariant& level) const;
};

} // namespace kiv::settings
