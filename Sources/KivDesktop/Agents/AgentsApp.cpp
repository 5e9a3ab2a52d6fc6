#include "KivDesktop/Agents/AgentsApp.h"

#include "KivAgents/AgentsAppControl.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/MainQueue.h"

#include <QVariant>

namespace kiv::desktop {

AgentsApp::AgentsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<agents::AgentsAppControl> control,
    std::function<QObject*()> makeModel)
    : m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
    , m_makeModel(std::move(makeModel))
{
}

std::unique_ptr<AppView> AgentsApp::makeView() const
{
    auto* model = m_makeModel();
    auto view = std::make_unique<AppView>(QUrl(QStringLiteral("qrc:/qt/qml/Kiv/Desktop/AgentsAppView.qml")), QVariantMap { { "model", QVariant::fromValue(model) } });
    model->setParent(view.get());
    return view;
}

void AgentsApp::activate()
{
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

} // namespace kiv::desktop
