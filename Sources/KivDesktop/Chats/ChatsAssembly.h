#pragma once

#include "KivBase/Subscription.h"
#include "KivDesktop/Chats/ChatsAppText.h"
#include "KivDesktop/Chats/ChatsStoreWorker.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"

#include <functional>
#include <memory>

namespace kiv::chat {
class KeptTurnsState;
}

namespace kiv::desktop {

class ChatHistoryBrowsers;
class ChatHistoryViewModel;
class ChatsAppControl;

// The Chats app and the chat history: the app (in place of its row of the
// built-in table, and of the stand-in each new brain would register), its
// surface for the assistant, and one worker over the running brain's
// conversation store that every Chats view and history model shares, with
// the maker of each history browser's model for the QML engine. A Chats view
// reads the store again whenever a turn is stored in it.
class ChatsAssembly {
public:
    ChatsAssembly(DesktopCore& core, const HostsParts& hosts, chat::KeptTurnsState& keptTurns);
    ~ChatsAssembly();
    ChatsAssembly(const ChatsAssembly&) = delete;
    ChatsAssembly& operator=(const ChatsAssembly&) = delete;

    ChatsAppControl& control() { return *m_control; }
    // The model of one history browser (the shell's chats panel, the
    // chat-history sheet), over the shared store; the browser owns it.
    ChatHistoryViewModel* makeHistoryViewModel(QObject* parent);

private:
    // The model of one Chats app view; the view takes it over.
    QObject* makeViewModel();
    // Runs `changed` on the main thread after turns are stored in the running
    // brain's conversation store, and when another brain comes up, until the
    // subscription ends.
    Subscription followStoredTurns(std::function<void()> changed);

    DesktopCore& m_core;
    BrainHost& m_brainHost;
    chat::KeptTurnsState& m_keptTurns;
    std::shared_ptr<ChatsAppControl> m_control;
    AgentNames m_agentNames;
    std::unique_ptr<ChatHistoryBrowsers> m_browsers;
    // Last: its destructor waits for the store job that runs.
    ChatsStoreWorker m_worker;
};

} // namespace kiv::desktop
