#pragma once

#include "KivSettingsCore/ZuraziruAgents.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace kiv::settings {

// One coding tool's row: the stored executable override, saved trimmed 300 ms
// after the last edit (blank removes it), and the executable found for it:
// the override when it is one, else the login shell's answer. Main thread.
class ZuraziruAgentRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Zuraziru section makes its rows.")
    Q_PROPERTY(QString agentID READ agentID CONSTANT)
    Q_PROPERTY(QString display READ display CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString overrideText READ overrideText NOTIFY overrideTextChanged)
    Q_PROPERTY(bool found READ found NOTIFY resolvedChanged)
    // The executable found, else the install hint.
    Q_PROPERTY(QString detail READ detail NOTIFY resolvedChanged)

public:
    static constexpr std::chrono::milliseconds kSaveDelay { 300 };

    ZuraziruAgentRow(const ZuraziruServices& services, ZuraziruAgentDescriptor agent, QObject* parent = nullptr);
    // A save still waiting when the row goes is made at once.
    ~ZuraziruAgentRow() override;

    QString agentID() const { return QString::fromStdString(m_agent.id); }
    QString display() const { return QString::fromStdString(m_agent.display); }
    QString placeholder() const;
    QString overrideText() const { return m_override; }
    bool found() const { return m_resolved.has_value(); }
    QString detail() const;

    // The row came on screen: the stored override fills the field, which
    // counts as an edit.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void edit(const QString& text);

Q_SIGNALS:
    void overrideTextChanged();
    void resolvedChanged();

private:
    std::string key() const;
    void save();
    void store();
    void refreshResolved();

    const ZuraziruServices& m_services;
    ZuraziruAgentDescriptor m_agent;
    QString m_override;
    std::optional<std::string> m_resolved;
    ScheduledCall m_save;
    bool m_savePending { false };
    // Only the latest lookup's answer is shown.
    std::uint64_t m_lookup { 0 };
};

// The Zuraziru section's model: the four coding tools, their rows, and a
// fresh setup for each opening of the guided sheet.
class ZuraziruSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings page makes the Zuraziru section's model.")
    // One map per tool: id, display.
    Q_PROPERTY(QVariantList agents READ agents CONSTANT)

public:
    explicit ZuraziruSectionModel(const ZuraziruServices& services, QObject* parent = nullptr);

    QVariantList agents() const;
    // Owned by `owner`, the view that shows it.
    Q_INVOKABLE QObject* makeRow(const QString& agentID, QObject* owner);
    Q_INVOKABLE QObject* makeSetup(QObject* owner);

private:
    const ZuraziruServices& m_services;
};

} // namespace kiv::settings
