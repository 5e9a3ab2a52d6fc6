/*
 * Answers requests for a tree laid out as root, module folder, stamp folder, with a manifest.json
 * and the bundle's files inside. A request target is first turned into a Match, whose kind picks
 * the listing, a manifest or a file, and a target that does not match yields nothing so that other
 * routes can try it. The manifest and file answers build a path from the match's arguments, check
 * it against the root and only then read it. No state is kept between requests, so a bundle added
 * to the disk shows up in the next listing.
 */
#include "KivBrain/Routes/PublishedModulesRoute.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/ConfinedPath.h"
#include "KivBrain/Routes/SyncStreamRoute.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace kiv::brain::publishedmodulesroute {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view jsonType = "application/json";
constexpr std::string_view manifestName = "manifest.json";

struct MimeEntry {
    std::string_view extension;
    std::string_view type;
};

// Extensions are lower case and without the dot, because mimeType lower-cases what it looks up.
// The size must equal the number of rows: a larger one leaves blank rows, and a path ending in a
// dot would then match one and get an empty type.
constexpr std::array<MimeEntry, 12> mimeTypes { {
    { "json", "application/json" },
    { "swift", "text/plain" },
    { "md", "text/plain" },
    { "txt", "text/plain" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "wasm", "application/wasm" },
    { "js", "text/javascript" },
    { "mjs", "text/javascript" },
    { "html", "text/html" },
    { "css", "text/css" },
} };

Answer errorAnswer(int status, std::string_view message)
{
    return { kiv::json::dump(Json { { "error", message } }), status, std::string(jsonType) };
}

std::optional<std::string> readRegularFile(const fs::path& path)
{
    return base::readRegularFile(path.string());
}

// Directory iteration has no set order, so the names are sorted to keep the listing stable. A
// folder that is missing or cannot be read sets the error and ends the loop, leaving the names
// gathered so far, often none.
std::vector<std::string> sortedNames(const fs::path& folder, std::error_code& error)
{
    std::vector<std::string> names;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool isStringArray(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
}

// Folder names stand in for a missing targetAppId or publishedAt, but fetchPath is built from the
// folder names alone, since those are what parsePath maps back to disk. Module "notes" with stamp
// "7" gives "/v1/modules/published/notes/7", to which a client adds "/manifest.json" or
// "/file?path=...".
Json listingEntry(const Json& manifest, const std::string& module, const std::string& stamp)
{
    Json entry = {
        { "targetAppId", json::stringIfPresent(manifest, "targetAppId").value_or(module) },
        { "publishedAt", json::stringIfPresent(manifest, "publishedAt").value_or(stamp) },
        { "fetchPath", std::string(prefix) + "/" + module + "/" + stamp },
    };
    // Optional fields are copied only when they have the expected type; a wrongly typed one is
    // left out and the bundle stays listed.
    for (const char* key : { "displayName", "kind", "kit_version", "trust" }) {
        if (auto found = manifest.find(key); found != manifest.end() && found->is_string())
            entry[key] = *found;
    }
    // The count is of the names the manifest gives, not of files found on disk.
    if (auto files = manifest.find("files"); files != manifest.end() && isStringArray(*files)) {
        entry["files"] = *files;
        entry["fileCount"] = files->size();
    }
    if (auto requires_ = manifest.find("requires"); requires_ != manifest.end() && isStringArray(*requires_))
        entry["requires"] = *requires_;
    if (auto channels = manifest.find("channels"); channels != manifest.end() && channels->is_object())
        entry["channels"] = *channels;
    return entry;
}

// A missing root gives an empty list with status 200. A stray file beside the module folders
// cannot be iterated and so adds nothing, and a stamp without a readable manifest holding a JSON
// object is skipped without stopping the rest.
Answer list(const fs::path& root)
{
    auto published = Json::array();
    std::error_code error;
    for (const auto& module : sortedNames(root, error)) {
        std::error_code moduleError;
        for (const auto& stamp : sortedNames(root / module, moduleError)) {
            auto bytes = readRegularFile(root / module / stamp / manifestName);
            if (!bytes)
                continue;
            auto manifest = kiv::json::parse(*bytes);
            if (!manifest || !manifest->is_object())
                continue;
            published.push_back(listingEntry(*manifest, module, stamp));
        }
    }
    return { kiv::json::dump(Json { { "published", std::move(published) } }), 200, std::string(jsonType) };
}

// Inside the root once links are resolved; a path that does not exist yet
// is judged by its nearest existing folder.
bool pathInsideRoot(const fs::path& candidate, const fs::path& root)
{
    if (!base::lexicallyInside(root, candidate))
        return false;
    std::error_code error;
    auto existing = candidate.lexically_normal();
    // The status is taken without following links, so a link whose target is gone still counts as
    // existing and goes to resolvedInside. With root /p and only /p/a on disk,
    // /p/a/7/manifest.json is judged by /p/a. The last two conditions end the walk at the top of
    // an absolute or a relative path.
    while (!fs::exists(fs::symlink_status(existing, error)) && existing.has_parent_path() && existing != existing.parent_path())
        existing = existing.parent_path();
    // Nothing of the tree exists down to the root: no link can lead out.
    if (!base::lexicallyInside(root, existing))
        return true;
    return base::resolvedInside(root, existing).has_value();
}

// The bytes go out unparsed, so a manifest that the listing skips as bad JSON can still be fetched
// here. The arguments are read with at(), which throws when one is missing; parsePath fills in
// both for this kind.
Answer manifest(const Match& match, const fs::path& root)
{
    auto path = root / match.args.at("targetAppId") / match.args.at("stamp") / manifestName;
    if (!pathInsideRoot(path, root))
        return errorAnswer(403, "path outside published root");
    auto bytes = readRegularFile(path);
    if (!bytes)
        return errorAnswer(404, "manifest not found");
    return { std::move(*bytes), 200, std::string(jsonType) };
}

Answer file(const Match& match, const fs::path& root)
{
    const auto& relative = match.args.at("relPath");
    // Joining an absolute path with the / operator discards everything to its left, so a leading
    // slash would drop the root. The ".." test works on plain text and also refuses a name such as
    // "a..b".
    if (relative.find("..") != std::string::npos || relative.starts_with('/') || relative.find('\0') != std::string::npos)
        return errorAnswer(403, "bad path");
    auto path = root / match.args.at("targetAppId") / match.args.at("stamp") / relative;
    if (!pathInsideRoot(path, root))
        return errorAnswer(403, "path outside published root");
    auto bytes = readRegularFile(path);
    if (!bytes)
        return errorAnswer(404, "file not found");
    return { std::move(*bytes), 200, std::string(mimeType(relative)) };
}

} // namespace

