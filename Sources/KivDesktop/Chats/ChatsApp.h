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

namespace kiv::desktop {

class ChatsAppControl;

// The built-in app that lists the stored conversations by agent. Activating
// it makes its control surface reachable by the assistant's app-control tools.
class ChatsApp final : public DesktopApp {
public:
    static constexpr const char* kID = "kiv.chats";
    static constexpr const char* kViewSource = "qrc:/qt/qml/Kiv/Desktop/ChatsAppView.qml";

    // `makeModel` makes the model of one view; the view owns it.
    ChatsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<ChatsAppControl> control,
        std::function<QObject*()> makeModel);

    std::string id() const override { return kID; }
    std::string displayName() const override { return "Chats"; }
    std::string icon() const override { return "bubble.left.and.bubble.right.fill"; }
    bool isRemovable() const override { return true; }

    // Registers the control on the main queue; the registry files it by id,
    // so activating again leaves one entry.
    void activate() override;
    std::unique_ptr<AppView> makeView() const override;

private:
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<ChatsAppControl> m_control;
    std::function<QObject*()> m_makeModel;
};

} // namespace kiv::desktop
