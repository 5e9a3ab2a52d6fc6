/*
 * Walks a source tree once and builds two in-memory indexes, one of files by path and one of
 * symbols by lowercased name. A call takes the lock, expands the root and scans unless that root
 * is already the indexed one; the scan filters entries by name, type, language and size before any
 * file is read. Both indexes are emptied at the start of a scan, so they hold one root at a time.
 */
#include "KivShell/ProjectIndexer.h"

#include "KivBase/Environment.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kiv::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 13> kSkipDirs { ".git", "node_modules", ".build", "DerivedData", "build", ".swiftpm", "Pods",
    "vendor", ".next", "dist", "__pycache__", ".cache", "target" };

// Gives the whole file or nothing: text that is not valid UTF-8 is refused, which keeps binary
// content away from the extractor.
std::optional<std::string> readUtf8(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    auto text = std::move(content).str();
    if (!text::isValidUtf8(text))
        return std::nullopt;
    return text;
}

// An unreadable date becomes the earliest time point, so the file is still indexed.
std::chrono::system_clock::time_point modificationDate(const fs::directory_entry& entry)
{
    std::error_code error;
    auto written = entry.last_write_time(error);
    if (error)
        return std::chrono::system_clock::time_point::min();
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
}

} // namespace

ProjectIndexer::ProjectIndexer(Logger logger)
    : m_logger(std::move(logger))
{
}

void ProjectIndexer::ensureIndexed(const std::string& rootPath)
{
    // Held through the whole scan, so a second caller waits and then finds the root done.
    std::lock_guard lock(m_calls);
    ensureIndexedLocked(rootPath);
}

// The caller must already hold m_calls. Edits on disk do not trigger a new scan while the root
// stays the same.
void ProjectIndexer::ensureIndexedLocked(const std::string& rootPath)
{
    auto root = base::expandingTilde(rootPath);
    if (m_indexedRoot == root && m_lastFullScan)
        return;
    m_indexedRoot = root;
    fullScan(root);
}

void ProjectIndexer::fullScan(const std::string& root)
{
    m_fileIndex.clear();
    m_symbolIndex.clear();
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    if (error)
        return;
    std::size_t count = 0;
    for (; walk != fs::recursive_directory_iterator() && count < kMaximumFiles; walk.increment(error)) {
        if (error)
            break;
        const auto& entry = *walk;
        auto name = entry.path().filename().string();
        // Tested on files as well as folders. Disabling recursion is what prunes a whole subtree;
        // continue alone would still descend into it.
        bool skipped = std::ranges::find(kSkipDirs, name) != kSkipDirs.end();
        if (skipped || name.starts_with('.')) {
            walk.disable_recursion_pending();
            continue;
        }
        std::error_code statusError;
        // Looks at the link itself, so a symbolic link is not a regular file here and is passed
        // over.
        auto status = entry.symlink_status(statusError);
        if (statusError || !fs::is_regular_file(status))
            continue;
        auto path = entry.path().string();
        auto language = sourceLanguageOfPath(name);
        if (language == SourceLanguage::unknown)
            continue;
        auto size = entry.file_size(statusError);
        if (statusError || size == 0 || size > kMaximumFileBytes)
            continue;
        // Files that could not be read do not count towards kMaximumFiles.
        if (!indexFile(path, size, modificationDate(entry), language))
            continue;
        // Calls wait for the whole scan; the yield only spares the other threads.
        if (++count % kFilesPerYield == 0)
            std::this_thread::yield();
    }
    m_lastFullScan = std::chrono::system_clock::now();
    if (m_logger)
        m_logger(LogLevel::info, fmt::format("ProjectIndexer: indexed {} files, {} unique symbols in {}", count, m_symbolIndex.size(), root));
}

bool ProjectIndexer::indexFile(const std::string& path, std::uint64_t size, std::chrono::system_clock::time_point modDate, SourceLanguage language)
{
    auto content = readUtf8(path);
    if (!content)
        return false;
    auto found = extractCode(*content, language, path);
    if (found.linesSkipped && m_logger)
        m_logger(LogLevel::warn, "ProjectIndexer: skipped lines of " + path + " that took too long to match");
    FileEntry entry { path, language, size, modDate, std::move(found.symbols), std::move(found.imports),
        static_cast<std::int64_t>(text::piecesBetweenEveryBreak(*content).size()) };
    // Must run before entry is moved away below. "Parser" and "parser" share one key and both stay
    // in its list. Indexing a path twice without clearing would add its symbols again, while its
    // file entry would just be replaced.
    for (const auto& symbol : entry.symbols)
        m_symbolIndex[text::lowercased(symbol.name)].push_back(symbol);
    m_fileIndex[path] = std::move(entry);
    return true;
}

} // namespace kiv::shell