// The last dot counts only when it follows the last slash: "v1.2/readme" has no extension, while
// "a/Logo.PNG" is looked up as "png".
std::string_view mimeType(std::string_view path)
{
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const std::string extension = text::asciiLowercased(path.substr(dot + 1));
    for (const auto& entry : mimeTypes) {
        if (entry.extension == extension)
            return entry.type;
    }
    return "application/octet-stream";
}

// Only the query is percent-decoded; the path is compared as sent.
// "/v1/modules/published/notes/7/file?path=a/b.txt" becomes a file match with targetAppId "notes",
// stamp "7" and relPath "a/b.txt".
std::optional<Match> parsePath(std::string_view target)
{
    auto parsed = syncstreamroute::parsePath(target);
    const auto& path = parsed.path;
    if (path == prefix || path == std::string(prefix) + "/")
        return Match { Match::Kind::list, {} };
    auto base = std::string(prefix) + "/";
    if (!path.starts_with(base))
        return std::nullopt;
    std::vector<std::string> segments;
    std::string_view rest = std::string_view(path).substr(base.size());
    // Empty segments are kept, so "notes//manifest.json" has an empty stamp and is refused below
    // instead of shifting the later parts.
    while (true) {
        auto slash = rest.find('/');
        segments.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (segments.size() < 3)
        return std::nullopt;
    const auto& app = segments[0];
    const auto& stamp = segments[1];
    if (app.empty() || stamp.empty() || app.find("..") != std::string::npos || stamp.find("..") != std::string::npos)
        return std::nullopt;
    std::string tail = segments[2];
    // Extra segments are joined back on, so "file/x" equals neither accepted ending and does not
    // match.
    for (std::size_t i = 3; i < segments.size(); ++i)
        tail += "/" + segments[i];
    if (tail == manifestName)
        return Match { Match::Kind::manifest, { { "targetAppId", app }, { "stamp", stamp } } };
    if (tail != "file")
        return std::nullopt;
    auto value = parsed.queryParams.find("path");
    if (value == parsed.queryParams.end())
        return std::nullopt;
    // White space other than line breaks, from both ends.
    std::string relative(text::trimmed(value->second, " \t\v\f"));
    if (relative.empty())
        return std::nullopt;
    return Match { Match::Kind::file, { { "targetAppId", app }, { "stamp", stamp }, { "relPath", relative } } };
}

Answer handle(const Match& match, const fs::path& publishedRoot)
{
    switch (match.kind) {
    case Match::Kind::list:
        return list(publishedRoot);
    case Match::Kind::manifest:
        return manifest(match, publishedRoot);
    case Match::Kind::file:
        return file(match, publishedRoot);
    }
    return errorAnswer(404, "file not found");
}

// The target is matched before the root is looked at, so an empty root causes an error only for
// this route's own URLs and other targets still pass on.
std::optional<ResponseBytes> response(std::string_view target, const fs::path& publishedRoot)
{
    auto match = parsePath(target);
    if (!match)
        return std::nullopt;
    if (publishedRoot.empty())
        return internalServerErrorResponse(R"({"error":"published-modules root not resolvable"})");
    auto answer = handle(*match, publishedRoot);
    return rawResponse(answer.body, answer.status, answer.contentType);
}

} // namespace kiv::brain::publishedmodulesroute
