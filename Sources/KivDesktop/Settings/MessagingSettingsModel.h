#pragma once

#include "KivBase/Scheduler.h"
#include "KivSettings/IMessageSetupWizard.h"
#include "KivSettingsCore/MessagesProbes.h"
#include "KivSettingsCore/SettingsStores.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kiv::settings {

// The Messaging section's state: the iMessage bridge's allowed senders as
// the field shows and submits them, whether this home has a Messages
// database to set the bridge up over, the setup sheet while it is open, and
// the other chat services' settings by field name ("telegram.botToken",
// "telegram.chatID", "discord.botToken", "discord.channelID",
// "slack.botToken", "slack.channelID", "whatsapp.accessToken",
// "whatsapp.phoneNumberID", "whatsapp.verifyToken", "signal.phoneNumber",
// "signal.apiURL"). Tokens go to the keychain only. Each setter answers ""
// once stored, or what to show under the row. Main thread only.
class MessagingSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings page makes the Messaging section's model.")
    Q_PROPERTY(QString allowlistText READ allowlistText NOTIFY allowlistReloaded)
    Q_PROPERTY(bool telegramEnabled READ telegramEnabled NOTIFY telegramChanged)
    Q_PROPERTY(kiv::settings::IMessageSetupWizard* wizard READ wizard NOTIFY wizardChanged)

public:
    static constexpr std::string_view kNeedsHttpAddress = "Enter an http(s) address.";

    struct Services {
        defaults::UserDefaults& settings;
        config::AppConfig& config;
        Scheduler& scheduler;
        HomeDir home;
    };

    explicit MessagingSettingsModel(Services services, QObject* parent = nullptr);

    // The stored allowlist, joined by ", ".
    QString allowlistText() const;
    // Stores the typed line's handles whole; the field keeps what was typed.
    Q_INVOKABLE QString submitAllowlist(const QString& typed);
    // The setup is offered only over a Messages database in this home.
    Q_INVOKABLE bool databaseAvailable() const;

    bool telegramEnabled() const;
    Q_INVOKABLE QString setTelegramEnabled(bool enabled);
    Q_INVOKABLE QString field(const QString& name) const;
    Q_INVOKABLE QString setField(const QString& name, const QString& value);

    IMessageSetupWizard* wizard() const { return m_wizard; }
    Q_INVOKABLE void openWizard();

Q_SIGNALS:
    void allowlistReloaded();
    void telegramChanged();
    void wizardChanged();

private:
    void closeWizard();

    Services m_services;
    QPointer<IMessageSetupWizard> m_wizard;
};

} // namespace kiv::settings
