#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"

#include <memory>
#include <string_view>
#include <vector>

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
    // Stores the kept chat turns the file takes now; of those it does not,
    // tells the log and every session's transcript that they wait for the
    // next start. Answers whether any wait.
    bool sayKeptTurnsAtQuit();

    static constexpr std::string_view kLostAtQuitFormat =
        "Kiv is quitting with {} chat turns that could not be saved: neither the chat history nor the kept-turns file could take them ({}). "
        "They are lost when the window closes.";
    static constexpr std::string_view kQuitNoticeFormat =
        "Kiv is quitting with {} chat turns not saved yet: they are kept in {} and saved into the chat history at the next start.";

private:
    bool sayUnkeptTurnsAtQuit();

    DesktopCore& m_core;
    HostsParts m_hosts;
    std::unique_ptr<appkit::ChatCostObserver> m_cost;
    std::vector<std::weak_ptr<chat::ChatViewModel>> m_sessions;
};

} // namespace kiv::desktop
