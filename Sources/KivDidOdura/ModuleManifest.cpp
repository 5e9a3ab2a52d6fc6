/*
 * Turns the bytes of a manifest into a ParsedManifest or an error, with the size and nesting
 * checks placed ahead of the JSON parser. readManifest handles the file and passes its bytes to
 * parseManifest, which checks the size again, both for files that grew and for callers that bring
 * their own bytes. Most fields fall back to a default, but a manifest without a targetAppId is
 * refused. The schema version then decides the trust tier: newer manifests state it, while older
 * ones must pass an allow-list and a cutoff time. The id has to be read before that step, which
 * looks it up.
 */
#include "KivDidOdura/ModuleManifest.h"

#include "KivBase/Environment.h"
#include "KivBase/Json.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiv::didodura {

namespace {

using Kind = LoaderError::Kind;

std::unexpected<LoaderError> malformed(std::string detail)
{
    return loaderFailure(Kind::manifestMalformed, std::move(detail));
}

// An array of strings; anything else (another type, a member that is not a
// string) counts as absent.
std::vector<std::string> stringList(const json::Value& object, std::string_view key)
{
    const auto* member = json::find(object, key);
    if (!member || !member->is_array())
        return {};
    std::vector<std::string> values;
    for (const auto& element : *member) {
        // One wrong member empties the whole list: ["a", 1] gives no values rather than just "a".
        if (!element.is_string())
            return {};
        values.push_back(element.get<std::string>());
    }
    return values;
}

// Matching is exact and case-sensitive. Absent or unknown text, "Private" included, means public.
appkit::AppVisibility visibilityFrom(const std::optional<std::string>& text)
{
    if (text == "private")
        return appkit::AppVisibility::isPrivate;
    if (text == "comingSoon")
        return appkit::AppVisibility::comingSoon;
    return appkit::AppVisibility::isPublic;
}

// A manifest without the explicit trust rule passes only for an allow-listed
// id, and then only before the cutoff unless the time box is lifted.
LoaderResult<void> checkSchemaTimebox(std::int64_t version, const std::string& id, const ManifestPolicy& policy)
{
    // Comes before the override below, so lifting the time box does not admit an id that is off
    // the list.
    if (!preV3GrandfatherAllowlist().contains(id))
        return malformed(fmt::format("schemaVersion {} requires upgrade to schemaVersion 3 with explicit `trust` field; targetAppId "
                                     "'{}' is not on the launch grandfather allowlist",
            version, id));
    if (policy.timeboxDisabled)
        return {};
    // Only a later time is refused; the exact moment of the cutoff still passes.
    if (policy.now() > preV3GrandfatherCutoff())
        return malformed(fmt::format("schemaVersion {} grandfather window expired (after {}); republish '{}' against schemaVersion 3+ "
                                     "with an explicit `trust` field, or set KIV_DISABLE_SCHEMA_TIMEBOX=1 to override",
            version, kPreV3GrandfatherCutoff, id));
    return {};
}

std::string capOnRead(std::size_t count)
{
    return fmt::format("manifest exceeds {}-byte cap on read ({} bytes)", kManifestByteCap, count);
}

// Reads at most one byte past the cap, so an oversized file that grew after
// its size was taken is still refused without reading all of it.
LoaderResult<std::string> readCapped(int descriptor)
{
    std::string bytes;
    char buffer[16384];
    // The size is tested before each block, so the last read can carry the total up to 16384 bytes
    // beyond the cap. Those extra bytes are what lets parseManifest see that the file is too
    // large.
    while (bytes.size() <= kManifestByteCap) {
        auto count = ::read(descriptor, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived, so it is tried again and not
        // reported.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return malformed(std::string("read failed: ") + std::strerror(errno));
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

} // namespace

std::string_view rawValue(ModuleLoadMode mode)
{
    return mode == ModuleLoadMode::xpc ? "xpc" : "in-process";
}

// Strict reverse of rawValue: other text gives nothing. parseManifest does not use it and takes
// any load_mode except "xpc" as in-process.
std::optional<ModuleLoadMode> moduleLoadModeFromRawValue(std::string_view text)
{
    if (text == "xpc")
        return ModuleLoadMode::xpc;
    if (text == "in-process")
        return ModuleLoadMode::inProcess;
    return std::nullopt;
}

ManifestPolicy ManifestPolicy::fromEnvironment()
{
    ManifestPolicy policy;
    // Only the exact value 1 lifts the time box; "true" or "yes" leaves it in force.
    policy.timeboxDisabled = base::environmentValue("KIV_DISABLE_SCHEMA_TIMEBOX") == "1";
    return policy;
}

const std::set<std::string, std::less<>>& preV3GrandfatherAllowlist()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Ids are matched exactly.
    static const std::set<std::string, std::less<>> allowlist {
        "kiv.activity",
        "ai.qavo.apps.docs",
        "kiv.kairos",
        "ai.qavo.apps.knowledge-wiki",
        "ai.qavo.apps.motion-designer",
        "ai.qavo.apps.vantiro-suite",
        "ai.qavo.apps.vantiro",
        "kiv.rooms",
        "ai.qavo.apps.sketch",
    };
    return allowlist;
}

time::TimePoint preV3GrandfatherCutoff()
{
    // If the constant could not be parsed, the earliest possible time is used. Any current time is
    // then past the cutoff, so the window counts as closed rather than open without end.
    static const time::TimePoint cutoff = time::parseIso8601(kPreV3GrandfatherCutoff).value_or(time::TimePoint::min());
    return cutoff;
}

// Counts open brackets in one pass without parsing, so deep nesting can be refused before the
// parser sees it. {"a":[1,{"b":"[["}]} gives 3, because the brackets inside the string do not
// count.
std::size_t manifestNestingDepth(std::string_view bytes)
{
    long depth = 0;
    long maximum = 0;
    bool inString = false;
    bool escaped = false;
    for (char byte : bytes) {
        // The byte after a backslash is skipped, so an escaped quote does not end the string and
        // an escaped backslash does not escape the quote that follows it.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (byte == '\\') {
            escaped = true;
            continue;
        }
        if (byte == '"') {
            inString = !inString;
            continue;
        }
        if (inString)
            continue;
        if (byte == '[' || byte == '{') {
            ++depth;
            maximum = std::max(maximum, depth);
        } else if (byte == ']' || byte == '}') {
            // Surplus closing brackets can take the depth below zero, which is why it is signed.
            // The maximum starts at 0 and only grows, so the final cast is never given a negative
            // number.
            --depth;
        }
    }
    return static_cast<std::size_t>(maximum);
}

LoaderResult<ParsedManifest> readManifest(const std::string& path, const ManifestPolicy& policy)
{
    struct stat status {};
    // Any failure of stat, a denied folder included, is reported as a missing manifest. A file
    // that exists but cannot be opened is reported as malformed, with the system's reason.
    if (::stat(path.c_str(), &status) != 0)
        return loaderFailure(Kind::manifestMissing, path);
    // Refuses an oversized file by its reported size before opening it. The file can still grow
    // afterwards, so the limit is applied again while reading.
    if (static_cast<std::size_t>(status.st_size) > kManifestByteCap)
        return malformed(fmt::format("manifest exceeds {}-byte cap ({} bytes)", kManifestByteCap, status.st_size));
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return malformed(std::string("read failed: ") + std::strerror(errno));
    // The result is checked only after the descriptor is closed, so a failed read does not leave
    // it open.
    auto bytes = readCapped(descriptor);
    ::close(descriptor);
    if (!bytes)
        return std::unexpected(bytes.error());
    return parseManifest(*bytes, policy);
}

LoaderResult<ParsedManifest> parseManifest(std::string_view bytes, const ManifestPolicy& policy)
{
    if (bytes.size() > kManifestByteCap)
        return malformed(capOnRead(bytes.size()));
    // Has to precede json::parse to be of use. A depth equal to the cap is accepted.
    if (auto depth = manifestNestingDepth(bytes); depth > kManifestDepthCap)
        return malformed(fmt::format("manifest nesting depth {} exceeds cap of {}", depth, kManifestDepthCap));
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->is_object())
        return malformed("not a JSON object");
    const auto& object = *parsed;

