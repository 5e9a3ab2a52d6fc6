#pragma once

#include "KivDesktop/Core/DesktopCore.h"

#include <memory>
#include <string_view>

namespace kiv::appkit {
class DevUnlock;
class KivAppRegistry;
}

namespace kiv::desktop {

struct ShellParts;
class DesktopApp;
class VirUrodoAssembly;

// The store administration app, Zav Ovudu: its app for the developer-mode
// reconciliation (handed over through the desktop's own apps, since the
// shell registers it), and a model of its own for every view over the
// store's shared services.
class ModAdminAssembly {
public:
    static constexpr std::string_view kViewSource = "qrc:/qt/qml/Kiv/Desktop/ModAdminView.qml";

    ModAdminAssembly(DesktopCore& core, const ShellParts& shell, VirUrodoAssembly& store);
    ModAdminAssembly(const ModAdminAssembly&) = delete;
    ModAdminAssembly& operator=(const ModAdminAssembly&) = delete;

private:
    std::shared_ptr<DesktopApp> makeApp();
    QObject* makeViewModel();

    DesktopCore& m_core;
    appkit::KivAppRegistry& m_registry;
    appkit::DevUnlock& m_devUnlock;
    VirUrodoAssembly& m_store;
};

} // namespace kiv::desktop
