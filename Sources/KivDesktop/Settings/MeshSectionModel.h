#pragma once

// moc cannot read the standard library's concepts these pull in.
#ifndef Q_MOC_RUN
#include "KivBase/MainQueue.h"
#include "KivSettingsCore/MeshRuntimeApi.h"
#include "KivUserDefaults/UserDefaults.h"
#endif

#include <QObject>

#include <memory>

namespace kiv::settings {

class SectionWorker;

// The Mesh section's own card: whether mesh networking starts at launch,
// and the firewall banner, probed when the section shows and whenever the
// switch changes while it is on.
class MeshSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool autostart READ autostart WRITE setAutostart NOTIFY autostartChanged)
    Q_PROPERTY(bool firewallBlocked READ firewallBlocked NOTIFY firewallChanged)

public:
    // The switch's key; the runtime's own gate follows the same choice.
    static constexpr std::string_view kAutostartKey = "kiv.mesh.autostart";
    static constexpr std::string_view kRuntimeEnabledKey = "kiv.mesh.runtimeEnabled";

    struct Services {
        defaults::UserDefaults& settings;
        MainQueue& mainQueue;
        SectionWorker& worker;
        std::shared_ptr<FirewallProbe> firewall;
    };

    explicit MeshSectionModel(Services services, QObject* parent = nullptr);
    ~MeshSectionModel() override;

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool autostart() const;
    void setAutostart(bool on);
    bool firewallBlocked() const { return m_firewall.state == FirewallProbe::State::blocked; }
    // How many probes have answered, for the views' tests.
    int probes() const { return m_probes; }

    Q_INVOKABLE void recheck();

Q_SIGNALS:
    void shownChanged();
    void autostartChanged();
    void firewallChanged();

private:
    void check();
    void probe();
    void take(FirewallProbe::Answer answer);

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    bool m_shown { false };
    FirewallProbe::Answer m_firewall { FirewallProbe::State::unknown, "not yet queried" };
    int m_probes { 0 };
};

} // namespace kiv::settings
