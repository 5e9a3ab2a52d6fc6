/*
 * Wraps a built-in app's facts, model factory and optional control: each view gets a fresh model,
 * and activation queues the control's registration instead of doing it on the spot.
 */
#include "KivDesktop/Shell/ControlledApp.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/MainQueue.h"

#include <QVariant>

namespace kiv::desktop {

ControlledApp::ControlledApp(ControlledAppFacts facts, MainQueue& mainQueue, appcontrol::KivControlRegistry& controls,
    std::shared_ptr<appcontrol::KivControllableApp> control, std::function<QObject*()> makeModel)
    : m_facts(std::move(facts))
    , m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
    , m_makeModel(std::move(makeModel))
{
}

std::unique_ptr<AppView> ControlledApp::makeView() const
{
    auto* model = m_makeModel();
    auto view = std::make_unique<AppView>(QUrl(QString::fromLatin1(m_facts.viewSource)), QVariantMap { { "model", QVariant::fromValue(model) } });
    // The view now deletes the model with itself. makeModel must return an object, never null.
    model->setParent(view.get());
    return view;
}

void ControlledApp::activate()
{
    if (!m_control)
        return;
    // The task holds its own share of the control, so it may outlive this app; the registry is
    // only referenced and must still exist.
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

void ControlledApp::unload()
{
    if (m_facts.unloaded)
        m_facts.unloaded();
}

} // namespace kiv::desktop
