#pragma once

#include "KivSettingsCore/ReleaseCheck.h"
#include "KivSettingsCore/SettingsStores.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kiv::appkit {
class UrlOpener;
}

namespace kiv::settings {

class LoginItem;

// The General section's state over the program's settings: the gateway
// port, launch at login as the autostart entry really is, the installed
// version and the check for a newer release. Main thread only.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings page makes the General section's model.")
    Q_PROPERTY(int storedPort READ storedPort NOTIFY portChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    Q_PROPERTY(QString updateHelp READ updateHelp CONSTANT)
    Q_PROPERTY(bool checking READ checking NOTIFY updateChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateChanged)
    Q_PROPERTY(QString updateMessage READ updateMessage NOTIFY updateChanged)

public:
    static constexpr std::string_view kCouldNotChangeLaunchAtLogin = "Could not change launch at login.";
    static constexpr std::string_view kNoUpdateService
        = "This build was made from source, and no release service updates it: git pull, then ./kiv.sh run, brings the newest code.";

    struct Services {
        defaults::UserDefaults& settings;
        config::AppConfig& config;
        LoginItem& loginItem;
        const appkit::UrlOpener& urlOpener;
        Scheduler& scheduler;
        MainQueue& mainQueue;
        // The certificates the release check trusts instead of the system's, when set.
        std::string releaseCAFile;
        // The version shown and checked against; this build's when empty.
        std::string version;
    };

    explicit GeneralSettingsModel(Services services, QObject* parent = nullptr);

    int storedPort() const;
    bool launchAtLogin() const;
    // "Version: <version> (<build>)".
    QString versionText() const;
    // Only a release build has releases to compare with; a build from source
    // says how it is brought up to date instead.
    bool canCheckForUpdates() const { return m_canCheck; }
    QString updateHelp() const;
    bool checking() const { return m_checking; }
    bool updateAvailable() const { return m_updateAvailable; }
    QString updateMessage() const { return m_updateMessage; }

    // Stores a port typed in 1024 to 65535 and answers the text as typed;
    // any other text answers the stored port's, and nothing is stored.
    Q_INVOKABLE QString applyPort(const QString& text);
    // Adds or removes the autostart entry; answers "" or the failure's text,
    // and `launchAtLogin` follows what the folder really holds.
    Q_INVOKABLE QString setLaunchAtLogin(bool enabled);
    // Opens the release page once a newer release was found, else checks.
    Q_INVOKABLE void pressUpdateButton();
    // A section shown anew starts idle; a check still running keeps its state.
    Q_INVOKABLE void forgetFinishedCheck();

Q_SIGNALS:
    void portChanged();
    void launchAtLoginChanged();
    void updateChanged();

private:
    void finishCheck(const ReleaseCheckOutcome& outcome);

    bool m_canCheck;
    Services m_services;
    ReleaseCheck m_check;
    bool m_checking { false };
    bool m_updateAvailable { false };
    QString m_updateMessage;
};

} // namespace kiv::settings
