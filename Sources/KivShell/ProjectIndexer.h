#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivShell/CodePatterns.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shell {

struct FileEntry {
    std::string path;
    SourceLanguage language { SourceLanguage::unknown };
    std::uint64_t size { 0 };
    std::chrono::system_clock::time_point modDate {};
    std::vector<CodeSymbol> symbols;
    std::vector<std::string> imports;
    std::int64_t lineCount { 0 };
};

// A source tree read into memory: per file its language, size, lines,
// declared symbols and imports, and the symbols by lower-cased name. Found
// by fixed line patterns, not parsed. Its calls run one at a time; the five
// code tools read it.
class ProjectIndexer {
public:
    enum class LogLevel { debug, info, warn, error };
    using Logger = std::function<void(LogLevel, std::string_view)>;

    static constexpr std::size_t kMaximumFiles = 20000;
    static constexpr std::uint64_t kMaximumFileBytes = 500000;
    static constexpr std::size_t kFilesPerYield = 100;
    static constexpr std::size_t kSymbolsShown = 50;
    static constexpr std::size_t kReferencesShown = 20;
    static constexpr int kDiffTimeoutSeconds = 60;
    static constexpr int kTestTimeoutSeconds = 300;
    static constexpr std::size_t kDiffOutputLimit = 10000;
    static constexpr std::size_t kTestOutputKept = 8000;

    explicit ProjectIndexer(Logger logger);

    // Definitions in the wrapped layout {type: function, function: {...}}.
    static const nlohmann::json& codeSearchDefinition();
    static const nlohmann::json& codeContextDefinition();
    static const nlohmann::json& codeDiffDefinition();
    static const nlohmann::json& codeAnalyzeDefinition();
    static const nlohmann::json& runTestsDefinition();

    // Scans `rootPath` unless the last completed scan was of that same text.
    void ensureIndexed(const std::string& rootPath);

    std::string searchSymbols(const std::string& query, const std::optional<std::string>& kind, const std::optional<std::string>& language,
        const std::string& rootPath);
    std::string codeContext(const std::string& filePath, const std::string& rootPath);
    std::string codeDiff(const std::string& directory, const std::optional<std::string>& ref1, const std::optional<std::string>& ref2,
        const std::optional<std::string>& filePath);
    std::string analyzeProject(const std::string& directory, const std::string& rootPath);
    // Runs the project's own test runner, and so its code.
    std::string runTests(const std::string& directory);

private:
    void ensureIndexedLocked(const std::string& rootPath);
    void fullScan(const std::string& root);
    bool indexFile(const std::string& path, std::uint64_t size, std::chrono::system_clock::time_point modDate, SourceLanguage language);

    Logger m_logger;
    std::mutex m_calls;
    std::map<std::string, FileEntry> m_fileIndex;
    std::map<std::string, std::vector<CodeSymbol>> m_symbolIndex;
    std::optional<std::string> m_indexedRoot;
    std::optional<std::chrono::system_clock::time_point> m_lastFullScan;
};

} // namespace kiv::shell
