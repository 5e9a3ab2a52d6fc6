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
    // {mode, label, ground} per theme mode, in the theme's order.
    Q_PROPERTY(QVariantList themeModes READ themeModes CONSTANT)
    // {id, name, description} per built-in agent, in order.
    Q_PROPERTY(QVariantList builtInAgents READ builtInAgents CONSTANT)
    // {icon, title, subtitle, url} per About link, in order.
    Q_PROPERTY(QVariantList aboutLinks READ aboutLinks CONSTANT)
    // {raw, title, explanation} per skill-learning choice, in order.
    Q_PROPERTY(QVariantList skillConsents READ skillConsents CONSTANT)

public:
    explicit SettingsText(QObject* parent = nullptr);

    QVariantList dockPositions() const;
    QVariantList keyboardShortcuts() const;
    QVariantList themeModes() const;
    QVariantList builtInAgents() const;
    QVariantList aboutLinks() const;
    QVariantList skillConsents() const;
    // The row of the stored agent id, or -1 when it names no built-in agent.
    Q_INVOKABLE int agentRow(const QString& stored) const;
    Q_INVOKABLE QString iconSizeText(const QVariant& size) const;
    Q_INVOKABLE QString magnificationText(const QVariant& level) const;
};

} // namespace kiv::settings
