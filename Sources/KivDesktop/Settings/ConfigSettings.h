#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kiv::config {
class AppConfig;
}

namespace kiv::settings {

enum class SecurityList;

// The program's configuration as the Settings sections read and write it,
// on the main thread. Each setter answers "" once the value is stored, or
// "Could not save: <reason>" for the section to show; `changed` follows
// every stored value.
class ConfigSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings app makes the configuration's adapter.")
    Q_PROPERTY(QString videoSavePath READ videoSavePath NOTIFY changed)
    Q_PROPERTY(QString cloudflareDNSToken READ cloudflareDNSToken NOTIFY changed)
    Q_PROPERTY(bool isPrimaryNode READ isPrimaryNode NOTIFY changed)
    Q_PROPERTY(QString serverToken READ serverToken NOTIFY changed)
    Q_PROPERTY(QString desktopSyncToken READ desktopSyncToken NOTIFY changed)
    Q_PROPERTY(QString primaryNodeAddress READ primaryNodeAddress NOTIFY changed)
    Q_PROPERTY(bool localOnlyMode READ localOnlyMode NOTIFY changed)
    Q_PROPERTY(QStringList sandboxPaths READ sandboxPaths NOTIFY changed)
    Q_PROPERTY(QStringList allowedCORSOrigins READ allowedCORSOrigins NOTIFY changed)
    Q_PROPERTY(QStringList allowedCommands READ allowedCommands NOTIFY changed)
    Q_PROPERTY(bool ssrfProtectionEnabled READ ssrfProtectionEnabled NOTIFY changed)
    Q_PROPERTY(int serverPort READ serverPort NOTIFY changed)
    Q_PROPERTY(bool memoryEnabled READ memoryEnabled NOTIFY changed)

public:
    explicit ConfigSettings(config::AppConfig& config, QObject* parent = nullptr);

    QString videoSavePath() const;
    QString cloudflareDNSToken() const;
    bool isPrimaryNode() const;
    QString serverToken() const;
    QString desktopSyncToken() const;
    QString primaryNodeAddress() const;
    bool localOnlyMode() const;
    QStringList sandboxPaths() const;
    QStringList allowedCORSOrigins() const;
    QStringList allowedCommands() const;
    bool ssrfProtectionEnabled() const;
    int serverPort() const;
    bool memoryEnabled() const;

    // Only an existing folder this process can write into is stored;
    // another answers "Folder is not writable" and keeps the stored path.
    Q_INVOKABLE QString setVideoSavePath(const QString& path);
    Q_INVOKABLE QString setCloudflareDNSToken(const QString& token);
    // Turning the role on mints the server token when none is stored.
    Q_INVOKABLE QString setIsPrimaryNode(bool primary);
    Q_INVOKABLE QString setDesktopSyncToken(const QString& token);
    Q_INVOKABLE QString setPrimaryNodeAddress(const QString& address);
    Q_INVOKABLE QString setLocalOnlyMode(bool enabled);
    Q_INVOKABLE QString setSandboxPaths(const QStringList& paths);
    Q_INVOKABLE QString setAllowedCORSOrigins(const QStringList& origins);
    Q_INVOKABLE QString setAllowedCommands(const QStringList& commands);
    Q_INVOKABLE QString setSsrfProtectionEnabled(bool enabled);
    Q_INVOKABLE QString setMemoryEnabled(bool enabled);
    // The Security section's lists by name ("sandboxPaths", "corsOrigins",
    // "allowedCommands"): adding answers "" once the field may be emptied
    // (the entry is stored, or was listed already), else why it was refused.
    Q_INVOKABLE QString addListEntry(const QString& list, const QString& typed);
    // Removes every copy of `entry`.
    Q_INVOKABLE QString removeListEntry(const QString& list, const QString& entry);

Q_SIGNALS:
    void changed();

private:
    template <typename Write>
    QString store(Write write);
    std::vector<std::string> entriesOf(SecurityList list) const;
    QString storeList(SecurityList list, const std::vector<std::string>& entries);

    config::AppConfig& m_config;
};

} // namespace kiv::settings
