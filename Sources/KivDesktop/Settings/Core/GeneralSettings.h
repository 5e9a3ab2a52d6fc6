#pragma once

#include "KivBase/Error.h"
#include "KivSettingsCore/SettingsStores.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::settings {

// The gateway port the General section edits. The program starts its
// gateway on the configuration's port, so storing one takes effect at the
// next launch.
struct ServerPortSetting {
    static constexpr std::string_view kKey = "ai.qavo.kiv.general.port";
    static constexpr std::uint16_t kDefault = 1984;
    static constexpr std::int64_t kLowest = 1024;
    static constexpr std::int64_t kHighest = 65535;

    // The whole text as a decimal integer (one optional leading "+" or "-",
    // then ASCII digits only) when it lies in 1024 to 65535; else nothing.
    static std::optional<std::uint16_t> parse(std::string_view text);
    // The stored port; the default while none (or no usable one) is stored.
    static std::uint16_t stored(const defaults::UserDefaults& settings);
    // Stores the port under the section's key and as the configuration's
    // server port, the one the program's next launch listens on.
    static Expected<void> store(defaults::UserDefaults& settings, config::AppConfig& config, std::uint16_t port);
};

// The version this build reports: the build's KIV_APP_VERSION and
// KIV_APP_BUILD when a release build names them; a build from the source
// tree names none and reports the program's own version, "built from source".
std::string installedVersion();
std::string installedBuild();
// Whether the build was made as a release, which a release check can compare.
bool isReleaseBuild();
// The build's own KIV_APP_VERSION and KIV_APP_BUILD as they stand, "dev" and
// "?" when the build names none: what a bug report's diagnostics carry.
std::string namedVersion();
std::string namedBuild();

} // namespace kiv::settings
