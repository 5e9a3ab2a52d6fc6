#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kiv::settings {

class ConfigSettings;

// The Desktop Sync section's state, made each time its body is built: this
// machine's role, the primary's token shown for copying once the role was
// switched, and the follower's token and address as typed (stored trimmed).
// "Sync Now" only marks a sync as running and ends it at once.
class DesktopSyncSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool primary READ primary NOTIFY roleChanged)
    // The server token shown on the primary; "" until the role is switched.
    Q_PROPERTY(QString serverToken READ serverToken NOTIFY roleChanged)
    Q_PROPERTY(QString syncToken READ syncToken NOTIFY followerChanged)
    Q_PROPERTY(QString primaryAddress READ primaryAddress NOTIFY followerChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus CONSTANT)

public:
    static constexpr std::chrono::milliseconds kCopiedFor { 1500 };

    struct Services {
        MainQueue& mainQueue;
        Scheduler& scheduler;
        ConfigSettings& config;
        // Puts a secret on the clipboard, to be taken off again later.
        std::function<void(const QString&)> copySecret;
    };

    explicit DesktopSyncSectionModel(Services services, QObject* parent = nullptr);
    ~DesktopSyncSectionModel() override;

    bool primary() const { return m_primary; }
    QString serverToken() const { return m_serverToken; }
    QString syncToken() const { return m_syncToken; }
    QString primaryAddress() const { return m_primaryAddress; }
    bool copied() const { return m_copied; }
    bool syncing() const { return m_syncing; }
    QString syncStatus() const { return QStringLiteral("Never synced"); }

    // Stores the role, then shows the server token the role now has.
    Q_INVOKABLE void setPrimary(bool primary);
    Q_INVOKABLE void editSyncToken(const QString& typed);
    Q_INVOKABLE void editPrimaryAddress(const QString& typed);
    Q_INVOKABLE void copyToken();
    Q_INVOKABLE void syncNow();

Q_SIGNALS:
    void roleChanged();
    void followerChanged();
    void copiedChanged();
    void syncChanged();

private:
    void setCopied(bool copied);
    void report(const QString& problem) const;

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    bool m_primary { false };
    QString m_serverToken;
    QString m_syncToken;
    QString m_primaryAddress;
    bool m_copied { false };
    bool m_syncing { false };
    // Every copy resets the mark 1.5 s after it; none cancels an earlier one.
    std::vector<ScheduledCall> m_copyResets;
};

} // namespace kiv::settings
