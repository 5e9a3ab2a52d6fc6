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
    return Subscription(shared_from_this(), id);
}

void CancellationToken::removeListener(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
}

CancellationToken::Subscription::Subscription(std::shared_ptr<CancellationToken> token, std::uint64_t id)
    : m_token(std::move(token))
    , m_id(id)
{
}

CancellationToken::Subscription::Subscription(Subscription&& other) noexcept
    : m_token(std::move(other.m_token))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancellationToken::Subscription& CancellationToken::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        release();
        m_token = std::move(other.m_token);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationToken::Subscription::~Subscription()
{
    release();
}

void CancellationToken::Subscription::release()
{
    if (m_token)
        m_token->removeListener(m_id);
    m_token.reset();
}

} // namespace kiv::http
