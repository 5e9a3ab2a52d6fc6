#include "KivSettings/DesktopSyncSectionModel.h"

#include "KivBase/KIVLog.h"
#include "KivSettings/ConfigSettings.h"

namespace kiv::settings {

DesktopSyncSectionModel::DesktopSyncSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_primary(m_services.config.isPrimaryNode())
    , m_syncToken(m_services.config.desktopSyncToken())
    , m_primaryAddress(m_services.config.primaryNodeAddress())
{
}

DesktopSyncSectionModel::~DesktopSyncSectionModel()
{
    *m_alive = false;
}

void DesktopSyncSectionModel::report(const QString& problem) const
{
    if (!problem.isEmpty())
        base::KIVLog::warn("desktop sync setting not stored: " + problem.toStdString(), "Settings");
}

void DesktopSyncSectionModel::setPrimary(bool primary)
{
    report(m_services.config.setIsPrimaryNode(primary));
    m_primary = primary;
    m_serverToken = m_services.config.serverToken();
    Q_EMIT roleChanged();
}

void DesktopSyncSectionModel::editSyncToken(const QString& typed)
{
    m_syncToken = typed;
    report(m_services.config.setDesktopSyncToken(typed.trimmed()));
    Q_EMIT followerChanged();
}

void DesktopSyncSectionModel::editPrimaryAddress(const QString& typed)
{
    m_primaryAddress = typed;
    report(m_services.config.setPrimaryNodeAddress(typed.trimmed()));
    Q_EMIT followerChanged();
}

void DesktopSyncSectionModel::copyToken()
{
    if (m_serverToken.isEmpty())
        return;
    if (m_services.copySecret)
        m_services.copySecret(m_serverToken);
    setCopied(true);
    m_copyResets.push_back(m_services.scheduler.schedule(kCopiedFor, [this] { setCopied(false); }));
}

void DesktopSyncSectionModel::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    Q_EMIT copiedChanged();
}

void DesktopSyncSectionModel::syncNow()
{
    m_syncing = true;
    Q_EMIT syncChanged();
    m_services.mainQueue.post([alive = m_alive, self = this] {
        if (!*alive)
            return;
        self->m_syncing = false;
        Q_EMIT self->syncChanged();
    });
}

} // namespace kiv::settings
