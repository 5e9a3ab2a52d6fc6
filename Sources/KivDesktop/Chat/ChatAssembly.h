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
class KeptTurnsState;
}

namespace kiv::base {
class SerialWork;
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
    // The turns that wait for the conversation store, which every chat view
    // follows, and the quit's word on them, which the window shows over
    // whatever is open (the QML engine's `keptTurns`).
    chat::KeptTurnsState& keptTurns() { return *m_keptTurns; }
    // A new window's session; the first window's keeps the saved history.
    std::shared_ptr<chat::ChatViewModel> makeSession();
    // What the quit said of the chat turns not in the chat history yet:
    // nothing, that they wait in the kept-turns file for the next start, or
    // that they are lost, which a person may stay for.
    enum class QuitWord { none, kept, lost };
    // Stores the kept chat turns the file takes now; of those it does not,
    // tells the log and every session's transcript that they wait for the
    // next start. `personAsked`: a lost turn's word offers Stay.
    QuitWord sayKeptTurnsAtQuit(bool personAsked);
    // The person stays: the quit's words go, and the sessions go on trying.
    void stayAfterQuitWord();

    static constexpr std::string_view kLostAtQuitFormat =
        "Kiv is quitting with {} chat turns that could not be saved: neither the chat history nor the kept-turns file could take them ({}). "
        "They are lost when the window closes.";
    static constexpr std::string_view kQuitNoticeFormat =
        "Kiv is quitting with {} chat turns not saved yet: they are kept in {} and saved into the chat history at the next start.";

private:
    bool sayUnkeptTurnsAtQuit(bool personAsked);
    void sayAtQuit(const std::string& text, bool canStay = false);

    DesktopCore& m_core;
    HostsParts m_hosts;
    std::unique_ptr<appkit::ChatCostObserver> m_cost;
    std::unique_ptr<chat::KeptTurnsState> m_keptTurns;
    // The one worker every session's writes of the conversation file run
    // on, in order, so the window never waits for a file another program
    // holds; the quit's last store of the kept turns runs after them.
    std::shared_ptr<base::SerialWork> m_storeWrites;
    std::vector<std::weak_ptr<chat::ChatViewModel>> m_sessions;
};

} // namespace kiv::desktop
