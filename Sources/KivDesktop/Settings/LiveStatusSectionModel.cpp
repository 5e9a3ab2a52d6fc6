/*
 * Keeps the latest gateway status and instance list and formats them for the views. Showing the
 * section starts a poll; its result goes through take, which stores both parts and signals, and
 * the next poll is scheduled from there. The getters format the stored values afresh at each read,
 * so they hold nothing of their own.
 */
#include "KivSettings/LiveStatusSectionModel.h"

#include "KivSettingsCore/StatusText.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::settings {

LiveStatusSectionModel::LiveStatusSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

LiveStatusSectionModel::~LiveStatusSectionModel()
{
    *m_alive = false;
}

void LiveStatusSectionModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    // A pending refresh is dropped on both changes: hiding ends the loop, and showing polls at
    // once instead of waiting for it.
    m_next.cancel();
    if (shown)
        poll();
}

void LiveStatusSectionModel::poll()
{
    // The listener holds its own share of the flag, so it can still tell that the model is gone
    // when a poll ends after it.
    m_services.poller.poll([this, alive = m_alive](const LiveStatusPoller::Result& result) {
        if (!*alive)
            return;
        take(result);
        // A poll that ends after hiding still updates the values but schedules no successor.
        if (m_shown)
            m_next = m_services.scheduler.schedule(LiveStatusSection::kRefreshInterval, [this] {
                if (m_shown)
                    poll();
            });
    });
}

void LiveStatusSectionModel::take(const LiveStatusPoller::Result& result)
{
    m_status = result.status;
    m_instances = result.instances;
    Q_EMIT statusChanged();
}

QString LiveStatusSectionModel::statusLine() const
{
    // Without a listenHost function the status line gets an empty host.
    const auto host = m_services.listenHost ? m_services.listenHost() : std::string();
    return QString::fromStdString(LiveStatusSection::statusLine(m_status, m_services.poller.port(), host));
}

QString LiveStatusSectionModel::healthyCount() const
{
    return QString::fromStdString(LiveStatusSection::healthyCount(m_instances));
}

QString LiveStatusSectionModel::emptyText() const
{
    return QString::fromUtf8(LiveStatusSection::emptyInstancesText(m_status));
}

QVariantList LiveStatusSectionModel::instances() const
{
    const auto now = m_services.wallClock();
    QVariantList rows;
    // An instance with 2 active tasks reads "2 active", one with 0 gets a null string.
    for (const auto& instance : m_instances)
        rows.append(QVariantMap { { "id", QString::fromStdString(instance.id) }, { "name", QString::fromStdString(instance.name) },
            { "dot", QString::fromUtf8(colorHex(LiveStatusSection::instanceDot(instance))) },
            { "active", instance.activeTasks >= 1 ? QString::fromStdString(fmt::format("{} active", instance.activeTasks)) : QString() },
            { "heartbeat", QString::fromStdString(LiveStatusSection::heartbeatText(instance, now)) },
            { "completed", QString::fromStdString(fmt::format("completed {}", instance.totalCompleted)) },
            { "capabilities", QString::fromStdString(fmt::format("{}", fmt::join(instance.capabilities, " · "))) } });
    return rows;
}

QString LiveStatusSectionModel::onlineColor() const
{
    return QString::fromUtf8(colorHex(SystemColor::green));
}

QString LiveStatusSectionModel::offlineColor() const
{
    return QString::fromUtf8(colorHex(SystemColor::red));
}

} // namespace kiv::settings
