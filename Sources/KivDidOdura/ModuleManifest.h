#pragma once

#include "KivAppKit/KivApp.h"
#include "KivAppKit/ModuleTrust.h"
#include "KivBase/Time.h"
#include "KivDidOdura/LoaderError.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura {

// Where a module runs: its library opened in this process, or in a
// kiv-modhost process of its own.
enum class ModuleLoadMode {
    inProcess,
    xpc,
};

// "in-process", "xpc".
std::string_view rawValue(ModuleLoadMode mode);
// Exact raw values only.
std::optional<ModuleLoadMode> moduleLoadModeFromRawValue(std::string_view text);

// manifest.json as the loader reads it.
struct ParsedManifest {
    std::string targetAppId;
    std::string displayName;
    appkit::AppVisibility visibility { appkit::AppVisibility::isPublic };
    std::string kitVersion;
    // The manifest's `requires`.
    std::vector<std::string> requirements;
    appkit::BundleTrustTier trust { appkit::BundleTrustTier::unsignedBundle };
    std::vector<std::string> channelsPublishes;
    std::vector<std::string> channelsSubscribes;
    ModuleLoadMode loadMode { ModuleLoadMode::inProcess };
};

inline constexpr std::size_t kManifestByteCap = 65536;
inline constexpr std::size_t kManifestDepthCap = 32;
inline constexpr std::int64_t kExplicitTrustSchemaVersion = 3;
inline constexpr std::string_view kPreV3GrandfatherCutoff = "2026-08-07T00:00:00Z";

// What the schema time box depends on besides the manifest: the time, and
// whether KIV_DISABLE_SCHEMA_TIMEBOX is exactly "1".
struct ManifestPolicy {
    std::function<time::TimePoint()> now = [] { return time::Clock::now(); };
    bool timeboxDisabled { false };

    // The system clock and the variable as the environment holds it now.
    static ManifestPolicy fromEnvironment();
};

// The target app ids whose pre-3 manifests are still accepted.
const std::set<std::string, std::less<>>& preV3GrandfatherAllowlist();
time::TimePoint preV3GrandfatherCutoff();

// The deepest bracket nesting of raw manifest bytes; brackets inside strings
// do not count, a backslash escapes the next byte anywhere.
std::size_t manifestNestingDepth(std::string_view bytes);

// Reads and checks the manifest at `path`. Fails only with manifestMissing
// and manifestMalformed.
LoaderResult<ParsedManifest> readManifest(const std::string& path, const ManifestPolicy& policy);
// The same checks on bytes already read.
LoaderResult<ParsedManifest> parseManifest(std::string_view bytes, const ManifestPolicy& policy);

} // namespace kiv::didodura
