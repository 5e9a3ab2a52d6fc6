#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivNet/SafeFetch.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace kiv::settings {

class ConfigSettings;
class SectionWorker;

// The Web Hosting section's state, made each time its body is built: the
// Cloudflare token as typed (stored trimmed 0.4 s after the last edit) and
// the outcome of the last check against the provider. A check whose token
// was edited while it ran is dropped.
class WebHostingSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY tokenChanged)
    // "idle", "checking", "ok" or "bad".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(QString dashboardHost READ dashboardHost CONSTANT)

public:
    struct Services {
        MainQueue& mainQueue;
        Scheduler& scheduler;
        // Where the checks run; they may take a minute.
        SectionWorker& worker;
        ConfigSettings& config;
        const net::FetchSession& session;
        std::string apiHost;
        std::string dashboardHost;
    };

    explicit WebHostingSectionModel(Services services, QObject* parent = nullptr);
    ~WebHostingSectionModel() override;

    QString token() const { return m_token; }
    bool canVerify() const;
    QString state() const { return m_state; }
    QString stateText() const { return m_stateText; }
    QString dashboardHost() const { return QString::fromStdString(m_services.dashboardHost); }

    // A keystroke or paste in the field.
    Q_INVOKABLE void edit(const QString& typed);
    Q_INVOKABLE void verify();

Q_SIGNALS:
    void tokenChanged();
    void stateChanged();

private:
    void setState(const QString& state, const QString& text);
    void save();

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    QString m_token;
    QString m_state { QStringLiteral("idle") };
    QString m_stateText;
    // Counts the edits, so a check knows whether its token is still the one shown.
    std::uint64_t m_edits { 0 };
    ScheduledCall m_save;
    bool m_savePending { false };
};

} // namespace kiv::settings
