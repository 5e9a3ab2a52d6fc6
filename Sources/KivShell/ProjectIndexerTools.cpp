// The five code tools over the project index: their definitions and answers.

#include "KivShell/ProjectIndexer.h"

#include "KivBase/Environment.h"
#include "KivBase/ToolDefinition.h"
#include "KivShell/AsyncProcess.h"
#include "KivShell/GitRun.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace kiv::shell {

namespace {

using base::ToolParameter;

constexpr std::size_t kRunnerOutputCap = 1024 * 1024;

nlohmann::json makeSearchDefinition()
{
    auto flat = base::toolDefinition("code_search",
        "Search for code symbols (functions, classes, structs, enums, interfaces, variables) across the project by name, kind, or language.",
        { { "query", "string", "Symbol name or partial name to search for", true }, { "kind", "string", "Filter by symbol kind" },
            { "language", "string", "Filter by language (swift, python, javascript, typescript, go, rust, etc.)" },
            { "directory", "string", "Project root directory to index", true } });
    flat["parameters"]["properties"]["kind"]["enum"]
        = { "function", "class", "struct", "enum", "protocol", "interface", "variable", "constant", "type", "method" };
    return base::wrappedToolDefinition(std::move(flat));
}

nlohmann::json makeContextDefinition()
{
    return base::wrappedToolDefinition(base::toolDefinition("code_context", "Get a file's imports, exported symbols, reverse dependencies, and related files.",
        { { "file_path", "string", "Absolute path to the file to analyze", true }, { "directory", "string", "Project root directory", true } }));
}

nlohmann::json makeCodeDiffDefinition()
{
    return base::wrappedToolDefinition(base::toolDefinition("code_diff", "Get unified diff output. Shows working copy changes by default, or diff between git refs.",
        { { "directory", "string", "Git repository directory", true }, { "ref1", "string", "First git ref (branch, tag, or commit SHA)" },
            { "ref2", "string", "Second git ref to compare against" }, { "file_path", "string", "Limit diff to a specific file" } }));
}

nlohmann::json makeAnalyzeDefinition()
{
    return base::wrappedToolDefinition(base::toolDefinition("code_analyze",
        "Analyze a file or directory: symbol counts, dependencies, language breakdown, and complexity metrics.",
        { { "directory", "string", "Directory to analyze", true } }));
}

nlohmann::json makeRunTestsDefinition()
{
    return base::wrappedToolDefinition(base::toolDefinition("run_tests",
        "Detect the project's test runner (swift test, npm test, pytest, go test, cargo test) and run tests. Returns pass/fail status and output.",
        { { "directory", "string", "Project root directory containing tests", true } }));
}

// A relative path would follow the program's own working folder.
std::optional<std::string> notADirectory(const std::string& given)
{
    auto path = base::expandingTilde(given);
    std::error_code error;
    if (!path.starts_with('/') || !std::filesystem::is_directory(path, error))
        return "Error: '" + given + "' is not a directory.";
    return std::nullopt;
}

std::string baseName(std::string_view path)
{
    auto name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

struct TestRunner {
    std::string_view marker;
    std::vector<std::string> command;
};

const std::array<TestRunner, 7>& testRunners()
{
    static const std::array<TestRunner, 7> runners { {
        { "Package.swift", { "swift", "test" } },
        { "package.json", { "npm", "test" } },
        { "pytest.ini", { "python3", "-m", "pytest", "-v" } },
        { "setup.py", { "python3", "-m", "pytest", "-v" } },
        { "pyproject.toml", { "python3", "-m", "pytest", "-v" } },
        { "go.mod", { "go", "test", "./..." } },
        { "Cargo.toml", { "cargo", "test" } },
    } };
    return runners;
}

template<typename Key>
std::vector<std::pair<Key, std::size_t>> byCountLargestFirst(const std::map<Key, std::size_t>& counts)
{
    std::vector<std::pair<Key, std::size_t>> ordered(counts.begin(), counts.end());
    std::ranges::stable_sort(ordered, [](const auto& left, const auto& right) { return left.second > right.second; });
    return ordered;
}

} // namespace

const nlohmann::json& ProjectIndexer::codeSearchDefinition()
{
    static const nlohmann::json built = makeSearchDefinition();
    return built;
}

const nlohmann::json& ProjectIndexer::codeContextDefinition()
{
    static const nlohmann::json built = makeContextDefinition();
    return built;
}

const nlohmann::json& ProjectIndexer::codeDiffDefinition()
{
    static const nlohmann::json built = makeCodeDiffDefinition();
    return built;
}

const nlohmann::json& ProjectIndexer::codeAnalyzeDefinition()
{
    static const nlohmann::json built = makeAnalyzeDefinition();
    return built;
}

const nlohmann::json& ProjectIndexer::runTestsDefinition()
{
    static const nlohmann::json built = makeRunTestsDefinition();
    return built;
}

std::string ProjectIndexer::searchSymbols(const std::string& query, const std::optional<std::string>& kind,
    const std::optional<std::string>& language, const std::string& rootPath)
{
    if (auto refused = notADirectory(rootPath))
        return *refused;
    std::lock_guard lock(m_calls);
    ensureIndexedLocked(rootPath);
    auto wantedKind = kind ? symbolKindNamed(*kind) : std::nullopt;
    auto wantedLanguage = language ? sourceLanguageNamed(*language) : std::nullopt;
    auto lowered = text::lowercased(query);
    std::vector<const CodeSymbol*> found;
    for (const auto& [key, symbols] : m_symbolIndex) {
        if (lowered.empty() || !key.contains(lowered))
            continue;
        for (const auto& symbol : symbols) {
            if (wantedKind && symbol.kind != *wantedKind)
                continue;
            if (wantedLanguage && sourceLanguageOfPath(symbol.filePath) != *wantedLanguage)
                continue;
            found.push_back(&symbol);
        }
    }
    if (found.empty())
        return "No symbols found matching '" + query + "'.";
    auto shown = std::min(found.size(), kSymbolsShown);
    std::vector<std::string> entries;
    for (std::size_t index = 0; index < shown; ++index) {
        const auto& symbol = *found[index];
        entries.push_back(
            fmt::format("{} {} \u2014 {}:{}\n  {}", rawValue(symbol.kind), symbol.name, symbol.filePath, symbol.lineNumber, symbol.signature));
    }
    return fmt::format("Found {} symbols (showing {}):\n\n{}", found.size(), shown, fmt::join(entries, "\n\n"));
}

std::string ProjectIndexer::codeContext(const std::string& filePath, const std::string& rootPath)
{
    if (auto refused = notADirectory(rootPath))
        return *refused;
    std::lock_guard lock(m_calls);
    ensureIndexedLocked(rootPath);
    auto found = m_fileIndex.find(filePath);
    if (found == m_fileIndex.end())
        return "Error: file not found in index: " + filePath + ". Give its full path inside the directory; code_search finds indexed files by their symbols.";
    const auto& file = found->second;
    std::string answer = "File: " + filePath + "\n";
    answer += fmt::format("Language: {}, Lines: {}, Size: {} bytes\n\n", rawValue(file.language), file.lineCount, file.size);
    if (!file.imports.empty()) {
        std::vector<std::string> lines;
        for (const auto& imported : file.imports)
            lines.push_back("  - " + imported);
        answer += fmt::format("Imports:\n{}\n\n", fmt::join(lines, "\n"));
    }
    if (!file.symbols.empty()) {
        std::vector<std::string> lines;
        for (const auto& symbol : file.symbols)
            lines.push_back(fmt::format("  {} {} (line {})", rawValue(symbol.kind), symbol.name, symbol.lineNumber));
        answer += fmt::format("Symbols ({}):\n{}\n\n", file.symbols.size(), fmt::join(lines, "\n"));
    }
    auto name = baseName(filePath);
    std::vector<std::string> referencing;
    for (const auto& [path, other] : m_fileIndex) {
        if (referencing.size() == kReferencesShown)
            break;
        if (path != filePath && std::ranges::any_of(other.imports, [&](const std::string& imported) { return imported.contains(name); }))
            referencing.push_back("  - " + path);
    }
    if (!referencing.empty())
        answer += fmt::format("Referenced by:\n{}", fmt::join(referencing, "\n"));
    return answer;
}

std::string ProjectIndexer::codeDiff(const std::string& directory, const std::optional<std::string>& ref1,
    const std::optional<std::string>& ref2, const std::optional<std::string>& filePath)
{
    if (auto refused = notADirectory(directory))
        return *refused;
    std::vector<std::string> arguments { "diff" };
    if (ref1) {
        arguments.emplace_back("--end-of-options");
        arguments.push_back(*ref1);
        if (ref2)
            arguments.push_back(*ref2);
    }
    if (filePath) {
        arguments.emplace_back("--");
        arguments.push_back(*filePath);
    }
    // No lock: the index is not read, and other calls go on while git runs.
    auto run = runGit(directory, std::move(arguments), kDiffTimeoutSeconds);
    if (run.exitCode != 0)
        return "Error running git diff: " + run.error;
    if (run.output.empty())
        return "No differences found.";
    auto total = text::characterCount(run.output);
    if (total <= kDiffOutputLimit)
        return run.output;
    return text::characterPrefix(run.output, kDiffOutputLimit) + text::truncationMarker(kDiffOutputLimit, total, "characters");
}

std::string ProjectIndexer::analyzeProject(const std::string& directory, const std::string& rootPath)
{
    if (auto refused = notADirectory(rootPath))
        return *refused;
    std::lock_guard lock(m_calls);
    ensureIndexedLocked(rootPath);
    auto prefix = base::expandingTilde(directory);
    std::size_t files = 0;
    std::int64_t lines = 0;
    std::size_t symbols = 0;
    std::map<std::string_view, std::size_t> languages;
    std::map<std::string_view, std::size_t> kinds;
    for (const auto& [path, file] : m_fileIndex) {
        if (!path.starts_with(prefix))
            continue;
        ++files;
        lines += file.lineCount;
        symbols += file.symbols.size();
        ++languages[rawValue(file.language)];
        for (const auto& symbol : file.symbols)
            ++kinds[rawValue(symbol.kind)];
    }
    if (files == 0)
        return "No indexed files found under " + directory + ".";
    std::string answer = "Analysis of " + prefix + ":\n";
    answer += fmt::format("Files: {}, Lines: {}, Symbols: {}\n\n", files, lines, symbols);
    answer += "Languages:\n";
    for (const auto& [language, count] : byCountLargestFirst(languages))
        answer += fmt::format("  {}: {} files\n", language, count);
    if (symbols > 0) {
        answer += "\nSymbol breakdown:\n";
        for (const auto& [kind, count] : byCountLargestFirst(kinds))
            answer += fmt::format("  {}: {}\n", kind, count);
    }
    return answer;
}

std::string ProjectIndexer::runTests(const std::string& directory)
{
    if (auto refused = notADirectory(directory))
        return *refused;
    const TestRunner* chosen = nullptr;
    for (const auto& runner : testRunners()) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(directory) / runner.marker, error)) {
            chosen = &runner;
            break;
        }
    }
    if (!chosen)
        return "No recognized test runner found in " + directory + ". Looked for: Package.swift, package.json, pytest.ini, go.mod, Cargo.toml";
    auto arguments = chosen->command;
    auto program = arguments.front();
    arguments.erase(arguments.begin());
    auto run = AsyncProcess::runCommand(program,
        { .args = std::move(arguments), .cwd = directory, .timeout = kTestTimeoutSeconds, .maxOutput = kRunnerOutputCap });
    auto output = run.stdout;
    if (!run.stderr.empty())
        output += "\n--- stderr ---\n" + run.stderr;
    if (text::characterCount(output) > kTestOutputKept)
        output = text::characterSuffix(output, kTestOutputKept);
    return fmt::format("Test result: {} (exit code {})\n\n{}", run.exitCode == 0 ? "PASSED" : "FAILED", run.exitCode, output);
}

} // namespace kiv::shell
