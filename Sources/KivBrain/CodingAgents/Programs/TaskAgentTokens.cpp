/*
 * Hands out random tokens and maps each to the task caller it was issued for. issue stores the
 * entry and returns a Lease, resolve looks a token up, and the end of the lease erases the entry.
 * A mutex guards the map, and leases hold the store weakly, so they may outlive it.
 */
#include "KivBrain/CodingAgents/Programs/TaskAgentTokens.h"

#include "KivBase/Uuid.h"
#include "KivBrain/Gateway/GatewayAuth.h"

#include <algorithm>
#include <utility>

namespace kiv::brain {

namespace {

// 244 random bits, written as hexadecimal.
std::string freshToken()
{
    // Two random UUIDs carry 122 random bits each; without their dashes they make 64 digits.
    auto first = Uuid::random().text();
    auto second = Uuid::random().text();
    std::string token = first + second;
    std::erase(token, '-');
    return token;
}

} // namespace

TaskAgentTokens::Lease::Lease(std::weak_ptr<TaskAgentTokens> owner, std::string token)
    : m_owner(std::move(owner))
    , m_token(std::move(token))
{
}

TaskAgentTokens::Lease::Lease(Lease&& other) noexcept
    : m_owner(std::move(other.m_owner))
    , m_token(std::exchange(other.m_token, {}))
{
}

TaskAgentTokens::Lease& TaskAgentTokens::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        // The token held so far is revoked first, or its entry would stay with no lease to end it.
        release();
        m_owner = std::move(other.m_owner);
        m_token = std::exchange(other.m_token, {});
    }
    return *this;
}

TaskAgentTokens::Lease::~Lease()
{
    release();
}

void TaskAgentTokens::Lease::release()
{
    if (m_token.empty())
        return;
    if (auto owner = m_owner.lock())
        owner->revoke(m_token);
    m_token.clear();
}

std::shared_ptr<TaskAgentTokens> TaskAgentTokens::make()
{
    // The constructor is private, which rules out make_shared; issue needs shared ownership for
    // weak_from_this.
    return std::shared_ptr<TaskAgentTokens>(new TaskAgentTokens());
}

TaskAgentTokens::Lease TaskAgentTokens::issue(TaskCaller caller)
{
    auto token = freshToken();
    {
        std::lock_guard lock(m_mutex);
        m_callers.insert_or_assign(token, std::move(caller));
    }
    return Lease(weak_from_this(), std::move(token));
}

std::optional<TaskCaller> TaskAgentTokens::resolve(std::string_view token) const
{
    if (token.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // Every entry is compared in full, so the time taken says nothing about
    // how close a guess came.
    std::optional<TaskCaller> found;
    for (const auto& [issued, caller] : m_callers) {
        if (constantTimeEquals(issued, token))
            found = caller;
    }
    return found;
}

void TaskAgentTokens::revoke(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    m_callers.erase(token);
}

} // namespace kiv::brain
