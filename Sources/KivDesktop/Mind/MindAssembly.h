#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"

#include <QMetaObject>

#include <memory>

namespace kiv::mind {
class DaREvuDediziz;
class MindSession;
}

namespace kiv::desktop {

class MemoryEditorAssembly;

// The Mind app in place of its row of the built-in table: the memory
// dashboard's page over the gateway, and its surface for the assistant,
// registered with the app controls at the window's set-up and on every
// activation (the registry keeps one entry for it). The app's statistics and
// its reflect and dream runs live here, not in a page, so a pass outlives
// the page it was started from.
class MindAssembly {
public:
    static constexpr std::string_view kAppID = "kiv.memory";

    MindAssembly(DesktopCore& core, const HostsParts& hosts, const MemoryEditorAssembly& editor);
    ~MindAssembly();
    MindAssembly(const MindAssembly&) = delete;
    MindAssembly& operator=(const MindAssembly&) = delete;

    mind::DaREvuDediziz& control() { return *m_control; }

private:
    std::shared_ptr<DesktopApp> makeApp();
    QObject* makePageModel();

    DesktopCore& m_core;
    const MemoryEditorAssembly& m_editor;
    std::shared_ptr<mind::DaREvuDediziz> m_control;
    std::unique_ptr<mind::MindSession> m_session;
    QMetaObject::Connection m_brainChanged;
};

} // namespace kiv::desktop
