#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivShell/ProjectIndexer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shell {

// The code tools a tool host offers, over one project index: search,
// context, diff and analysis. The test runner is left out, as it would run
// the project's own code.
class CodeToolCalls {
public:
    explicit CodeToolCalls(std::shared_ptr<ProjectIndexer> indexer);

    static const std::vector<std::string>& toolNames();
    // The flat layout {name, description, parameters}.
    static std::optional<nlohmann::json> definition(std::string_view name);

    std::string execute(std::string_view toolName, const nlohmann::json::object_t& args) const;

private:
    std::shared_ptr<ProjectIndexer> m_indexer;
};

} // namespace kiv::shell
