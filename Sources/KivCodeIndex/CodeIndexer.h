#pragma once

#include "KivCodeIndex/CodeIndexStore.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::codeindex {

// Brings the code index up to date with one project folder: walks it, re-reads
// only the files whose modification time moved, scans Swift files for their
// declarations and forgets stored files the walk no longer finds.
class CodeIndexer {
public:
    struct Options {
        // Lower-case extensions, without the dot, of the files indexed.
        std::set<std::string, std::less<>> trackedExtensions;
        std::int64_t maxFileBytes { 0 };
        // Folder names whose whole subtree is left out, wherever they occur.
        std::set<std::string, std::less<>> skipDirNames;
        // A walk stops after this many files or this long and reports itself
        // truncated; it then forgets nothing, as it has not seen everything.
        std::size_t maxFiles { 50'000 };
        std::chrono::steady_clock::duration maxDuration { std::chrono::seconds(120) };

        // The 20 tracked extensions, 2,000,000 bytes and the 12 skipped names.
        static Options standard();
    };

    struct RefreshResult {
        // The standardised root: the prefix of every path it stored.
        std::string rootPath;
        // Files that passed the extension and size filters.
        int scanned { 0 };
        // Files (re)written to the store.
        int updated { 0 };
        // Files left alone, their modification time unchanged.
        int skipped { 0 };
        // Stored files under the root the walk no longer found.
        int removed { 0 };
        double elapsedSeconds { 0 };
        // The store's rows after the refresh, over every root.
        std::int64_t totalFiles { 0 };
        std::int64_t totalSymbols { 0 };
        // The walk stopped at its file count or time limit.
        bool truncated { false };
    };

    // A modification time this close to the stored one counts as unchanged.
    static constexpr double kModificationTolerance = 0.5;
    static constexpr std::string_view kLogSubsystem = "CodeIndex";

    // Never fails: a root that is not a folder is logged and gives zero
    // counters with the store's totals.
    static RefreshResult refresh(const std::string& rootPath, CodeIndexStore& store, const Options& options);

    // The declarations of a Swift file's text, at most one per line, in line order.
    static std::vector<CodeIndexSymbol> extractSwiftSymbols(std::string_view text, const std::string& filePath);
    // The name declared after the first free-standing `keyword` on `line`.
    static std::optional<std::string> matchKeyword(std::string_view line, std::string_view keyword);

    // `path` with a leading "~" as the home folder, "." and empty components
    // dropped, ".." resolved and no trailing "/".
    static std::string standardisedRoot(const std::string& path);
};

// The result's JSON form, keyed by its field names.
nlohmann::json toJson(const CodeIndexer::RefreshResult& result);

} // namespace kiv::codeindex
