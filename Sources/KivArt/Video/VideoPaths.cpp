#include "KivArtVideo/VideoPaths.h"

#include "KivBase/ConfinedPath.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::art {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileScheme = "file://";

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

VideoPathRule::VideoPathRule(Roots roots, WorkingDirTest insideWorkingDir)
    : m_roots(std::move(roots))
    , m_insideWorkingDir(std::move(insideWorkingDir))
{
}

std::string VideoPathRule::refusal(const std::string& path) { return fmt::format("path not allowed: {}", path); }

Expected<std::string> VideoPathRule::allowed(const std::string& path) const
{
    if (path.empty() || path.front() != '/')
        return fail(refusal(path));
    std::error_code error;
    auto real = fs::weakly_canonical(path, error);
    if (error)
        return fail(refusal(path));
    if (m_insideWorkingDir && m_insideWorkingDir(real))
        return real.string();
    for (const auto& root : m_roots ? m_roots() : std::vector<fs::path> {}) {
        if (root.empty() || !root.is_absolute())
            continue;
        auto realRoot = fs::weakly_canonical(root, error);
        if (!error && base::lexicallyInside(realRoot, real))
            return real.string();
    }
    return fail(refusal(path));
}

} // namespace kiv::art
