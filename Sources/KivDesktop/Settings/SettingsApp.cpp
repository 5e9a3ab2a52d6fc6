/*
 * Builds the Settings page view and registers its control surface. Each view gets a fresh model,
 * passed in as a property and then parented to the view, so the two are deleted together.
 */
#include "KivDesktop/Settings/SettingsApp.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/MainQueue.h"
#include "KivSettingsCore/SettingsAppControl.h"

#include <QVariant>

namespace kiv::desktop {

SettingsApp::SettingsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<settings::SettingsAppControl> control,
    std::function<QObject*()> makeModel)
    : m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
    , m_makeModel(std::move(makeModel))
{
}

std::unique_ptr<AppView> SettingsApp::makeView() const
{
    auto* model = m_makeModel();
    auto view = std::make_unique<AppView>(QUrl(QString::fromLatin1(kViewSource)), QVariantMap { { "model", QVariant::fromValue(model) } });
    model->setParent(view.get());
    return view;
}

void SettingsApp::activate()
{
    // Captures the registry and the control instead of this, so the posted call does not need the
    // app object.
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

} // namespace kiv::desktop
