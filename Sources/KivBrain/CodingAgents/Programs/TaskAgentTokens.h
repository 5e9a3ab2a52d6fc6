#pragma once

#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// The tokens the coding agent of each running task shows the MCP endpoint,
// one per run, so the endpoint knows whose agent is calling from the token
// alone and never from a name the agent writes. A token is good while its
// lease lives.
class TaskAgentTokens final : public std::enable_shared_from_this<TaskAgentTokens>, public TaskCallerTokens {
public:
    // Holds one token; ending it (or moving it away) revokes the token.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        const std::string& token() const { return m_token; }

    private:
        friend class TaskAgentTokens;
        Lease(std::weak_ptr<TaskAgentTokens> owner, std::string token);
        void release();

        std::weak_ptr<TaskAgentTokens> m_owner;
        std::string m_token;
    };

    static std::shared_ptr<TaskAgentTokens> make();

    Lease issue(TaskCaller caller);
    std::optional<TaskCaller> resolve(std::string_view token) const override;

private:
    TaskAgentTokens() = default;
    void revoke(const std::string& token);

    mutable std::mutex m_mutex;
    std::map<std::string, TaskCaller, std::less<>> m_callers;
};

} // namespace kiv::brain
