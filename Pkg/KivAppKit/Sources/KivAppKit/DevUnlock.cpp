/*
 * Sorts an icon text into symbol or image name, and treats unshipped features as active only when
 * a marker file and a user default agree.
 */
#include "KivAppKit/DevUnlock.h"

#include <filesystem>

namespace kiv::appkit {

namespace {
constexpr std::string_view kAssetPrefix = "asset:";
}

AppIconSource appIconSource(std::string_view icon)
{
    if (icon.starts_with(kAssetPrefix))
        return { AppIconSource::Kind::asset, std::string(icon.substr(kAssetPrefix.size())) };
    return { AppIconSource::Kind::symbol, std::string(icon) };
}

DevUnlock::DevUnlock(std::string homeDirectory, defaults::UserDefaults defaults)
    : m_home(std::move(homeDirectory))
    , m_defaults(std::move(defaults))
{
}

bool DevUnlock::isUnlocked() const
{
    // The error_code overload makes a failed lookup read as locked instead of throwing.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(m_home) / kFilename, error);
}

bool DevUnlock::isDevModeActive() const
{
    return isUnlocked() && m_defaults.boolForKey(kDevModeKey);
}

} // namespace kiv::appkit
