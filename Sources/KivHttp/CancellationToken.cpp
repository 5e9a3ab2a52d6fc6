#include "KivHttp/CancellationToken.h"

#include <utility>

namespace kiv::http {

void CancellationToken::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    // Listeners run under the lock so that a Subscription being dropped on
    // another thread waits for them instead of racing with them.
    for (auto& [id, listener] : m_listeners)
        listener();
    m_listeners.clear();
}

CancellationToken::Subscription CancellationToken::onCancel(std::function<void()> listener)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled.load(std::memory_order_acquire)) {
        listener();
        return {};
    }
    auto id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return Subscription([token = shared_from_this(), id] { token->removeListener(id); });
}

void CancellationToken::removeListener(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
}

} // namespace kiv::http
