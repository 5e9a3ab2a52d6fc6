#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"

#include <memory>

namespace kiv::appkit {
class ChatCostObserver;
}
namespace kiv::chat {
class ChatViewModel;
}

namespace kiv::desktop {

// Chat: the cost observer over the shared usage ledger, the chat views'
// environment in the engine, and one chat session per main window, with the
// brain's chat services bound late (the brain starts after the window).
class ChatAssembly {
public:
    ChatAssembly(DesktopCore& core, const HostsParts& hosts);
    ~ChatAssembly();
    ChatAssembly(const ChatAssembly&) = delete;
    ChatAssembly& operator=(const ChatAssembly&) = delete;

    appkit::ChatCostObserver& cost() { return *m_cost; }
    // A new window's session; the first window's keeps the saved history.
    std::shared_ptr<chat::ChatViewModel> makeSession();

private:
    DesktopCore& m_core;
    HostsParts m_hosts;
    std::unique_ptr<appkit::ChatCostObserver> m_cost;
};

} // namespace kiv::desktop
