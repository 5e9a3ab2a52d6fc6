/*
 * Maps a tool name and its JSON arguments to a call on the project indexer and returns the
 * resulting text. The name list and the definition lookup both read one list of definitions, so
 * they cannot disagree. execute() compares names with its own literals, so a tool added to the
 * list needs a branch there as well.
 */
#include "KivShell/CodeToolCalls.h"

#include "KivBase/Json.h"
#include "KivBase/ToolDefinition.h"

namespace kiv::shell {

namespace {

// Keeps addresses, so the definitions the indexer returns must live as long as the process.
const std::vector<const nlohmann::json*>& offeredDefinitions()
{
    static const std::vector<const nlohmann::json*> definitions { &ProjectIndexer::codeSearchDefinition(),
        &ProjectIndexer::codeContextDefinition(), &ProjectIndexer::codeDiffDefinition(), &ProjectIndexer::codeAnalyzeDefinition() };
    return definitions;
}

} // namespace

CodeToolCalls::CodeToolCalls(std::shared_ptr<ProjectIndexer> indexer)
    : m_indexer(std::move(indexer))
{
}

const std::vector<std::string>& CodeToolCalls::toolNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> listed;
        for (const auto* definition : offeredDefinitions())
            listed.push_back((*definition)["function"]["name"].get<std::string>());
        return listed;
    }();
    return names;
}

std::optional<nlohmann::json> CodeToolCalls::definition(std::string_view name)
{
    for (const auto* wrapped : offeredDefinitions()) {
        // A definition that cannot be flattened is passed over, and the lookup goes on.
        auto flat = base::flatToolDefinition(*wrapped);
        if (flat && flat->value("name", "") == name)
            return flat;
    }
    return std::nullopt;
}

std::string CodeToolCalls::execute(std::string_view toolName, const nlohmann::json::object_t& args) const
{
    // An argument without a string value becomes empty text here, while `optional` passes its
    // absence on to the indexer.
    auto text = [&](std::string_view key) { return json::stringIfPresent(args, key).value_or(""); };
    auto optional = [&](std::string_view key) { return json::stringIfPresent(args, key); };
    if (toolName == "code_search")
        return m_indexer->searchSymbols(text("query"), optional("kind"), optional("language"), text("directory"));
    if (toolName == "code_context")
        return m_indexer->codeContext(text("file_path"), text("directory"));
    if (toolName == "code_diff")
        return m_indexer->codeDiff(text("directory"), optional("ref1"), optional("ref2"), optional("file_path"));
    if (toolName == "code_analyze")
        return m_indexer->analyzeProject(text("directory"), text("directory"));
    // An unknown name yields ordinary result text, not an exception.
    return "Unknown code tool: " + std::string(toolName);
}

} // namespace kiv::shell
