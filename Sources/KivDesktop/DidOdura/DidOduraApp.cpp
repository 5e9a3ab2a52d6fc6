/*
 * Presents the module workspace as a built-in desktop app. Registration puts the app in the
 * registry and activates it straight away, and activation posts the control's registration to the
 * main queue. Each view it makes is handed the same workspace model, which must outlive the app.
 */
#include "KivDesktop/DidOdura/DidOduraApp.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/MainQueue.h"
#include "KivDidOdura/Tools/DidOduraAppControl.h"
#include "KivDidOduraWorkspace/WorkspaceModel.h"

#include <QVariant>

namespace kiv::desktop {

DidOduraApp::DidOduraApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<didodura::DidOduraAppControl> control,
    didodura::workspace::WorkspaceModel& workspace)
    : m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
    , m_workspace(workspace)
{
}

void DidOduraApp::activate()
{
    // The task owns a share of the control and doesn't capture the app, so only the control
    // registry must still exist when it runs.
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

// The view holds the model without owning it.
std::unique_ptr<AppView> DidOduraApp::makeView() const
{
    return std::make_unique<AppView>(QUrl(QString::fromLatin1(kViewSource)), QVariantMap { { "model", QVariant::fromValue<QObject*>(&m_workspace) } });
}

void registerDidOduraApp(appkit::KivAppRegistry& registry, MainQueue& mainQueue, appcontrol::KivControlRegistry& controls,
    std::shared_ptr<didodura::DidOduraAppControl> control, didodura::workspace::WorkspaceModel& workspace)
{
    auto app = std::make_shared<DidOduraApp>(mainQueue, controls, std::move(control), workspace);
    registry.registerApp(app);
    app->activate();
}

} // namespace kiv::desktop
