/*
 * Turns a path argument into a real location and decides whether the video tools may use it. Text
 * becomes a path in resolvedPath, followedPath walks it link by link, and VideoPathRule compares
 * the place it ends at with the roots and the working folder test. The roots are walked the same
 * way, so both sides of that comparison have their links resolved. Callers get the followed path
 * back, not the one they gave.
 */
#include "KivArtVideo/VideoPaths.h"

#include "KivBase/ConfinedPath.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kiv::art {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileScheme = "file://";
// As many links as the kernel follows in one lookup before it calls it a loop.
constexpr int kMaxLinksFollowed = 40;

// The path of a file URL: after the authority, up to a query or fragment,
// percent escapes decoded. Nothing when it does not parse.
std::optional<std::string> fileURLPath(std::string_view url)
{
    auto rest = url.substr(kFileScheme.size());
    auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    return text::percentDecode(rest);
}

// A control character (a decoded "%00" among them) cuts or bends the path a
// program is handed, so no path holding one is judged at all.
bool holdsControlCharacter(std::string_view path)
{
    // Without the cast, the bytes of non-ASCII UTF-8 letters would be negative where char is
    // signed and would count as below 0x20.
    return std::ranges::any_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The parts still to walk, the next one last.
void pushParts(std::vector<std::string>& pending, const fs::path& path)
{
    std::vector<std::string> parts;
    for (const auto& part : path.relative_path())
        parts.push_back(part.string());
    // "/a/b" adds b, then a, so pop_back in the walk takes a first. A link's target lands on top
    // of what is left and is walked before it.
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

} // namespace

std::optional<std::string> resolvedPath(const nlohmann::json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    auto trimmed = text::trimmedWhitespace(value->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    if (trimmed.starts_with(kFileScheme))
        return fileURLPath(trimmed).value_or(trimmed);
    return trimmed;
}

Expected<fs::path> followedPath(const fs::path& path)
{
    if (!path.is_absolute())
        return fail(fmt::format("{} is not an absolute path", path.string()));
    std::vector<std::string> pending;
    pushParts(pending, path);
    fs::path reached = "/";
    int linksFollowed = 0;
    bool pastMissing = false;
    while (!pending.empty()) {
        auto part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (pastMissing)
                return fail(fmt::format("{} steps back out of a folder that does not exist", path.string()));
            // The links before this point are already resolved, so this is the parent of the real
            // folder; at "/" it stays "/".
            reached = reached.parent_path();
            continue;
        }
        auto next = reached / part;
        struct stat info {};
        if (pastMissing || ::lstat(next.c_str(), &info) != 0) {
            if (!pastMissing && errno != ENOENT)
                return fail(fmt::format("{} cannot be followed at {}: {}", path.string(), next.string(), std::strerror(errno)));
            pastMissing = true;
            reached = std::move(next);
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            // The count runs over the whole walk, not one link, so two links naming each other end
            // it at the 41st step.
            if (++linksFollowed > kMaxLinksFollowed)
                return fail(fmt::format("{} leads through too many links", path.string()));
            std::error_code error;
            auto target = fs::read_symlink(next, error);
            if (error)
                return fail(fmt::format("{} cannot be followed at {}: {}", path.string(), next.string(), error.message()));
            // reached still holds the link's own folder. With /a/l pointing to ../b, /a/l/c goes
            // on from /a through "..", b and c to /b/c; an absolute target starts over at the
            // root.
            if (target.is_absolute())
                reached = "/";
            pushParts(pending, target);
            continue;
        }
        // A trailing slash leaves an empty part, which does not count as using the file as a
        // folder.
        if (!S_ISDIR(info.st_mode) && std::ranges::any_of(pending, [](const std::string& rest) { return !rest.empty(); }))
            return fail(fmt::format("{} uses the file {} as a folder", path.string(), next.string()));
        reached = std::move(next);
    }
    return reached;
}

VideoPathRule::VideoPathRule(Roots roots, WorkingDirTest insideWorkingDir)
    : m_roots(std::move(roots))
    , m_insideWorkingDir(std::move(insideWorkingDir))
{
}

std::vector<std::string> VideoPathRule::folders() const
{
    std::vector<std::string> listed;
    for (const auto& root : m_roots ? m_roots() : std::vector<fs::path> {}) {
        if (!root.empty() && root.is_absolute() && std::ranges::find(listed, root.string()) == listed.end())
            listed.push_back(root.string());
    }
    return listed;
}

std::string VideoPathRule::refusal(const std::string& path) const
{
    auto listed = folders();
    std::string named;
    for (const auto& folder : listed)
        named += folder + ", ";
    return fmt::format("path not allowed: {} (allowed folders: {}and the working folders these tools make)", path, named);
}

Expected<std::string> VideoPathRule::allowed(const std::string& path) const
{
    if (path.empty() || path.front() != '/' || holdsControlCharacter(path))
        return fail(refusal(path));
    auto reached = followedPath(path);
    if (!reached)
        return fail(refusal(path));
    if (m_insideWorkingDir && m_insideWorkingDir(*reached))
        return reached->string();
    for (const auto& root : folders()) {
        auto realRoot = followedPath(root);
        if (realRoot && base::lexicallyInside(*realRoot, *reached))
            return reached->string();
    }
    return fail(refusal(path));
}

Expected<void> distinctPaths(const std::string& output, std::string_view outputKey, const std::string& input, std::string_view inputKey)
{
    // equivalent gives false with an error when a file is missing, so an output that does not
    // exist yet counts as distinct unless the texts match.
    std::error_code error;
    if (output == input || fs::equivalent(output, input, error))
        return fail(fmt::format("{} must differ from {}", outputKey, inputKey));
    return {};
}

} // namespace kiv::art
