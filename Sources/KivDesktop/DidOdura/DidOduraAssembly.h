#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivBase/Subscription.h"
#include "KivDesktop/Shell/ShellAssembly.h"

#include <memory>

namespace kiv::didodura::workspace {
class WorkspaceModel;
}

namespace kiv::desktop {

class ForgeAssembly;
class VirUrodoAssembly;

// The module workspace: the program's one workspace model over the forge's
// drafts, publisher and module loader, the app registry's views, the dock
// and the submission queue, and the module maker's app whose view shows it.
// The dock's "Submit to Vir Urodo" on a draft's tile opens that draft's
// submit sheet here.
class DidOduraAssembly {
public:
    DidOduraAssembly(DesktopCore& core, const ShellParts& shell, ForgeAssembly& forge, VirUrodoAssembly& virUrodo);
    ~DidOduraAssembly();
    DidOduraAssembly(const DidOduraAssembly&) = delete;
    DidOduraAssembly& operator=(const DidOduraAssembly&) = delete;

    didodura::workspace::WorkspaceModel& workspace() { return *m_workspace; }

private:
    std::unique_ptr<didodura::workspace::WorkspaceModel> m_workspace;
    Subscription m_submitRequests;
};

} // namespace kiv::desktop
