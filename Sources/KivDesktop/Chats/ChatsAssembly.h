#pragma once

#include "KivDesktop/Chats/ChatsStoreWorker.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"

#include <memory>

namespace kiv::desktop {

class ChatHistoryBrowsers;
class ChatHistoryViewModel;
class ChatsAppControl;

// The Chats app and the chat history: the app (in place of its row of the
// built-in table, and of the stand-in each new brain would register), its
// surface for the assistant, and one worker over the running brain's
// conversation store that every Chats view and history model shares, with
// the maker of each history browser's model for the QML engine.
class ChatsAssembly {
public:
    ChatsAssembly(DesktopCore& core, const HostsParts& hosts);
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

    DesktopCore& m_core;
    std::shared_ptr<ChatsAppControl> m_control;
    std::unique_ptr<ChatHistoryBrowsers> m_browsers;
    // Last: its destructor waits for the store job that runs.
    ChatsStoreWorker m_worker;
};

} // namespace kiv::desktop
