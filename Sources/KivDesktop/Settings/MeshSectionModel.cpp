#include "KivSettings/MeshSectionModel.h"

#include "KivBase/KIVLog.h"
#include "KivSettings/SectionWorker.h"

namespace kiv::settings {

MeshSectionModel::MeshSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

MeshSectionModel::~MeshSectionModel()
{
    *m_alive = false;
}

void MeshSectionModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (shown)
        check();
}

bool MeshSectionModel::autostart() const
{
    auto stored = m_services.settings.objectForKey(kAutostartKey);
    return stored && stored->is_boolean() && stored->get<bool>();
}

void MeshSectionModel::setAutostart(bool on)
{
    if (on == autostart())
        return;
    for (auto key : { kAutostartKey, kRuntimeEnabledKey })
        if (auto stored = m_services.settings.setBool(key, on); !stored)
            base::KIVLog::warn("could not store " + std::string(key) + ": " + stored.error().message, "Settings");
    Q_EMIT autostartChanged();
    check();
}

void MeshSectionModel::check()
{
    if (autostart()) {
        probe();
        return;
    }
    take({ FirewallProbe::State::unknown, "autostart off" });
}

void MeshSectionModel::recheck()
{
    probe();
}

void MeshSectionModel::probe()
{
    m_services.worker.run([this, alive = m_alive, firewall = m_services.firewall, &mainQueue = m_services.mainQueue] {
        auto answer = firewall->stateForRunningApp();
        mainQueue.post([this, alive, answer = std::move(answer)]() mutable {
            if (!*alive)
                return;
            ++m_probes;
            take(std::move(answer));
        });
    });
}

void MeshSectionModel::take(FirewallProbe::Answer answer)
{
    auto wasBlocked = firewallBlocked();
    m_firewall = std::move(answer);
    if (wasBlocked != firewallBlocked() || m_firewall.state != FirewallProbe::State::unknown)
        Q_EMIT firewallChanged();
}

} // namespace kiv::settings
