#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivShell/GitWorkflowTools.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shell {

// The git tools as a family a tool host offers: the six names in order, each
// definition in the host's flat layout, and a call mapped to its typed
// operation with the defaults the descriptions state. Changes to a
// repository pass `approve`.
class GitToolCalls {
public:
    explicit GitToolCalls(GitApproval approve);

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);

    std::string execute(std::string_view toolName, const nlohmann::json::object_t& args) const;

private:
    GitApproval m_approve;
};

} // namespace kiv::shell
