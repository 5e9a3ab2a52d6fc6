#include "KivAutonomy/AgentConcurrencyPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv::autonomy {

namespace {

int clampedLimit(int limit)
{
    return std::clamp(limit, AgentConcurrencyPool::kMinConcurrent, AgentConcurrencyPool::kMaxConcurrent);
}

// Far beyond any real wait, and short enough for a steady-clock deadline.
constexpr double kLongestWaitSeconds = 1e9;

} // namespace

AgentConcurrencyPool::Configuration::Configuration(int limit)
    : maxConcurrent(clampedLimit(limit))
{
}

AgentConcurrencyPool::AgentConcurrencyPool(Configuration configuration)
    : m_maxConcurrent(configuration.maxConcurrent)
{
}

void AgentConcurrencyPool::setConfiguration(Configuration configuration)
{
    updateMax(configuration.maxConcurrent);
}

AgentConcurrencyPool::Stats AgentConcurrencyPool::stats() const
{
    std::lock_guard lock(m_mutex);
    return { m_active, static_cast<int>(m_waiters.size()), m_maxConcurrent };
}

void AgentConcurrencyPool::updateMax(int limit)
{
    std::lock_guard lock(m_mutex);
    m_maxConcurrent = clampedLimit(limit);
    handOverLocked();
}

std::expected<void, AgentConcurrencyPoolError> AgentConcurrencyPool::acquire(double timeoutSeconds)
{
    std::unique_lock lock(m_mutex);
    if (m_active < m_maxConcurrent) {
        ++m_active;
        return {};
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->id = m_nextWaiterID++;
    m_waiters.push_back(waiter);
    auto handed = [&] { return waiter->handedSlot; };
    if (std::isinf(timeoutSeconds) && timeoutSeconds > 0) {
        waiter->wake.wait(lock, handed);
        return {};
    }
    const double seconds = std::isnan(timeoutSeconds) ? 0.0 : std::clamp(timeoutSeconds, 0.0, kLongestWaitSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
    if (waiter->wake.wait_until(lock, deadline, handed))
        return {};
    // Still in line at its deadline: it leaves the line holding nothing.
    m_waiters.remove(waiter);
    return std::unexpected(AgentConcurrencyPoolError::timeout);
}

void AgentConcurrencyPool::release()
{
    std::lock_guard lock(m_mutex);
    m_active = std::max(0, m_active - 1);
    handOverLocked();
}

void AgentConcurrencyPool::handOverLocked()
{
    while (m_active < m_maxConcurrent && !m_waiters.empty()) {
        auto waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        ++m_active;
        waiter->handedSlot = true;
        waiter->wake.notify_one();
    }
}

} // namespace kiv::autonomy
