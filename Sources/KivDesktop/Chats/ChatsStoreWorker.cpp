/*
 * Sets up the shared store worker and, at its end, silences results still undelivered.
 */
#include "KivDesktop/Chats/ChatsStoreWorker.h"

namespace kiv::desktop {

ChatsStoreWorker::ChatsStoreWorker(MainQueue& mainQueue, StoreSource source)
    : m_mainQueue(mainQueue)
    , m_source(std::move(source))
{
}

ChatsStoreWorker::~ChatsStoreWorker()
{
    *m_alive = false;
}

} // namespace kiv::desktop
