#include "KivDesktop/Chats/ChatsStoreWorker.h"

namespace kiv::desktop {

ChatsStoreWorker::ChatsStoreWorker(MainQueue& mainQueue, StoreSource source)
    : m_mainQueue(mainQueue)
    , m_source(std::move(source))
    , m_thread([this](std::stop_token stop) {
        while (auto job = m_jobs.pop(stop))
            (*job)();
    })
{
}

ChatsStoreWorker::~ChatsStoreWorker()
{
    *m_alive = false;
    m_thread.request_stop();
    m_jobs.close();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace kiv::desktop
