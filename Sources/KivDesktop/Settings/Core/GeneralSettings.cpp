/*
 * Checks, reads and saves the gateway port, and reports the version and build the program was
 * compiled with. Typed text goes through parse, whose result is what store expects; store itself
 * checks no range. The version functions compare the compile-time macros with their fallback
 * values to tell a release from a source build.
 */
#include "KivSettingsCore/GeneralSettings.h"

#include "KivConfig/AppConfig.h"
#include "KivConfig/KIVVersion.h"
#include "KivUserDefaults/UserDefaults.h"

#include <charconv>

#ifndef KIV_APP_VERSION
#define KIV_APP_VERSION "dev"
#endif
#ifndef KIV_APP_BUILD
#define KIV_APP_BUILD "?"
#endif

namespace kiv::settings {

std::optional<std::uint16_t> ServerPortSetting::parse(std::string_view text)
{
    // from_chars takes a "-" but not a "+", and neither alone is a number.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // One "+" is already gone, so a second one means text such as "++80".
    if (text.empty() || text.starts_with('+') || (text.starts_with('-') && text.size() == 1))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means trailing characters, as in "8080x"; a number too large for 64
    // bits sets the error instead.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The range is tested on the wide value because narrowing first would wrap 70000 to 4464,
    // which would pass.
    if (value < kLowest || value > kHighest)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::uint16_t ServerPortSetting::stored(const defaults::UserDefaults& settings)
{
    auto value = settings.objectForKey(kKey);
    if (!value || !value->is_number_integer())
        return kDefault;
    auto port = value->get<std::int64_t>();
    // Reading is more lenient than parse: a stored 80 is returned as 80, although parse refuses
    // "80".
    return port >= 1 && port <= kHighest ? static_cast<std::uint16_t>(port) : kDefault;
}

Expected<void> ServerPortSetting::store(defaults::UserDefaults& settings, config::AppConfig& config, std::uint16_t port)
{
    KIV_TRY(settings.setInteger(kKey, port));
    return config.setServerPort(port);
}

namespace {

// What the build's cache holds while nobody named a release.
constexpr std::string_view kUnnamedVersion = "dev";
// Must stay equal to the macro's fallback above, or source builds would show the bare fallback.
constexpr std::string_view kUnnamedBuild = "?";

} // namespace

bool isReleaseBuild()
{
    return std::string_view(KIV_APP_VERSION) != kUnnamedVersion;
}

std::string namedVersion()
{
    return KIV_APP_VERSION;
}

std::string namedBuild()
{
    return KIV_APP_BUILD;
}

std::string installedVersion()
{
    return isReleaseBuild() ? std::string(KIV_APP_VERSION) : std::string(config::KIVVersion::current);
}

std::string installedBuild()
{
    const std::string_view build = KIV_APP_BUILD;
    return build == kUnnamedBuild ? "built from source" : std::string(build);
}

} // namespace kiv::settings
