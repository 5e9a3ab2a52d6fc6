#include "KivDidOdura/BundleIdentity.h"

#include "KivBase/Hash.h"
#include "KivDidOdura/DirectoryWalk.h"
#include "KivText/Text.h"

#include <sys/xattr.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace kiv::didodura {

namespace {

constexpr std::array<std::string_view, 2> kQuarantineAttributes = { "user.com.apple.quarantine", "user.xdg.origin.url" };

std::string uuidText(const base::Sha256Digest& digest)
{
    std::string hex = base::hexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

} // namespace

std::string standardizedPath(const std::string& path)
{
    std::filesystem::path given(path);
    if (given.is_relative()) {
        std::error_code error;
        auto current = std::filesystem::current_path(error);
        given = (error ? std::filesystem::path("/") : current) / given;
    }
    auto text = given.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

Uuid deterministicID(const std::string& bundleDir)
{
    auto digest = base::sha256(text::lowercased(standardizedPath(bundleDir)));
    // Sixteen hex bytes in canonical groups always parse.
    return *Uuid::parse(uuidText(digest));
}

appkit::BundleLoadpath inferLoadpath(const std::string& bundleDir)
{
    auto path = standardizedPath(bundleDir);
    if (path.find("/Kiv/personal-modules/") != std::string::npos)
        return appkit::BundleLoadpath::personalModules;
    if (path.find("/core-modules/") != std::string::npos)
        return appkit::BundleLoadpath::coreModules;
    return appkit::BundleLoadpath::explicitPath;
}

bool hasQuarantineXattr(const std::string& path)
{
    auto size = ::listxattr(path.c_str(), nullptr, 0);
    if (size <= 0)
        return false;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(path.c_str(), names.data(), names.size());
    if (size <= 0)
        return false;
    std::string_view list(names.data(), static_cast<std::size_t>(size));
    while (!list.empty()) {
        auto end = list.find('\0');
        auto name = list.substr(0, end);
        for (auto marked : kQuarantineAttributes) {
            if (name == marked)
                return true;
        }
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return false;
}

std::optional<std::string> quarantinedPath(const std::string& bundleDir)
{
    if (hasQuarantineXattr(bundleDir))
        return bundleDir;
    std::optional<std::string> found;
    walkVisible(bundleDir, [&](const WalkEntry& entry) {
        if (hasQuarantineXattr(entry.path))
            found = entry.path;
        return !found;
    });
    return found;
}

void clearQuarantineXattrs(const std::string& bundleDir)
{
    auto clear = [](const std::string& path) {
        for (auto marked : kQuarantineAttributes)
            (void)::lremovexattr(path.c_str(), std::string(marked).c_str());
    };
    clear(bundleDir);
    walkDirectory(bundleDir, HiddenEntries::include, [&](const WalkEntry& entry) {
        clear(entry.path);
        return true;
    });
}

} // namespace kiv::didodura