    ParsedManifest manifest;
    manifest.targetAppId = json::stringIfPresent(object, "targetAppId").value_or("");
    if (manifest.targetAppId.empty())
        return malformed("missing targetAppId");
    // Falls back to the id, which the check above has shown not to be empty.
    manifest.displayName = json::stringIfPresent(object, "displayName").value_or(manifest.targetAppId);
    manifest.visibility = visibilityFrom(json::stringIfPresent(object, "visibility"));
    manifest.kitVersion = json::stringIfPresent(object, "kit_version").value_or("1.0.0");
    manifest.requirements = stringList(object, "requires");
    const auto* channels = json::find(object, "channels");
    if (channels && channels->is_object()) {
        manifest.channelsPublishes = stringList(*channels, "publishes");
        manifest.channelsSubscribes = stringList(*channels, "subscribes");
    }
    manifest.loadMode = json::stringIfPresent(object, "load_mode") == "xpc" ? ModuleLoadMode::xpc : ModuleLoadMode::inProcess;

    // A manifest without a schemaVersion counts as version 1 and so takes the older path through
    // the allow-list.
    auto version = json::integerIfPresent(object, "schemaVersion").value_or(1);
    if (version >= kExplicitTrustSchemaVersion) {
        manifest.trust = appkit::parseBundleTrustTier(json::stringIfPresent(object, "trust"));
        return manifest;
    }
    if (auto admitted = checkSchemaTimebox(version, manifest.targetAppId, policy); !admitted)
        return std::unexpected(admitted.error());
    // Older manifests get this fixed tier; a trust field they may carry is not read.
    manifest.trust = appkit::BundleTrustTier::authorSigned;
    return manifest;
}

} // namespace kiv::didodura
