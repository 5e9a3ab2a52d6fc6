#pragma once

#include "KivDesktop/Shell/DesktopApp.h"

#include <functional>
#include <memory>

namespace kiv {
class MainQueue;
}
namespace kiv::appcontrol {
class KivControlRegistry;
}
namespace kiv::settings {
class SettingsAppControl;
}

namespace kiv::desktop {

// The built-in Settings app: one searchable page of the program's settings.
// Activating it makes its control surface reachable by the assistant's
// app-control tools.
class SettingsApp final : public DesktopApp {
public:
    static constexpr const char* kViewSource = "qrc:/qt/qml/Kiv/Settings/SettingsAppView.qml";

    // `makeModel` makes the model of one page; the view owns it.
    SettingsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<settings::SettingsAppControl> control,
        std::function<QObject*()> makeModel);

    std::string id() const override { return "kiv.settings"; }
    std::string displayName() const override { return "Settings"; }
    std::string icon() const override { return "gearshape.fill"; }
    bool isRemovable() const override { return false; }

    // Registers the control on the main queue; the registry files it by id,
    // so activating again leaves one entry.
    void activate() override;
    // A new page with an empty search on every call.
    std::unique_ptr<AppView> makeView() const override;

private:
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<settings::SettingsAppControl> m_control;
    std::function<QObject*()> m_makeModel;
};

} // namespace kiv::desktop
