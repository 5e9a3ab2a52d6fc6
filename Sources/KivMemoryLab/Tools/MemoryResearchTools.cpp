/*
 * Answers calls to the memory evaluation and research tools by turning a tool name and JSON
 * arguments into a text reply. execute picks a handler, which reads its arguments, puts file paths
 * through confined, and then works with a retriever, a seeder, the research loop or the live
 * retriever configuration. A handler replies with printed JSON on success and with a sentence led
 * by the tool's name on refusal. The tools build on each other's files: a corpus and a fixture set
 * must exist before a sandbox run or a research session, and promotion reads a receipt the
 * research loop wrote.
 */
#include "KivMemoryLab/Tools/MemoryResearchTools.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/OutputFile.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivMemoryLab/HNSWSandboxedRetriever.h"
#include "KivMemoryLab/LenientNumbers.h"
#include "KivMemoryLab/LiveRetrievers.h"
#include "KivMemoryLab/MemoryEvalRunner.h"
#include "KivMemoryLab/ResearchLoop.h"
#include "KivMemoryLab/SandboxedRetriever.h"
#include "KivMemoryLab/Seeders.h"
#include "KivReranker/OllamaListwiseReranker.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <unistd.h>

namespace kiv::memorylab {

namespace {

namespace fs = std::filesystem;
using Args = nlohmann::json::object_t;

// The defaults here are also spelled out in the parameter descriptions inside definitions(), as
// plain prose. Changing a number here leaves that prose as it was, so both have to be edited
// together.
constexpr std::int64_t kDefaultTopK = 10;
// A question asks for at most this many memories.
constexpr std::int64_t kMaxTopK = 1'000;
constexpr std::int64_t kDefaultFixtureCount = 200;
// Only the fixture count is held to this ceiling: execSeed clamps a request for 9000 down to 5000
// and a request for 0 up to 1.
constexpr std::int64_t kMaxFixtureCount = 5'000;
constexpr std::int64_t kDefaultCorpusCount = 50;
// Shared by the 'radazur' retrievers of the baseline and by the sandbox's 'hnsw' substrate, so
// that leaving efSearch out gives the same search width on both sides of a comparison.
constexpr int kDefaultEfSearch = 64;
constexpr std::int64_t kDefaultCandidateCount = 30;
// Used when the services carry no localModelInUse callback and the call names no proposer. It
// still goes through the check against the installed models.
constexpr std::string_view kDefaultProposer = "llama3.1:8b";
// Last in the chain for the listwise reranker: the call's reranker_model wins, then the model the
// retrievalModel callback reports, then this one.
constexpr std::string_view kFallbackRerankModel = "gemma4:26b";
// Bounds both the file read and the JSON parse in execPromote. The refusal there says "1 MiB" in
// words, so that text has to follow a change here.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// ---- Arguments, as the tools read them ----

const nlohmann::json* member(const Args& args, std::string_view key)
{
    // The pointer refers into args and lives no longer than they do. A key that is present with a
    // JSON null gives a non-null pointer to a null value, which the typed readers below treat like
    // a missing key because they test the type.
    auto found = args.find(std::string(key));
    return found == args.end() ? nullptr : &found->second;
}

std::optional<std::string> text(const Args& args, std::string_view key)
{
    const auto* value = member(args, key);
    // A value of the wrong type counts as not given, without an error, so a number passed as
    // "label" yields the default label.
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> nonEmptyText(const Args& args, std::string_view key)
{
    // For arguments where "" means nothing was given, such as paths: an empty string reads as
    // absent and leads to the caller's "required" refusal or default.
    auto value = text(args, key);
    return value && !value->empty() ? value : std::nullopt;
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json* value)
{
    // Strings and booleans are not numbers here: "10" in quotes gives nothing, and the caller
    // falls back to its default instead of guessing.
    if (!value || !value->is_number())
        return std::nullopt;
    // Models often write whole numbers as floats, so 7.0 is accepted while 7.5 is not. The finite
    // test is needed beside the truncation test because infinity equals its own truncation and
    // would otherwise pass as whole.
    if (value->is_number_float()) {
        double number = value->get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number)
            return std::nullopt;
    }
    return lenientInteger(value);
}

std::optional<std::int64_t> wholeNumber(const Args& args, std::string_view key)
{
    // A missing key arrives at the overload above as a null pointer, which it turns into an empty
    // result.
    return wholeNumber(member(args, key));
}

std::optional<double> number(const nlohmann::json* value)
{
    // Accepts integers as well as floats, so a weight written as 1 reads as 1.0. Fractions are
    // kept, unlike in wholeNumber.
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::int64_t topKOf(const Args& args)
{
    // The default is applied before the clamp, so the result lies in 1 to 1000 whatever the call
    // holds: a missing or fractional top_k gives 10, 0 gives 1 and 5000 gives 1000. The clamp
    // repeats the range that topKRange declares, so it also holds for a caller that did not check
    // the schema.
    return std::clamp<std::int64_t>(wholeNumber(args, "top_k").value_or(kDefaultTopK), 1, kMaxTopK);
}

SamplingStrategy samplingOf(const Args& args)
{
    // A name that samplingStrategyFrom does not know ends up as newest, just like a missing one.
    // No error is raised, so the reply alone does not show that the name was ignored.
    auto named = text(args, "sampling");
    return named ? samplingStrategyFrom(*named).value_or(SamplingStrategy::newest) : SamplingStrategy::newest;
}

// ---- Results ----

std::string written(const nlohmann::json& object)
{
    // A dump that fails becomes an empty object, so the caller still receives valid JSON.
    // encodeReport handles the same failure with an error object instead.
    auto dumped = json::checkedDump(object, json::Layout::pretty);
    return dumped ? *dumped : "{}";
}

nlohmann::json knobsObject(const memory::MemoryRetrieverKnobs& knobs)
{
    // The replies for reading, promoting and resetting the live configuration all pass through
    // here, so they show knobs under the same keys.
    return toJson(knobs);
}

// ---- Definitions ----

struct Parameter {
    // These views do not own their text. They point at string literals in definitions(), and
    // tool() copies them into the JSON it builds.
    std::string_view name;
    std::string_view type;
    std::string_view description;
    // What the description names beside the type ("enum", "properties", a
    // bound), declared so a call is held to it before the tool runs.
    nlohmann::json declared = nlohmann::json::object();
};

nlohmann::json topKRange()
{
    // Goes into the schema, while topKOf enforces the same bounds when the tool runs. Both take
    // the upper one from kMaxTopK, but the lower bound of 1 is written in each.
    return { { "minimum", 1 }, { "maximum", kMaxTopK } };
}

nlohmann::json listed(std::initializer_list<std::string_view> values)
{
    // Built as an explicit array because a braced list of JSON values can turn into an object when
    // its items look like name and value pairs.
    auto list = nlohmann::json::array();
    for (auto value : values)
        list.push_back(std::string(value));
    return { { "enum", std::move(list) } };
}

const nlohmann::json& samplingList()
{
    // Built once on first use and shared by both seeding tools. The spellings come from nameOf,
    // but the strategies are listed by hand in the loop, so a new strategy is not offered until it
    // is added there.
    static const nlohmann::json list = [] {
        std::vector<std::string> names;
        for (auto strategy : { SamplingStrategy::newest, SamplingStrategy::oldest, SamplingStrategy::random })
            names.emplace_back(nameOf(strategy));
        return nlohmann::json { { "enum", names } };
    }();
    return list;
}

// The sandbox's knobs as the tool reads them; any other key is refused, as
// a knob misspelt would otherwise score the defaults under its name.
nlohmann::json sandboxKnobs()
{
    // Inside this function the name hides the argument reader number() above: here it makes a
    // schema entry for a numeric knob and reads nothing.
    const auto number = [](std::string_view description) {
        return nlohmann::json { { "type", "number" }, { "description", std::string(description) } };
    };
    // The keys have to match the ones execSandbox looks up. With additional properties refused, a
    // knob that is read there but not listed here could not be passed by a call that is held to
    // the schema.
    nlohmann::json properties {
        { "rrfK", number("Reciprocal-rank-fusion constant k.") },
        { "vectorWeight", number("Weight of the vector ranking in the fusion.") },
        { "keywordWeight", number("Weight of the keyword ranking in the fusion.") },
        { "fetchMultiplier", { { "type", "integer" }, { "minimum", 1 }, { "description", "Candidates fetched per result asked for." } } },
        { "efSearch", { { "type", "integer" }, { "minimum", 1 }, { "maximum", 10'000 }, { "description", "HNSW efSearch; only with substrate='hnsw'." } } },
        { "fusion", { { "type", "string" }, { "enum", { "rrf", "convex" } }, { "description", "How the HNSW substrate fuses its rankings; only with substrate='hnsw'." } } },
    };
    return { { "properties", std::move(properties) }, { "additionalProperties", false } };
}

nlohmann::json tool(std::string_view name, std::string_view description, std::initializer_list<Parameter> parameters,
    std::initializer_list<std::string_view> required)
{
    // Starting from an explicit object matters for a tool without parameters: a default JSON value
    // would print as null, whereas the schema needs an empty object under "properties".
    auto properties = nlohmann::json::object();
    for (const auto& parameter : parameters) {
        auto& property = properties[std::string(parameter.name)];
        // The declared extras are copied in before the type and description are set. In the
        // opposite order this assignment would replace the whole entry and lose both. A parameter
        // without extras starts from the empty object that is the field's default.
        property = parameter.declared;
        property["type"] = std::string(parameter.type);
        property["description"] = std::string(parameter.description);
    }
    // A tool that takes an output path gets the replace switch added here, so its entry in
    // definitions() does not list it. seedOutput reads that switch through base::replaceRequested,
    // which ties the two together by the name "output_path".
    if (properties.contains("output_path"))
        properties[std::string(base::replaceArgumentName)] = { { "type", "boolean" }, { "description", std::string(base::replaceArgumentDescription) } };
    // Also an explicit array, so a tool with nothing required prints an empty list and not null.
    auto requiredNames = nlohmann::json::array();
    for (auto each : required)
        requiredNames.push_back(std::string(each));
    return { { "name", std::string(name) }, { "description", std::string(description) },
        { "parameters", { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(requiredNames) } } } };
}

const std::vector<nlohmann::json>& definitions()
{
    // Built once and kept for the life of the process. toolNames() and definition() both read from
    // this list, but execute() has its own chain of names: a new tool needs an entry here and a
    // branch there. The numeric limits for ef_search and candidate_count are repeated as clamps in
    // execBaseline, and the one for the efSearch knob in execSandbox.
    static const std::vector<nlohmann::json> made {
        tool("memory_eval_list",
            "List the evaluation corpora (query + expected-id sets) and fixture sets (texts + pre-computed embeddings) available for "
            "memory-retrieval research. Returned paths are absolute and feed memory_eval_baseline / memory_eval_sandbox.",
            {}, {}),
        tool("memory_eval_baseline",
            "Run the production memory retriever (DefaultMemoryRetriever over MemoryIndex.shared.search) against an evaluation corpus and "
            "return a MemoryEvalReport with recall@1, recall@5, MRR and latency. This is the bar a research variant has to beat. Cheap; "
            "safe; touches no live data beyond reading the live index.",
            {
                { "corpus_path", "string", "Absolute path to a MemoryEvalCorpus JSON (see memory_eval_list)." },
                { "top_k", "integer", "Top-K to fetch per query. Defaults to 10.", topKRange() },
                { "label", "string", "Optional label to tag the report (e.g. 'baseline-2026-04-28')." },
                { "retriever", "string",
                    "Which production retriever to score: 'default' (pre-Radazur, MemoryIndex.search → linear cosine + BM25 → RRF), "
                    "'radazur' (HNSW + RaBitQ + Float32 rerank), or 'radazur-reranked' (adds Phase 5 listwise reranker on top of radazur).",
                    listed({ "default", "radazur", "radazur-reranked" }) },
                { "ef_search", "integer", "HNSW efSearch parameter (only when retriever starts with 'radazur'). Default 64.",
                    { { "minimum", 1 }, { "maximum", 10'000 } } },
                { "candidate_count", "integer", "Reranker candidate count (only when retriever='radazur-reranked'). Default 30.",
                    { { "minimum", 1 }, { "maximum", 1'000 } } },
                { "reranker", "string",
                    "Which reranker 'radazur-reranked' uses: 'qwen3' (default, the llama-server reranker model) or 'llm-prompt' (a "
                    "listwise prompt to a local Ollama model).",
                    listed({ "qwen3", "llm-prompt" }) },
                { "reranker_model", "string",
                    "Local Ollama model the listwise reranker calls (only with reranker='llm-prompt'). Defaults to the installed "
                    "retrieval model, else 'gemma4:26b'." },
            },
            { "corpus_path" }),
        tool("memory_eval_sandbox",
            "Run the sandboxed retriever against a corpus and a fixture set, with optional knob overrides, and return a MemoryEvalReport. "
            "Touches no live data — the fixture set is the entire universe the retriever sees. Use this to score variants safely.",
            {
                { "corpus_path", "string", "Absolute path to a MemoryEvalCorpus JSON." },
                { "fixtures_path", "string", "Absolute path to a SandboxFixtureSet JSON." },
                { "knobs", "object",
                    "Optional knob overrides. Recognized keys: rrfK (Double), vectorWeight (Double), keywordWeight (Double), "
                    "fetchMultiplier (Int), efSearch (Int — only with substrate='hnsw'). Omitted keys keep their defaults. See "
                    "RESEARCH_SURFACE.md for ranges and meaning.",
                    sandboxKnobs() },
                { "substrate", "string",
                    "'rrf' (default) = pre-Radazur linear cosine + BM25 → RRF. 'hnsw' = Radazur substrate (HNSW + RaBitQ + Float32 rerank → "
                    "RRF). Use 'hnsw' to A/B the new substrate against the RRF baseline on the same corpus + fixtures.",
                    listed({ "rrf", "hnsw" }) },
                { "top_k", "integer", "Top-K to fetch per query. Defaults to 10.", topKRange() },
                { "label", "string", "Optional label to tag the report (e.g. 'variant-rrfK-30')." },
            },
            { "corpus_path", "fixtures_path" }),
        tool("memory_eval_seed_fixtures",
            "Snapshot N live facts from MemoryIndex.shared, with their stored embeddings, into a SandboxFixtureSet JSON. Required before "
            "memory_eval_sandbox / memory_research_start can run — fixtures are the universe the sandbox sees. Touches the live index "
            "read-only.",
            {
                { "count", "integer", "How many recent facts to snapshot. Defaults to 200." },
                { "name", "string", "Logical fixture set name. Defaults to 'live-snapshot'." },
                { "version", "string", "Version tag for the fixture set. Defaults to 'v1'." },
                { "output_path", "string", "Optional absolute path where no file is yet, unless overwrite is true. Defaults to <fixturesDir>/<name>-<isoStamp>.json." },
                { "sampling", "string",
                    "'newest' (default) keeps the fixture set aligned with newest-sampled corpora; 'oldest' or 'random' available for "
                    "symmetry with memory_eval_seed_corpus.",
                    samplingList() },
            },
            {}),
        tool("memory_eval_seed_corpus",
            "Synthesize a MemoryEvalCorpus from live facts: sample N facts, ask the local Ollama model to paraphrase each as a retrieval "
            "question, and write a JSON corpus where expected_fact_ids = [the fact's own id]. Bootstraps the evaluation surface so no "
            "corpus has to be written by hand before memory_research_start. Local-only.",
            {
                { "count", "integer", "How many facts to sample (and questions to generate). Defaults to 50." },
                { "name", "string", "Logical corpus name. Defaults to 'self-eval'." },
                { "version", "string", "Version tag. Defaults to 'v1'." },
                { "output_path", "string", "Optional absolute path where no file is yet, unless overwrite is true. Defaults to <corporaDir>/<name>-<isoStamp>.json." },
                { "proposer_model", "string", "Local Ollama model used to paraphrase. Defaults to the local model the chats run now." },
                { "sampling", "string",
                    "'newest' (default) tests recent recall; 'oldest' for historical coverage; 'random' for diverse coverage. The "
                    "pre-Radazur default was effectively 'oldest' which produced 0% recall against the recency-weighted retriever.",
                    samplingList() },
            },
            {}),
        tool("memory_research_start",
            "Start the autonomous memory-retrieval research loop against a (corpus, fixtures) pair. The loop runs at .background priority "
            "on a detached Task: each iteration asks a local Ollama model for a knob mutation, scores it against the sandbox, and updates "
            "the best-so-far. A winning variant writes a forge_publish receipt — the loop NEVER auto-installs into live retrieval. "
            "Local-only; no paid API calls.",
            {
                { "corpus_path", "string", "Absolute path to a MemoryEvalCorpus JSON." },
                { "fixtures_path", "string", "Absolute path to a SandboxFixtureSet JSON (see memory_eval_seed_fixtures)." },
                { "top_k", "integer", "Top-K to fetch per query. Defaults to 10." },
                { "max_iterations", "integer", "Hard cap on iterations per session. Defaults to 100." },
                { "sleep_seconds_between", "number", "Seconds to sleep between iterations so the rest of the system isn't starved. Defaults to 2.0." },
                { "proposer_model", "string", "Local Ollama model name to use as the knob proposer. Defaults to the local model the chats run now." },
                { "stale_iteration_cutoff", "integer", "Stop after this many consecutive iterations without improvement. Defaults to 50." },
            },
            { "corpus_path", "fixtures_path" }),
        tool("memory_research_status",
            "Snapshot of the current research session: phase (idle|running|paused|stopped|finished), iteration count, baseline metrics, "
            "best-so-far metrics, recent history, and any promotion-receipt path. Safe to poll.",
            {}, {}),
        tool("memory_research_stop", "Cancel the running research loop. Returns the final session summary. Safe to call when idle.", {}, {}),
        tool("memory_retriever_get_config",
            "Read the live retriever knobs (rrfK, vectorWeight, keywordWeight, fetchMultiplier) that MemoryIndex.hybridSearch uses right "
            "now. Includes provenance — which manifest the current config was promoted from, if any. Defaults match the values "
            "hybridSearch was hard-coded to before this surface existed.",
            {}, {}),
        tool("memory_retriever_promote",
            "Apply a winning research-loop receipt to live retrieval: reads manifest.json at the given path, which must have kind "
            "'memory-retriever-knobs', validates that winner.knobs are in range, and writes them into MemoryRetrieverConfig, in memory and "
            "persisted. The next hybridSearch call uses the new knobs. Reversible via memory_retriever_reset_config.",
            { { "manifest_path", "string",
                "Absolute path to a forge_publish manifest.json under ~/Library/Application "
                "Support/Kiv/published-modules/memory-retriever/<stamp>/manifest.json." } },
            { "manifest_path" }),
        tool("memory_retriever_reset_config",
            "Roll the live retriever knobs back to defaults (rrfK=60, vectorWeight=1.0, keywordWeight=1.0, fetchMultiplier=3) and clear "
            "provenance. Use this if a promoted variant turns out to regress in real use.",
            {}, {}),
    };
    return made;
}

// ---- Files ----

std::vector<std::string> jsonFilesIn(const std::string& folder)
{
    std::vector<std::string> paths;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the files found so far, possibly none, are returned. Only this folder is read, not the ones
    // below it.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        // The comparison is exact, so "a.JSON" is left out. The entry's kind is not looked at, so
        // a folder named "x.json" would be listed too.
        if (entry->path().extension() == ".json")
            paths.push_back(entry->path().string());
    }
    // Directory iteration has no defined order. Sorting gives the same listing for the same files
    // on each call.
    std::ranges::sort(paths);
    return paths;
}

std::optional<std::string> realPath(const fs::path& path)
{
    std::error_code error;
    // canonical resolves links and needs the whole path to exist, which is why confined first
    // splits off the part that does not. The error_code overload turns a failure into an empty
    // result instead of an exception.
    auto resolved = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved.string();
}

// Why the llama-server reranker cannot answer here, when it cannot: the
// retrieval then keeps the fused order, and the report says so.
std::optional<std::string> llamaServerProblem(const reranker::LlamaServerReranker::Options& options)
{
    // Tests for execute permission as well as existence, so a file that is present but not
    // executable is reported in the same words.
    if (::access(options.llamaServerPath.c_str(), X_OK) != 0)
        return "llama-server is not installed at " + options.llamaServerPath + "; the candidates were scored in the index's fused order.";
    // An empty model path skips this test, since there is no file to look for.
    if (!options.modelPath.empty() && !fs::exists(options.modelPath))
        return "the reranker model " + options.modelPath + " is missing; the candidates were scored in the index's fused order.";
    return std::nullopt;
}

bool isInside(const std::string& path, const std::string& root)
{
    // The character after the root must be a slash, or "/data/eval-old/x" would pass as lying
    // inside "/data/eval" on its prefix alone. The root itself is not inside itself, because the
    // path has to be longer. Both arguments are expected with links resolved and the root without
    // a trailing slash.
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

} // namespace

// The services hold what the handlers act on, among them the memory, the layout, the loop and the
// retriever configuration. Several are optional callbacks or pointers, and the handlers test those
// before use.
MemoryResearchTools::MemoryResearchTools(Services services)
    : m_services(std::move(services))
{
}

const std::vector<std::string>& MemoryResearchTools::toolNames()
{
    // Taken from the definitions, in their order, so the names offered and the schemas offered
    // cannot drift apart.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> listed;
        for (const auto& made : definitions())
            listed.push_back(made["name"].get<std::string>());
        return listed;
    }();
    return names;
}

std::optional<nlohmann::json> MemoryResearchTools::definition(std::string_view name)
{
    // Returns a copy of the matching schema, or nothing for an unknown name. A linear scan is
    // enough for a list this short.
    for (const auto& made : definitions()) {
        if (made["name"] == name)
            return made;
    }
    return std::nullopt;
}

std::string MemoryResearchTools::encodeReport(const MemoryEvalReport& report)
{
    // Used when the report needs no addition. execBaseline goes through toJson and written instead
    // when it has a reranker problem to attach.
    auto dumped = json::checkedDump(toJson(report), json::Layout::pretty);
    return dumped ? *dumped : R"({"error": "failed to encode MemoryEvalReport"})";
}

std::string MemoryResearchTools::execute(std::string_view toolName, const Args& args) const
{
    // Each comparison is exact and case-sensitive, and the strings have to equal the names in
    // definitions(). The handlers called without args ignore whatever the call passed.
    if (toolName == "memory_eval_list")
        return execList();
    if (toolName == "memory_eval_baseline")
        return execBaseline(args);
    if (toolName == "memory_eval_sandbox")
        return execSandbox(args);
    if (toolName == "memory_eval_seed_fixtures")
        return execSeed(args);
    if (toolName == "memory_eval_seed_corpus")
        return execSeedCorpus(args);
    if (toolName == "memory_research_start")
        return execStart(args);
    if (toolName == "memory_research_status")
        return execStatus();
    if (toolName == "memory_research_stop")
        return execStop();
    if (toolName == "memory_retriever_get_config")
        return execGetConfig();
    if (toolName == "memory_retriever_promote")
        return execPromote(args);
    if (toolName == "memory_retriever_reset_config")
        return execResetConfig();
    // Reached when no branch matched. The reply carries the unknown name, so a misspelling is
    // visible to the caller.
    return std::string(kUnknownTool) + std::string(toolName);
}

std::expected<MemoryResearchTools::EvalFiles, std::string> MemoryResearchTools::evalFiles(const Args& args, std::string_view tool) const
{
    // Both arguments are checked for presence before either path is resolved, so a missing one is
    // reported by its own name. The tool prefix is already part of the error, which lets callers
    // return it unchanged.
    auto corpusPath = nonEmptyText(args, "corpus_path");
    if (!corpusPath)
        return std::unexpected(std::string(tool) + "corpus_path required.");
    auto fixturesPath = nonEmptyText(args, "fixtures_path");
    if (!fixturesPath)
        return std::unexpected(std::string(tool) + "fixtures_path required.");
    auto corpusFile = confined(*corpusPath, false);
    auto fixturesFile = confined(*fixturesPath, false);
    // One refusal covers both files and does not say which of them lay outside.
    if (!corpusFile || !fixturesFile)
        return std::unexpected(std::string(tool) + "path must be inside " + m_services.layout.evalRoot());
    // The resolved paths are handed on, not the ones the call wrote, so what gets opened is the
    // location that was checked.
    return EvalFiles { std::move(*corpusFile), std::move(*fixturesFile) };
}

std::expected<std::optional<std::string>, std::string> MemoryResearchTools::seedOutput(const Args& args, std::string_view tool) const
{
    // The result has three outcomes: an error refuses the call, an empty optional means that no
    // path was given and the seeder chooses its own, and a filled one is the resolved destination.
    // Callers must test the outer layer before reading the inner one.
    auto output = nonEmptyText(args, "output_path");
    if (!output)
        return std::nullopt;
    // Passing true limits the destination to the evaluation root. The receipts directory is
    // accepted for reading only, so a seeder cannot be pointed at it by name when it lies outside
    // that root.
    auto inside = confined(*output, true);
    if (!inside)
        return std::unexpected(std::string(tool) + "path must be inside " + m_services.layout.evalRoot());
    // Refuses before any seeding starts when the destination is taken and replacement was not
    // asked for, so no work is spent on a result that could not be stored.
    if (auto free = base::refuseTaken("output_path", *inside, base::replaceRequested(args)); !free)
        return std::unexpected(std::string(tool) + free.error().message);
    return inside;
}

std::optional<std::string> MemoryResearchTools::confined(const std::string& path, bool forOutput) const
{
    const auto& layout = m_services.layout;
    // The root exists before anything is placed in it.
    (void)base::createDirectories(layout.evalRoot(), 0700);
    // A relative path is refused because it would depend on the process's working directory.
    fs::path requested(path);
    if (!requested.is_absolute())
        return std::nullopt;
    // Folds "." and ".." as text before anything is looked up. Otherwise a ".." in the part that
    // does not exist yet would survive into the joined path and slip past the prefix comparison.
    requested = requested.lexically_normal();
    // The deepest part that exists, with its links resolved, and the rest as written.
    fs::path existing = requested;
    // Collects the names peeled off the end. For "/r/eval/new/a.json" where only "/r/eval" exists,
    // it becomes "a.json" and then "new/a.json", while existing shrinks to "/r/eval".
    fs::path rest;
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is missing counts as
    // existing. The loop stops there, canonical then fails, and the path is refused; with plain
    // status the link would be peeled off and taken for a new file name.
    while (!fs::exists(fs::symlink_status(existing, error)) && existing.has_relative_path()) {
        // The empty case is handled apart because joining a path with an empty one appends a
        // slash, which would turn "a.json" into "a.json/".
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
    auto resolved = realPath(existing);
    if (!resolved)
        return std::nullopt;
    // Puts the untouched tail back behind the resolved head, with the same care for an empty tail
    // when the whole path exists.
    auto full = (rest.empty() ? fs::path(*resolved) : fs::path(*resolved) / rest).string();
    // Paths to be read may also lie in the receipts directory, which is where execPromote finds
    // its manifests.
    std::vector<std::string> roots { layout.evalRoot() };
    if (!forOutput)
        roots.push_back(layout.receiptsDirectory());
    for (const auto& root : roots) {
        // The root is resolved as well, because the requested path now has its links followed: if
        // the root is reached through a link, comparing with its unresolved spelling would refuse
        // valid paths. A root that does not exist is skipped.
        auto resolvedRoot = realPath(root);
        if (resolvedRoot && isInside(full, *resolvedRoot))
            return full;
    }
    return std::nullopt;
}

std::string MemoryResearchTools::execList() const
{
    const auto& layout = m_services.layout;
    (void)base::createDirectories(layout.corporaDirectory(), 0700);
    (void)base::createDirectories(layout.fixturesDirectory(), 0700);
    // Both folders are created just above, so the directories named in the reply can be written to
    // straight away, and a first call normally returns two empty lists.
    return written({ { "corporaDir", layout.corporaDirectory() }, { "fixturesDir", layout.fixturesDirectory() },
        { "corpora", jsonFilesIn(layout.corporaDirectory()) }, { "fixtures", jsonFilesIn(layout.fixturesDirectory()) } });
}

std::string MemoryResearchTools::execBaseline(const Args& args) const
{
    constexpr std::string_view tool = "memory_eval_baseline: ";
    auto corpusPath = nonEmptyText(args, "corpus_path");
    if (!corpusPath)
        return std::string(tool) + "corpus_path required.";
    // The resolved path is the one that is loaded, while the error below quotes the path as the
    // call wrote it, which the caller can recognise.
    auto readable = confined(*corpusPath, false);
    if (!readable)
        return std::string(tool) + "path must be inside " + m_services.layout.evalRoot();
    auto corpus = MemoryEvalCorpus::load(*readable, m_services.quitting);
    if (!corpus)
        return std::string(tool) + "failed to load corpus '" + *corpusPath + "': " + corpus.error().message;

    // A name other than the two 'radazur' ones, a misspelt one included, runs the default
    // retriever through the last branch below.
    const auto retrieverName = text(args, "retriever").value_or("default");
    std::optional<std::string> rerankerProblem;
    // Clamping in 64 bits before the cast keeps a huge argument from wrapping: 5000000000 becomes
    // 10000, which fits an int.
    const int efSearch = static_cast<int>(std::clamp<std::int64_t>(wholeNumber(args, "ef_search").value_or(kDefaultEfSearch), 1, 10'000));
    std::unique_ptr<MemoryRetriever> retriever;
    // The graph is an optional service, and both 'radazur' branches dereference it. This test has
    // to stay ahead of them.
    if ((retrieverName == "radazur" || retrieverName == "radazur-reranked") && !m_services.graph)
        return std::string(tool) + "the graph search path of the memory is not part of this program.";
    if (retrieverName == "radazur") {
        retriever = std::make_unique<RadazurMemoryRetriever>(*m_services.graph, efSearch);
    } else if (retrieverName == "radazur-reranked") {
        const auto candidates = std::clamp<std::int64_t>(wholeNumber(args, "candidate_count").value_or(kDefaultCandidateCount), 1, 1'000);
        std::shared_ptr<reranker::RerankerProvider> reranker;
        // Anything other than "llm-prompt" selects the llama-server reranker, which is also the
        // default.
        if (text(args, "reranker").value_or("qwen3") == "llm-prompt") {
            // The callback may be unset or may report no model. Both cases leave this empty and
            // let the fallback name apply.
            auto resolved = m_services.retrievalModel ? m_services.retrievalModel() : std::nullopt;
            auto model = text(args, "reranker_model").value_or(resolved.value_or(std::string(kFallbackRerankModel)));
            // Temperature zero keeps the model's ordering as repeatable as it can be, which
            // matters when reports are compared. The time limit is 8 seconds.
            reranker = std::make_shared<reranker::OllamaListwiseReranker>(reranker::OllamaListwiseReranker::Options {
                .ollamaBaseURL = m_services.ollamaBaseURL, .model = model, .temperature = 0.0, .numCtx = 8192, .perCandidateChars = 400,
                .totalTimeout = std::chrono::milliseconds(8'000) });
        } else {
            auto options = m_services.llamaServerOptions ? m_services.llamaServerOptions() : reranker::LlamaServerReranker::Options {};
            // Has to run before the options are moved into the reranker on the next line, since it
            // reads their paths. A problem does not stop the evaluation: it is kept and added to
            // the report at the end.
            rerankerProblem = llamaServerProblem(options);
            reranker = std::make_shared<reranker::LlamaServerReranker>(std::move(options));
        }
        retriever = std::make_unique<RadazurRerankedMemoryRetriever>(*m_services.graph, efSearch, candidates, std::move(reranker));
    } else {
        retriever = std::make_unique<DefaultMemoryRetriever>(m_services.memory.index);
    }
    // The label falls back to "baseline", so an untagged report can still be told from a sandbox
    // one.
    auto report = MemoryEvalRunner { topKOf(args), text(args, "label").value_or("baseline") }.run(*corpus, *retriever, m_services.quitting);
    // An empty report means the run was stopped because the program is quitting. No partial
    // figures are returned.
    if (!report)
        return std::string(tool) + std::string(kStoppedByQuit);
    if (!rerankerProblem)
        return encodeReport(*report);
    // The extra key appears only when there is a problem to tell, so a caller can test for its
    // presence. The scores beside it then describe the order without reranking.
    auto object = toJson(*report);
    object["rerankerError"] = *rerankerProblem;
    return written(object);
}

std::string MemoryResearchTools::execSandbox(const Args& args) const
{
    constexpr std::string_view tool = "memory_eval_sandbox: ";
    auto files = evalFiles(args, tool);
    if (!files)
        return files.error();
    const auto& corpusFile = files->corpus;
    const auto& fixturesFile = files->fixtures;
    auto corpus = MemoryEvalCorpus::load(corpusFile, m_services.quitting);
    if (!corpus)
        return std::string(tool) + "failed to load corpus: " + corpus.error().message;
    auto fixtures = SandboxFixtureSet::load(fixturesFile, m_services.quitting);
    if (!fixtures)
        return std::string(tool) + "failed to load fixtures: " + fixtures.error().message;

    // Static so that the reference below has a lasting object to bind to when the call passes no
    // knobs or something that is not an object. The given knobs are then read in place, without a
    // copy.
    static const nlohmann::json noKnobs = nlohmann::json::object();
    const auto* given = member(args, "knobs");
    const auto& knobs = given && given->is_object() ? *given : noKnobs;
    const auto defaults = SandboxKnobs::defaults();
    // Each knob falls back on its own: { "rrfK": 30 } changes that one and leaves the other three
    // at the sandbox defaults. A value of the wrong type, such as "30" in quotes, also counts as
    // omitted. The order of these initializers has to follow the fields of SandboxKnobs.
    SandboxKnobs shared { number(json::find(knobs, "rrfK")).value_or(defaults.rrfK),
        number(json::find(knobs, "vectorWeight")).value_or(defaults.vectorWeight),
        number(json::find(knobs, "keywordWeight")).value_or(defaults.keywordWeight),
        wholeNumber(json::find(knobs, "fetchMultiplier")).value_or(defaults.fetchMultiplier) };
    // Fixtures carry stored vectors, but queries do not, so they are embedded by the live index's
    // embedder. The lambda holds a reference to that index, which is sufficient because the
    // retriever is gone when this function returns.
    QueryEmbedder embed = [&index = m_services.memory.index](std::string_view query) { return index.embedQuery(query); };
    std::unique_ptr<MemoryRetriever> retriever;
    // efSearch and fusion are read only in this branch. With the default substrate they have no
    // effect, even if the call sets them.
    if (text(args, "substrate").value_or("rrf") == "hnsw") {
        const auto* fusion = json::findString(knobs, "fusion");
        HNSWSandboxedRetriever::Knobs graphKnobs { shared.rrfK, shared.vectorWeight, shared.keywordWeight, shared.fetchMultiplier,
            static_cast<int>(std::clamp<std::int64_t>(wholeNumber(json::find(knobs, "efSearch")).value_or(kDefaultEfSearch), 1, 10'000)),
            fusion && *fusion == "convex" ? HNSWSandboxedRetriever::FusionMode::convex : HNSWSandboxedRetriever::FusionMode::rrf };
        // The fixtures are moved, not copied, into whichever retriever is built. The set loaded
        // above is not to be read after this.
        retriever = std::make_unique<HNSWSandboxedRetriever>(std::move(fixtures->fixtures), graphKnobs, std::move(embed));
    } else {
        retriever = std::make_unique<SandboxedRetriever>(std::move(fixtures->fixtures), shared, std::move(embed));
    }
    auto report = MemoryEvalRunner { topKOf(args), text(args, "label").value_or("sandbox") }.run(*corpus, *retriever, m_services.quitting);
    if (!report)
        return std::string(tool) + std::string(kStoppedByQuit);
    return encodeReport(*report);
}

std::string MemoryResearchTools::execSeed(const Args& args) const
{
    constexpr std::string_view tool = "memory_eval_seed_fixtures: ";
    FixtureSeeder::Options options {
        .count = std::clamp<std::int64_t>(wholeNumber(args, "count").value_or(kDefaultFixtureCount), 1, kMaxFixtureCount),
        .output = std::nullopt,
        .name = text(args, "name").value_or("live-snapshot"),
        .version = text(args, "version").value_or("v1"),
        .samplingStrategy = samplingOf(args),
    };
    // output stays in scope in the else branch, which is how the refusal, already prefixed with
    // the tool's name, can be returned there. On success the inner optional is moved over and may
    // be empty.
    if (auto output = seedOutput(args, tool))
        options.output = std::move(*output);
    else
        return output.error();
    auto seeded = FixtureSeeder::seed(m_services.memory, m_services.layout, options);
    if (!seeded)
        return std::string(tool) + seeded.error().message;
    // Comparing withEmbeddings with fixtureCount shows how many of the sampled memories came with
    // a stored vector. Name and version are echoed so that the caller sees the defaults that were
    // applied.
    return written({ { "outputPath", seeded->outputPath }, { "fixtureCount", seeded->fixtureCount }, { "withEmbeddings", seeded->withEmbeddings },
        { "name", options.name }, { "version", options.version } });
}

// Ollama's reading of a model name: no tag is ":latest", case aside.
std::string ollamaModelKey(std::string_view name)
{
    // Both sides of a comparison must go through this. "Mistral" becomes "mistral:latest" and so
    // matches an installed "mistral:latest", while "llama3.1:8b" already has a tag and keeps it.
    auto key = text::asciiLowercased(name);
    if (key.find(':') == std::string::npos)
        key += ":latest";
    return key;
}

// The proposer a call names, else the local model in use; refused, with
// what to do, when the server is asked and does not list it. A server that
// cannot be asked is named by the call's own reach for it.
std::expected<std::string, std::string> MemoryResearchTools::proposerModel(const Args& args) const
{
    auto model = nonEmptyText(args, "proposer_model");
    if (!model)
        model = m_services.localModelInUse ? m_services.localModelInUse() : std::string(kDefaultProposer);
    // An unset callback and a server that gave no list both leave this empty, and the name is then
    // passed on unchecked. An empty list is different: the server answered and has no models, so
    // the name is refused.
    auto installed = m_services.installedModels ? m_services.installedModels() : std::nullopt;
    if (!installed)
        return *model;
    // The keys serve only for comparing. The returned name keeps the caller's spelling.
    const auto wanted = ollamaModelKey(*model);
    if (std::ranges::any_of(*installed, [&](const std::string& name) { return ollamaModelKey(name) == wanted; }))
        return *model;
    // Listing what is installed lets the caller choose a valid name for the next call without
    // another lookup.
    const auto listed = installed->empty() ? std::string("it has no models yet") : fmt::format("it has {}", fmt::join(*installed, ", "));
    return std::unexpected("Ollama has no model " + *model + " (" + listed + "). Download it with `ollama pull " + *model
        + "`, or name a model it has in proposer_model.");
}

std::string MemoryResearchTools::execSeedCorpus(const Args& args) const
{
    constexpr std::string_view tool = "memory_eval_seed_corpus: ";
    CorpusSeeder::Options options {
        .count = wholeNumber(args, "count").value_or(kDefaultCorpusCount),
        .name = nonEmptyText(args, "name").value_or("self-eval"),
        .version = nonEmptyText(args, "version").value_or("v1"),
        .output = std::nullopt,
        .proposerModel = {},
        .samplingStrategy = samplingOf(args),
    };
    if (auto output = seedOutput(args, tool))
        options.output = std::move(*output);
    else
        return output.error();
    // The path and the model are both settled before the client is opened and the memories are
    // sampled, so a wrong argument is refused without asking a model anything.
    auto proposer = proposerModel(args);
    if (!proposer)
        return std::string(tool) + proposer.error();
    options.proposerModel = std::move(*proposer);
    auto client = LocalOllamaClient::open({ .baseURL = m_services.ollamaBaseURL });
    if (!client)
        return std::string(tool) + client.error().message;
    // Samples from the memory's feed, unlike the fixture seeder, which is given the whole memory
    // because it also needs the stored vectors.
    auto seeded = CorpusSeeder::seed(m_services.memory.feed, *client, m_services.layout, options);
    if (!seeded)
        return std::string(tool) + seeded.error().message;
    // casesGenerated can be lower than factsSampled, since an answer that cleans up to no usable
    // question makes no case.
    return written({ { "corpusPath", seeded->corpusPath }, { "casesGenerated", seeded->casesGenerated }, { "factsSampled", seeded->factsSampled },
        { "modelUsed", seeded->modelUsed } });
}

std::string MemoryResearchTools::execStart(const Args& args) const
{
    constexpr std::string_view tool = "memory_research_start: ";
    auto files = evalFiles(args, tool);
    if (!files)
        return files.error();
    // Checked before the loop starts, so a model that is not installed is reported in this reply
    // and not later from inside a session.
    auto proposer = proposerModel(args);
    if (!proposer)
        return std::string(tool) + proposer.error();
    const auto& corpusFile = files->corpus;
    const auto& fixturesFile = files->fixtures;
    // The loop receives resolved paths and the clamped topK. The iteration limit, the pause and
    // the stale cutoff go in as the call gave them, or with the defaults 100, 2.0 and 50.
    ResearchConfig config {
        .corpusPath = corpusFile,
        .fixturesPath = fixturesFile,
        .topK = topKOf(args),
        .maxIterations = wholeNumber(args, "max_iterations").value_or(100),
        .sleepSecondsBetween = number(member(args, "sleep_seconds_between")).value_or(2.0),
        .proposerModel = *proposer,
        .staleIterationCutoff = wholeNumber(args, "stale_iteration_cutoff").value_or(50),
    };
    // The reply is what start returns, not the outcome of the research. Progress is read through
    // memory_research_status.
    return written(m_services.loop.start(std::move(config)));
}

std::string MemoryResearchTools::execStatus() const
{
    return written(m_services.loop.currentSummary());
}

std::string MemoryResearchTools::execStop() const
{
    return written(m_services.loop.stop());
}

std::string MemoryResearchTools::execGetConfig() const
{
    auto knobs = m_services.retrieverConfig.current();
    auto provenance = m_services.retrieverConfig.provenance();
    // The knobs form the top level of the reply, and the facts about their origin are added beside
    // them.
    auto object = knobsObject(knobs);
    // Compares values, not origin: a promoted receipt whose knobs equal the defaults still reports
    // true here, together with its manifest.
    object["isDefault"] = knobs == memory::MemoryRetrieverKnobs::defaults();
    // The two origin keys are left out when there is nothing to tell, so their absence means that
    // no promotion is on record.
    if (provenance.manifest)
        object["promotedFromManifest"] = *provenance.manifest;
    if (provenance.at)
        object["promotedAt"] = time::iso8601(*provenance.at);
    return written(object);
}

std::string MemoryResearchTools::execPromote(const Args& args) const
{
    const std::string tool = "memory_retriever_promote: ";
    auto manifestPath = nonEmptyText(args, "manifest_path");
    if (!manifestPath)
        return tool + "manifest_path required.";
    auto readable = confined(*manifestPath, false);
    if (!readable)
        return tool + "path must be inside " + m_services.layout.receiptsDirectory();
    std::error_code error;
    // confined also accepts a path whose last parts do not exist, so a missing manifest has to be
    // caught here. It gets its own message, apart from a file that exists but cannot be read.
    if (!fs::exists(fs::symlink_status(*readable, error)))
        return tool + "manifest not found at " + *manifestPath;
    // Reads through the resolved path and refuses links, folders and files above the limit, so a
    // link put in the manifest's place after the check above is not followed.
    auto bytes = base::readRegularFileNoFollow(*readable, kMaxManifestBytes);
    if (!bytes)
        return tool + "read failed: " + *manifestPath + " is not a regular file of at most 1 MiB.";
    // The depth limit bounds the nesting a manifest may have. Anything other than an object at the
    // top is refused before its members are looked up.
    auto manifest = json::parse(*bytes, { .maxDepth = 16, .maxBytes = kMaxManifestBytes });
    if (!manifest || !manifest->is_object())
        return tool + "manifest is not a JSON object";
    // Only a receipt the research loop wrote is promoted.
    const auto* kind = json::findString(*manifest, "kind");
    if (!kind)
        return tool + "manifest has no kind, expected '" + std::string(ResearchLoop::kReceiptKind) + "'";
    if (*kind != ResearchLoop::kReceiptKind)
        return tool + "manifest kind is '" + *kind + "', expected '" + std::string(ResearchLoop::kReceiptKind) + "'";
    // A missing version and a different one are refused alike, because the meaning of the knobs
    // below is only known for this schema.
    const auto* schemaVersion = json::findString(*manifest, "schemaVersion");
    if (!schemaVersion || *schemaVersion != ResearchLoop::kReceiptSchemaVersion)
        return tool + "manifest schemaVersion is not '" + std::string(ResearchLoop::kReceiptSchemaVersion) + "'";
    const auto* winner = json::find(*manifest, "winner");
    // Tests that winner is an object before searching it, so a manifest with a string or null
    // there ends in the "missing winner.knobs" refusal.
    const auto* knobs = winner && winner->is_object() ? json::find(*winner, "knobs") : nullptr;
    if (!knobs || !knobs->is_object())
        return tool + "manifest missing winner.knobs";
    const auto defaults = memory::MemoryRetrieverKnobs::defaults();
    // Knobs missing from the receipt take the built-in defaults, not the values live at the
    // moment. A receipt holding only rrfK 30 therefore sets the other three back to default, and
    // the outcome does not depend on what was promoted earlier.
    memory::MemoryRetrieverKnobs read { lenientDouble(json::find(*knobs, "rrfK")).value_or(defaults.rrfK),
        lenientDouble(json::find(*knobs, "vectorWeight")).value_or(defaults.vectorWeight),
        lenientDouble(json::find(*knobs, "keywordWeight")).value_or(defaults.keywordWeight),
        lenientInteger(json::find(*knobs, "fetchMultiplier")).value_or(defaults.fetchMultiplier) };
    // The path is recorded as the call wrote it and comes back from memory_retriever_get_config as
    // promotedFromManifest. Knobs that promote refuses come back as its error.
    auto promoted = m_services.retrieverConfig.promote(read, *manifestPath);
    if (!promoted)
        return tool + promoted.error().message;
    // "applied" shows the knobs that promote returned, not the ones read from the file.
    return written({ { "promoted", true }, { "manifestPath", *manifestPath }, { "applied", knobsObject(*promoted) },
        { "note", "Live retriever now uses these knobs. Reversible via memory_retriever_reset_config." } });
}

std::string MemoryResearchTools::execResetConfig() const
{
    // Can fail like a promotion, and the reply then carries the error. On success it shows the
    // knobs now in force.
    auto reset = m_services.retrieverConfig.resetToDefaults();
    if (!reset)
        return "memory_retriever_reset_config: " + reset.error().message;
    return written({ { "reset", true }, { "knobs", knobsObject(*reset) } });
}

} // namespace kiv::memorylab
