#pragma once

#include "KivBrain/TurnRunner.h"
#include "KivSettingsCore/ClaudeCodeShell.h"
#include "KivSettingsCore/ZuraziruAgents.h"

#include <QMetaObject>

#include <atomic>
#include <memory>

namespace kiv::brain {
class ZuraziruLauncher;
}

namespace kiv::desktop {

class BrainHost;
class DesktopCore;

// What the Zuraziru section and the Claude Code setup reach: the running
// brain's coding-agent launcher and its login-shell lookup (so an executable
// found here is found by the engine at once), a launcher of the same
// settings while no brain runs, the threads their lookups and commands run
// on, and the terminal the sign-in opens in.
class ZuraziruWiring {
public:
    ZuraziruWiring(DesktopCore& core, BrainHost& brainHost);
    ~ZuraziruWiring();
    ZuraziruWiring(const ZuraziruWiring&) = delete;
    ZuraziruWiring& operator=(const ZuraziruWiring&) = delete;

    const settings::ZuraziruServices& services() const { return m_services; }

private:
    struct Launchers {
        std::shared_ptr<brain::ZuraziruLauncher> idle;
        std::atomic<std::shared_ptr<brain::ZuraziruLauncher>> running;

        std::shared_ptr<brain::ZuraziruLauncher> current() const;
    };

    void followBrain();

    BrainHost& m_brainHost;
    std::shared_ptr<Launchers> m_launchers;
    settings::TerminalLauncher m_terminal;
    settings::ZuraziruServices m_services;
    QMetaObject::Connection m_brainChanged;
    // Last: quitting stops the running commands before what they use goes.
    brain::TurnRunner m_jobs;
};

} // namespace kiv::desktop
