#pragma once

#include "KivDesktop/Shell/DesktopApp.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv {
class MainQueue;
}
namespace kiv::appcontrol {
class KivControllableApp;
class KivControlRegistry;
}

namespace kiv::desktop {

// What names a built-in app and where its view lives.
struct ControlledAppFacts {
    std::string id;
    std::string displayName;
    std::string icon;
    bool removable { false };
    // The view's QML file; it is handed its model as "model".
    const char* viewSource { "" };
    // Run when the registry unloads the app (on uninstall), on its caller's
    // thread: what the app put into the program beyond its view leaves.
    std::function<void()> unloaded {};
};

// A built-in app with a control surface: activating it makes the surface
// reachable by the assistant's app-control tools.
class ControlledApp final : public DesktopApp {
public:
    // `makeModel` makes the model of one view; the view owns it. An app
    // without a surface for the assistant passes no control.
    ControlledApp(ControlledAppFacts facts, MainQueue& mainQueue, appcontrol::KivControlRegistry& controls,
        std::shared_ptr<appcontrol::KivControllableApp> control, std::function<QObject*()> makeModel);

    std::string id() const override { return m_facts.id; }
    std::string displayName() const override { return m_facts.displayName; }
    std::string icon() const override { return m_facts.icon; }
    bool isRemovable() const override { return m_facts.removable; }

    // Registers the control on the main queue; the registry files it by id,
    // so activating again leaves one entry. Without a control it does nothing.
    void activate() override;
    void unload() override;
    // A new view with a model of its own on every call.
    std::unique_ptr<AppView> makeView() const override;

private:
    ControlledAppFacts m_facts;
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<appcontrol::KivControllableApp> m_control;
    std::function<QObject*()> m_makeModel;
};

} // namespace kiv::desktop
