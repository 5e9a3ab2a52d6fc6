#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivMemoryLab/LabLayout.h"
#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/MemorySampling.h"
#include "KivReranker/LlamaServerReranker.h"

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {
class MemoryGraphSearch;
class MemoryRetrieverConfig;
}

namespace kiv::memorylab {

class ResearchLoop;

// The retrieval lab as tools a model calls: list the corpora and fixture
// sets, score the live retrievers and the sandboxes, seed fixture sets and
// corpora from the live memory, drive the knob search, and read, promote and
// reset the live retriever's knobs. Every outcome is text; a tool's own
// problem starts with its name. Files are read and written only inside the
// evaluation root and the receipts folder.
class MemoryResearchTools {
public:
    struct Services {
        LabMemory memory;
        // The graph search path of the live index; the radazur retrievers need it.
        memory::MemoryGraphSearch* graph { nullptr };
        memory::MemoryRetrieverConfig& retrieverConfig;
        ResearchLoop& loop;
        LabLayout layout;
        std::string ollamaBaseURL;
        // The local model the chats run now: the proposer of a call that
        // names none, as every road without a model of its own is given.
        std::function<std::string()> localModelInUse {};
        // The local server's models; nothing when it cannot be asked.
        std::function<std::optional<std::vector<std::string>>()> installedModels {};
        // The installed model of the retrieval role, when there is one.
        std::function<std::optional<std::string>()> retrievalModel {};
        // Where llama-server and its reranker model are, read at each call.
        std::function<reranker::LlamaServerReranker::Options()> llamaServerOptions {};
        // Asked while an evaluation loads its files and between its
        // questions: the brain is quitting.
        std::stop_token quitting {};
    };

    static constexpr std::string_view kStoppedByQuit = "stopped before the last question: the brain is quitting.";

    static constexpr std::string_view kUnknownTool = "Unknown memory-research tool: ";

    explicit MemoryResearchTools(Services services);

    static const std::vector<std::string>& toolNames();
    // {name, description, parameters}, or nothing for another name.
    static std::optional<nlohmann::json> definition(std::string_view name);

    std::string execute(std::string_view toolName, const nlohmann::json::object_t& args) const;

    // A report as the baseline and sandbox tools answer it.
    static std::string encodeReport(const MemoryEvalReport& report);

private:
    std::string execList() const;
    std::string execBaseline(const nlohmann::json::object_t& args) const;
    std::string execSandbox(const nlohmann::json::object_t& args) const;
    std::string execSeed(const nlohmann::json::object_t& args) const;
    std::string execSeedCorpus(const nlohmann::json::object_t& args) const;
    std::string execStart(const nlohmann::json::object_t& args) const;
    std::expected<std::string, std::string> proposerModel(const nlohmann::json::object_t& args) const;
    std::string execStatus() const;
    std::string execStop() const;
    std::string execGetConfig() const;
    std::string execPromote(const nlohmann::json::object_t& args) const;
    std::string execResetConfig() const;

    // The path with its links resolved when it lies inside the evaluation
    // root or the receipts folder (`outputs`: the evaluation root only).
    std::optional<std::string> confined(const std::string& path, bool forOutput) const;

    // The "corpus_path" and "fixtures_path" of a run, both confined; or
    // what is wrong with them, as the tool answers it.
    struct EvalFiles {
        std::string corpus;
        std::string fixtures;
    };
    std::expected<EvalFiles, std::string> evalFiles(const nlohmann::json::object_t& args, std::string_view tool) const;
    // A seed tool's "output_path", confined and free unless the call asks to
    // replace what is there; nothing when the call names none.
    std::expected<std::optional<std::string>, std::string> seedOutput(const nlohmann::json::object_t& args, std::string_view tool) const;

    Services m_services;
};

} // namespace kiv::memorylab
