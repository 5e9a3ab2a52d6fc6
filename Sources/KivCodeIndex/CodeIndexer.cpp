/*
 * Walks a folder tree, writes changed files and their Swift declarations to the store, and drops
 * records of files that are gone. refresh holds the store's refresh lock, reads the known paths,
 * and then lets Walk fill the shared result counters and the set of seen paths. Known paths
 * missing from that set are deleted, which is sound only after a walk that was not cut short.
 * Declarations are found line by line by keyword matching, without a parser.
 */
#include "KivCodeIndex/CodeIndexer.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <sys/stat.h>

namespace kiv::codeindex {

namespace {

namespace fs = std::filesystem;

// Tried in this order: the first that yields a name decides the line.
constexpr std::array<std::string_view, 7> declarationKeywords { "class", "struct", "enum", "actor", "protocol", "extension", "func" };

// 0001-01-01T00:00:00Z: the time of a file whose own cannot be read, so the
// next refresh reads it again.
constexpr double kDistantPast = -62'135'596'800.0;

// Plain ASCII ranges keep the answer independent of the locale and avoid passing a negative char
// to the C character functions.
bool isIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentBody(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Spaces and tabs at both ends; a carriage return too, so a file with CR LF
// line ends reads as one with LF ends.
std::string_view trimmedLine(std::string_view line)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

struct EntryFacts {
    bool directory { false };
    // Neither a folder nor a file: a link, a device, a socket. Never read.
    bool special { false };
    std::int64_t size { 0 };
    double mtime { kDistantPast };
};

// The entry itself, never what a link points at. Facts that cannot be read
// count as a file of size 0 with the distant-past time.
EntryFacts factsOf(const fs::path& path)
{
    struct stat info {};
    // lstat reports a link as a link, which makes it special, so the walk passes over it whatever
    // it points at.
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    EntryFacts facts;
    facts.directory = S_ISDIR(info.st_mode);
    facts.special = !facts.directory && !S_ISREG(info.st_mode);
    facts.size = info.st_size;
    // Seconds and nanoseconds join into one fractional number: 10 s and 250,000,000 ns give 10.25.
    facts.mtime = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return facts;
}

std::string lowerExtension(const fs::path& path)
{
    auto extension = path.extension().string();
    // The extension includes its dot, so a size below 2 means there is none or the name just ends
    // in a dot. "View.SWIFT" gives "swift" and "a.tar.gz" gives "gz".
    if (extension.size() < 2)
        return {};
    return text::asciiLowercased(std::string_view(extension).substr(1));
}

int lineCount(std::string_view text)
{
    // Counts line breaks plus one: an empty text has 1 line, "a\nb" has 2, and so does "a\n". A
    // stored count of 0 therefore means the content was not read as text.
    return static_cast<int>(std::ranges::count(text, '\n')) + 1;
}

// State of one walk. It holds references to the caller's options, store and result, so it must not
// outlive the refresh that made it.
struct Walk {
    const CodeIndexer::Options& options;
    CodeIndexStore& store;
    std::chrono::steady_clock::time_point deadline;
    CodeIndexer::RefreshResult& result;
    std::set<std::string> seen;

    // Whether the walk must stop before taking one more file.
    bool atLimit() const
    {
        // Asked when an eligible file is at hand, so with a maximum of 50,000 a folder of exactly
        // that many completes, and the next eligible file is what marks the walk truncated.
        return seen.size() >= options.maxFiles || std::chrono::steady_clock::now() >= deadline;
    }

    void indexFile(const std::string& path, const std::string& ext, const EntryFacts& facts)
    {
        ++result.scanned;
        // This must come before the unchanged test: a skipped file left out of the set would be
        // deleted as gone.
        seen.insert(path);
        // The difference is absolute, so a time that moved backwards also triggers a re-read. A
        // shift of 0.4 s is skipped, one of 0.5 s is not.
        if (auto stored = store.mtime(path); stored && std::fabs(*stored - facts.mtime) < CodeIndexer::kModificationTolerance) {
            ++result.skipped;
            return;
        }
        CodeIndexFile file { .path = path, .ext = ext, .size = facts.size, .mtime = facts.mtime, .lines = 0, .parentDir = base::parentDirectory(path) };
        std::vector<CodeIndexSymbol> symbols;
        // The cap is passed again because the file may have grown since lstat. A negative setting
        // becomes 0, as the cast would otherwise turn it into a huge size.
        auto bytes = base::readRegularFileNoFollow(path, static_cast<std::size_t>(std::max<std::int64_t>(options.maxFileBytes, 0)));
        // Unreadable or non-UTF-8 content still gets a record, with 0 lines and no symbols, so the
        // file remains known by name.
        if (bytes && text::isValidUtf8(*bytes)) {
            file.lines = lineCount(*bytes);
            if (ext == "swift")
                symbols = CodeIndexer::extractSwiftSymbols(*bytes, path);
        }
        store.upsertFile(file, symbols);
        ++result.updated;
    }

    void run(const std::string& root)
    {
        std::error_code error;
        fs::recursive_directory_iterator entries(root, fs::directory_options::skip_permission_denied, error);
        if (error)
            return;
        for (auto end = fs::recursive_directory_iterator(); entries != end; entries.increment(error)) {
            if (error) {
                // The entry that failed is passed over; the walk goes on where it can.
                error.clear();
                continue;
            }
            const fs::path& path = entries->path();
            const std::string name = path.filename().string();
            const EntryFacts facts = factsOf(path);
            if (facts.directory) {
                // Recursion has to be switched off before the iterator advances, or the subtree is
                // entered. The iterator yields just the contents of the root, so a root that is
                // itself hidden or named "build" is still walked.
                if (name.starts_with('.') || options.skipDirNames.contains(name))
                    entries.disable_recursion_pending();
                continue;
            }
            if (name.starts_with('.') || facts.special)
                continue;
            const std::string ext = lowerExtension(path);
            // A file of exactly the maximum size is taken. A stored file that has since outgrown
            // it never enters the seen set, so a complete walk removes its record.
            if (ext.empty() || !options.trackedExtensions.contains(ext) || facts.size > options.maxFileBytes)
                continue;
            if (atLimit()) {
                result.truncated = true;
                return;
            }
            indexFile(path.string(), ext, facts);
        }
    }
};

bool isDirectory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

CodeIndexer::Options CodeIndexer::Options::standard()
{
    // maxFiles and maxDuration keep their defaults from the struct. Extensions added here must be
    // lower case, since the walk compares them with a lowered one.
    return { .trackedExtensions = { "swift", "h", "m", "mm", "c", "cpp", "ts", "tsx", "js", "jsx", "py", "json", "yaml", "yml", "md", "html",
                 "css", "metal", "shader", "glsl" },
        .maxFileBytes = 2'000'000,
        .skipDirNames = { ".git", ".build", "DerivedData", "node_modules", "Pods", ".swiftpm", "build", "Build", ".idea", ".vscode", "dist", "out" } };
}

std::string CodeIndexer::standardisedRoot(const std::string& path)
{
    // Works on the text alone and resolves no links, so "~/a/../b/" becomes b under the home
    // folder even if a does not exist.
    std::string normal = fs::path(base::expandingTilde(path)).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return normal;
}

CodeIndexer::RefreshResult CodeIndexer::refresh(const std::string& rootPath, CodeIndexStore& store, const Options& options)
{
    // The clock starts before the lock is taken, so time spent waiting for another refresh counts
    // towards both elapsedSeconds and the walk's deadline.
    const auto started = std::chrono::steady_clock::now();
    // Held until the function returns, covering the known paths, the walk and the deletion as one
    // unit.
    auto refreshing = store.lockForRefresh();
    (void)store.initializeIfNeeded();
    RefreshResult result;
    result.rootPath = standardisedRoot(rootPath);
    if (!isDirectory(result.rootPath)) {
        base::KIVLog::error("root not a directory: " + result.rootPath, kLogSubsystem);
    } else {
        const auto known = store.allKnownPathsUnder(result.rootPath);
        Walk walk { options, store, started + options.maxDuration, result, {} };
        walk.run(result.rootPath);
        if (!result.truncated) {
            std::vector<std::string> gone;
            // Both ranges must be sorted the same way; seen is because it is a std::set, and known
            // has to match. Known a, b, c against seen a, c, d leaves b to be removed.
            std::ranges::set_difference(known, walk.seen, std::back_inserter(gone));
            result.removed = static_cast<int>(gone.size());
            store.deletePaths(gone);
        }
    }
    // Read after the deletions, and also when the root was refused, so the totals describe the
    // store as it now stands.
    const auto totals = store.counts();
    result.totalFiles = totals.files;
    result.totalSymbols = totals.symbols;
    result.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

std::optional<std::string> CodeIndexer::matchKeyword(std::string_view line, std::string_view keyword)
{
    const std::size_t n = line.size();
    const std::size_t m = keyword.size();
    if (n < m)
        return std::nullopt;
    for (std::size_t i = 0; i + m <= n; ++i) {
        // The keyword must start a word: "subclass" does not match "class" and the search moves
        // on.
        if (i > 0 && isIdentBody(line[i - 1]))
            continue;
        if (line.substr(i, m) != keyword)
            continue;
        std::size_t p = i + m;
        if (p == n)
            return std::nullopt;
        // A longer word such as "classes" is passed over too, and a later occurrence on the line
        // may still match.
        if (isIdentBody(line[p]))
            continue;
        // This occurrence decides, whatever follows it.
        while (p < n && isWhitespace(line[p]))
            ++p;
        // An operator such as "func ==(" has no identifier here and gives nothing.
        if (p == n || !isIdentStart(line[p]))
            return std::nullopt;
        // In "func load(id)" the name starts at 5 and ends before the bracket at 9, giving "load".
        const std::size_t start = p;
        while (p < n && isIdentBody(line[p]))
            ++p;
        return std::string(line.substr(start, p - start));
    }
    return std::nullopt;
}

std::vector<CodeIndexSymbol> CodeIndexer::extractSwiftSymbols(std::string_view text, const std::string& filePath)
{
    std::vector<CodeIndexSymbol> symbols;
    int number = 0;
    std::size_t begin = 0;
    // The <= admits the empty line after a final line break, so numbering agrees with lineCount.
    // After the last line begin is size + 1, which ends the loop.
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        ++number;
        const std::string_view line = trimmedLine(text.substr(begin, end - begin));
        begin = end + 1;
        auto mentions = [line](std::string_view keyword) { return line.find(keyword) != std::string_view::npos; };
        // A cheap filter: a line without the text of a keyword could not match below anyway.
        if (!std::ranges::any_of(declarationKeywords, mentions))
            continue;
        // Table order decides, not position on the line, and one hit ends the search: "struct A {
        // enum B {} }" yields just the struct A.
        for (auto keyword : declarationKeywords) {
            if (auto name = matchKeyword(line, keyword)) {
                symbols.push_back({ .filePath = filePath, .kind = std::string(keyword), .name = std::move(*name), .line = number });
                break;
            }
        }
    }
    return symbols;
}

nlohmann::json toJson(const CodeIndexer::RefreshResult& result)
{
    // Unlike the refresh tool's answer, this uses the key rootPath and writes truncated even when
    // it is false.
    return { { "rootPath", result.rootPath }, { "scanned", result.scanned }, { "updated", result.updated }, { "skipped", result.skipped },
        { "removed", result.removed }, { "elapsedSeconds", result.elapsedSeconds }, { "totalFiles", result.totalFiles },
        { "totalSymbols", result.totalSymbols }, { "truncated", result.truncated } };
}

} // namespace kiv::codeindex
