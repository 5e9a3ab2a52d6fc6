/*
 * Turns a named tool call with JSON arguments into an index operation and answers with
 * pretty-printed JSON text or a failure message. Control enters at execute, which first asks the
 * store whether its index opened, then picks refresh, tree or search by name. A refresh has to get
 * its folder through permittedRoot before the indexer walks it, while tree and search just read
 * the stored snapshot. Both list calls ask the store for one row more than the limit, cut the
 * surplus and mark the answer as truncated. Unusable optional arguments fall back to defaults
 * instead of failing the call.
 */
#include "KivCodeIndex/CodeIndexTools.h"

#include "KivBase/Environment.h"
#include "KivBase/Json.h"
#include "KivBase/ToolDefinition.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace kiv::codeindex {

namespace {

namespace fs = std::filesystem;
using Arguments = nlohmann::json::object_t;

// These constants serve the definitions, the list of names and the dispatch in execute alike, so a
// tool renamed here stays consistent in all three.
constexpr std::string_view refreshName = "code_index_refresh";
constexpr std::string_view treeName = "code_index_tree";
constexpr std::string_view searchName = "code_index_search";

constexpr std::string_view refreshDescription =
    "Walk a project root, upsert every changed file into the local code-index SQLite snapshot and extract its top-level "
    "declarations (class, struct, enum, actor, protocol, extension, func). Keyed on modification times, so re-running it "
    "after no edits is essentially free. Use it once when work on a project begins, or after a big checkout, so that "
    "code_index_tree and code_index_search return current data. The root must lie inside the user's home folder or a "
    "sandbox path.";
constexpr std::string_view treeDescription =
    "List files in the code-index snapshot, optionally filtered by directory and extension. Returns the absolute path, "
    "size, line count and parent directory of each entry. Cheaper than a glob followed by a stat of each file when you "
    "only need an overview of what lies where.";
constexpr std::string_view searchDescription =
    "Search the code-index snapshot. With `symbol` it returns declarations whose name matches (a case-insensitive "
    "substring match), each with file_path, kind, name and line; with `filename` it returns matching files instead. "
    "Declarations are read from Swift (.swift) files only: other languages are indexed for file-name search and the "
    "tree, so finding no symbol in them says nothing about what they declare. Use it before falling back to a text "
    "search when chasing a specific declaration.";

const nlohmann::json& refreshSchema()
{
    // Built on the first call and kept for the life of the program; the language makes this
    // initialisation happen once even when threads race to it. The same holds for the other two
    // schemas.
    static const nlohmann::json schema = base::toolDefinition(refreshName, refreshDescription,
        { { "root_path", "string",
            "Absolute path to the project root to scan. Defaults to ~/Documents/Kiv/kiv (the Kiv Desktop repo under the user's "
            "home directory) when omitted." } });
    return schema;
}

const nlohmann::json& treeSchema()
{
    static const nlohmann::json schema = base::toolDefinition(treeName, treeDescription,
        { { "under_dir", "string", "Optional absolute directory prefix. Only files whose path starts with this directory are returned." },
            { "ext", "string", "Optional extension filter (without the dot, e.g. 'swift', 'ts')." },
            { "limit", "integer", "Max rows to return. Defaults to 500." } });
    return schema;
}

const nlohmann::json& searchSchema()
{
    // The lambda lets the enum be added to the built definition before the static becomes const.
    static const nlohmann::json schema = [] {
        auto made = base::toolDefinition(searchName, searchDescription,
            { { "symbol", "string", "Symbol-name fragment to search for. Mutually exclusive with `filename`." },
                { "kind", "string", "Optional kind filter when `symbol` is set: one of class|struct|enum|actor|protocol|extension|func." },
                { "filename", "string", "Path-fragment filename search. Mutually exclusive with `symbol`." },
                { "limit", "integer", "Max results. Defaults to 100." } });
        // The indexer stores its matched keyword as the kind, so this list has to agree with
        // declarationKeywords there. Nothing here enforces it on a call: search hands the given
        // kind to the store as it is.
        made["parameters"]["properties"]["kind"]["enum"] = { "class", "struct", "enum", "actor", "protocol", "extension", "func" };
        return made;
    }();
    return schema;
}

// A text argument counts only when it is a non-empty string.
std::optional<std::string> textArgument(const Arguments& args, std::string_view key)
{
    auto value = json::stringIfPresent(args, key);
    // An empty string counts as absent, so a call with an empty symbol and a filename still
    // reaches the filename search, and an empty root_path gives the default root.
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// A number with a whole value, held to [low, high]; anything else gives the default.
int limitArgument(const Arguments& args, std::string_view key, int fallback, int high)
{
    auto found = args.find(std::string(key));
    // A number sent as a string, such as "50", is no JSON number and gives the default.
    if (found == args.end() || !found->second.is_number())
        return fallback;
    const double number = found->second.get<double>();
    // 50.0 passes as 50, while 2.5 falls back. Infinity equals its own floor, so it needs the
    // separate finite test.
    if (!std::isfinite(number) || number != std::floor(number))
        return fallback;
    // The clamp has to come before the cast, because converting a double outside the range of int
    // is undefined. With a high of 5000, 0 becomes 1 and 9000 becomes 5000, so callers can add one
    // to the result without overflow.
    return static_cast<int>(std::clamp(number, 1.0, static_cast<double>(high)));
}

std::string resultText(const nlohmann::json& object)
{
    return json::dump(object, json::Layout::pretty);
}

nlohmann::json fileObject(const CodeIndexFile& file)
{
    return { { "path", file.path }, { "ext", file.ext }, { "size", file.size }, { "lines", file.lines }, { "parent", file.parentDir } };
}

nlohmann::json fileObjects(const std::vector<CodeIndexFile>& files)
{
    // Starting from an explicit array makes an empty result print as [] and not as null.
    auto list = nlohmann::json::array();
    for (const auto& file : files)
        list.push_back(fileObject(file));
    return list;
}

// Rows were asked for one past the limit: one more says the list was cut.
template <typename Rows>
bool keepFirst(Rows& rows, int limit)
{
    // With a limit of 500, 501 rows are cut to 500 and give true; exactly 500 rows are the whole
    // answer and give false.
    if (rows.size() <= static_cast<std::size_t>(limit))
        return false;
    rows.resize(static_cast<std::size_t>(limit));
    return true;
}

// A cut list's answer says so, as every capped tool result does.
nlohmann::json markedIfCut(nlohmann::json object, bool cut, std::size_t kept, std::string_view unit)
{
    // A complete list carries no truncated key at all, so its absence means that nothing was cut.
    if (!cut)
        return object;
    object["truncated"] = true;
    // Just the kept count is handed over: the query stopped one row past the limit, so the full
    // number of matches is not known here.
    object["truncation"] = std::string(text::trimmedWhitespace(text::truncationMarker(kept, std::nullopt, unit)));
    return object;
}

// "~" and "~/..." against the given home, as the model means its own user's.
std::string expandedAgainst(const std::string& path, const std::string& home)
{
    if (path == "~")
        return home;
    // Dropping just the "~" keeps the slash: "~/src" with the home "/home/u" gives "/home/u/src".
    // A form such as "~name" is left alone and later refused by resolved, as it does not start
    // with "/".
    if (path.starts_with("~/"))
        return home + path.substr(1);
    return path;
}

// The absolute form with links resolved as far as the path exists, without a
// trailing "/"; nothing for a relative path, whose meaning would follow the
// program's folder.
std::optional<std::string> resolved(const std::string& path)
{
    if (!path.starts_with('/'))
        return std::nullopt;
    std::error_code error;
    // Resolving links first means the folder check compares real locations: a link inside the home
    // folder that points elsewhere yields the outside path. The weak form accepts a path whose
    // last parts do not exist, so existence has to be tested separately.
    auto canonical = fs::weakly_canonical(fs::path(path), error);
    if (error)
        return std::nullopt;
    std::string text = canonical.lexically_normal().string();
    // The size test keeps "/" itself from shrinking to an empty string.
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

bool isInside(const std::string& path, const std::string& folder)
{
    // The slash test stops a sibling with a common prefix: "/home/user2" starts with "/home/u",
    // but its character at index 7 is "s". Both paths must come from resolved, without a trailing
    // slash, and folder must not be "/", which permittedRoot rules out beforehand.
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

// The store must not be null, since execute dereferences it before anything else.
CodeIndexTools::CodeIndexTools(std::shared_ptr<CodeIndexStore> store, Options options)
    : m_store(std::move(store))
    , m_options(std::move(options))
{
}

const std::vector<std::string>& CodeIndexTools::toolNames()
{
    static const std::vector<std::string> names { std::string(refreshName), std::string(treeName), std::string(searchName) };
    return names;
}

std::optional<nlohmann::json> CodeIndexTools::definition(std::string_view name)
{
    if (name == refreshName)
        return refreshSchema();
    if (name == treeName)
        return treeSchema();
    if (name == searchName)
        return searchSchema();
    return std::nullopt;
}

// The open check runs ahead of the dispatch, so a failed index is reported for whatever tool name
// was given.
Expected<std::string> CodeIndexTools::execute(std::string_view toolName, const Arguments& args) const
{
    // An index that cannot be opened is no empty index: the model hears why.
    if (auto state = m_store->openState()) {
        // The index is made from the files it lists, so a damaged one is made again, not restored.
        const auto fix = state->needsBackup() ? std::string("delete it and refresh the index to make it again") : state->fix("");
        // The message carries the file's name alone, without the folder it lies in.
        return fail(std::filesystem::path(state->file).filename().string() + " cannot be read: " + state->reason + "; " + fix);
    }
    if (toolName == refreshName)
        return refresh(args);
    if (toolName == treeName)
        return tree(args);
    if (toolName == searchName)
        return search(args);
    return fail("Unknown code-index tool: " + std::string(toolName));
}

std::optional<std::string> CodeIndexTools::permittedRoot(const std::string& requested) const
{
    // The resolved path is both what gets checked and what is returned, so the walk starts at the
    // very folder that was approved and not at the model's spelling of it.
    auto root = resolved(expandedAgainst(requested, m_options.homeDirectory));
    // The file-system root is never a project.
    if (!root || *root == "/")
        return std::nullopt;
    std::vector<std::string> allowed { m_options.homeDirectory };
    if (m_options.sandboxPaths) {
        // The setting is an optional callback; without one, the home folder is the sole permitted
        // place.
        auto sandboxes = m_options.sandboxPaths();
        allowed.insert(allowed.end(), sandboxes.begin(), sandboxes.end());
    }
    for (const auto& folder : allowed) {
        // Permitted folders go through the same resolution as the root, otherwise a folder reached
        // through a link would not match its own contents. One that is relative or empty resolves
        // to nothing and permits nothing.
        auto permitted = resolved(expandedAgainst(folder, m_options.homeDirectory));
        // A setting that names "/" would open the whole disk: it opens nothing.
        if (permitted && *permitted != "/" && isInside(*root, *permitted))
            return root;
    }
    return std::nullopt;
}

Expected<std::string> CodeIndexTools::refresh(const Arguments& args) const
{
    // With the home "/home/u" the default is "/home/u/Documents/Kiv/kiv". It passes through the
    // same permission check as a root the model names.
    const std::string requested = textArgument(args, "root_path").value_or(m_options.homeDirectory + "/" + std::string(kDefaultRoot));
    auto root = permittedRoot(requested);
    if (!root)
        return fail("code_index_refresh: root must be inside your home folder or a sandbox path.");
    std::error_code unread;
    // permittedRoot lets a missing folder through, and the indexer would answer it with zero
    // counters that read like a successful refresh. The error-code overload does not throw; a
    // failed lookup simply counts as no folder.
    if (!std::filesystem::is_directory(*root, unread))
        return fail("code_index_refresh: there is no folder at " + *root
            + ". Name the project folder to scan in root_path (an absolute path to a folder that is there).");
    const auto result = CodeIndexer::refresh(*root, *m_store, m_options.indexer);
    nlohmann::json object { { "root", result.rootPath }, { "scanned", result.scanned }, { "updated", result.updated },
        { "skipped", result.skipped }, { "removed", result.removed }, { "elapsedSeconds", result.elapsedSeconds },
        { "totalFiles", result.totalFiles }, { "totalSymbols", result.totalSymbols } };
    // Present only when the walk stopped early. In that case removed is 0, because the indexer
    // forgets nothing after a partial walk.
    if (result.truncated)
        object["truncated"] = true;
    return resultText(object);
}

Expected<std::string> CodeIndexTools::tree(const Arguments& args) const
{
    const auto underDir = textArgument(args, "under_dir");
    auto ext = textArgument(args, "ext");
    // The indexer stores extensions in lower case, so "Swift" has to become "swift" to match.
    if (ext)
        ext = text::asciiLowercased(*ext);
    const int limit = limitArgument(args, "limit", kDefaultTreeLimit, kMaxTreeLimit);
    auto files = m_store->listFiles(underDir, ext, limit + 1);
    const bool cut = keepFirst(files, limit);
    // The count is taken after the cut, so it equals the length of the files list and not the
    // number of matches.
    nlohmann::json object { { "underDir", underDir.value_or("") }, { "ext", ext.value_or("") }, { "count", files.size() }, { "files", fileObjects(files) } };
    return resultText(markedIfCut(std::move(object), cut, files.size(), "files"));
}

Expected<std::string> CodeIndexTools::search(const Arguments& args) const
{
    const int limit = limitArgument(args, "limit", kDefaultSearchLimit, kMaxSearchLimit);
    // When both arguments arrive, symbol wins and filename is ignored without an error. The kind
    // filter is read in this branch alone.
    if (auto symbol = textArgument(args, "symbol")) {
        const auto kind = textArgument(args, "kind");
        auto symbols = m_store->searchSymbols(*symbol, kind, limit + 1);
        const bool cut = keepFirst(symbols, limit);
        auto results = nlohmann::json::array();
        for (const auto& found : symbols)
            results.push_back({ { "file_path", found.filePath }, { "kind", found.kind }, { "name", found.name }, { "line", found.line } });
        nlohmann::json object { { "mode", "symbol" }, { "query", *symbol }, { "kind", kind.value_or("") }, { "count", symbols.size() }, { "results", results } };
        return resultText(markedIfCut(std::move(object), cut, symbols.size(), "results"));
    }
    if (auto filename = textArgument(args, "filename")) {
        auto files = m_store->searchFilenames(*filename, limit + 1);
        const bool cut = keepFirst(files, limit);
        nlohmann::json object { { "mode", "filename" }, { "query", *filename }, { "count", files.size() }, { "results", fileObjects(files) } };
        return resultText(markedIfCut(std::move(object), cut, files.size(), "results"));
    }
    // Reached when neither argument is a non-empty string.
    return fail("code_index_search: provide either 'symbol' or 'filename'.");
}

} // namespace kiv::codeindex
