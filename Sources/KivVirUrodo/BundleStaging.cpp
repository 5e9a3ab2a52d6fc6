#include "KivVirUrodo/BundleStaging.h"

#include "KivBase/Files.h"
#include "KivBase/FileHash.h"
#include "KivBase/Json.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivProcess/ChildProcess.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kiv::virurodo {

namespace {

namespace fs = std::filesystem;

// The names in the module's folder, greatest first.
std::vector<std::string> stampsNewestFirst(const std::string& publishedModulesDirectory, const std::string& id)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(fs::path(publishedModulesDirectory) / id, error);
    if (error)
        return names;
    for (const auto& entry : entries)
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names, std::greater<> {});
    return names;
}

std::optional<std::string> manifestText(const nlohmann::json& manifest, const char* key)
{
    const auto* value = json::find(manifest, key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

Expected<void> zipDirectoryContents(const std::string& folder, const std::string& zip)
{
    std::error_code ignored;
    fs::remove(zip, ignored);
    // -y keeps a link a link, never the file it points to.
    auto ran = KIV_TRY(process::run({ .program = "/usr/bin/zip", .arguments = { "-r", "-X", "-q", "-y", zip, "." }, .workingDirectory = folder }));
    if (ran.status.success())
        return {};
    auto detail = ran.standardError.empty() ? fmt::format("zip exited {}", ran.status.code) : ran.standardError;
    return fail(fmt::format("zip failed: {}", detail));
}

// The bundle's manifest signature verifies and its files are what it lists.
Expected<void> checkBundle(const std::string& folder, const std::string& id)
{
    auto bytes = base::readFile(folder + "/manifest.json");
    auto manifest = bytes ? json::parse(*bytes) : std::unexpected(bytes.error());
    if (!manifest || !manifest->is_object())
        return fail(fmt::format("The newest bundle of {} has no readable manifest.", id));
    if (!didodura::ManifestSigner::verify(*manifest))
        return fail(fmt::format("The newest bundle of {} is not signed by its publishing key; it was not staged.", id));
    if (auto digests = didodura::checkFileDigests(folder, *manifest); !digests)
        return fail(fmt::format("The newest bundle of {} does not match its signed file list ({}); it was not staged.", id, digests.error().message));
    return {};
}

bool usableFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != "..";
}

} // namespace

std::string pathSafe(std::string_view text)
{
    std::string safe;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        auto start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        bool kept = c == '.' || c == '-' || c == '_' || (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0);
        if (kept && c != '_')
            safe.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        else if (!safe.ends_with('_'))
            safe.push_back('_');
    }
    auto first = safe.find_first_not_of('_');
    if (first == std::string::npos)
        return {};
    return safe.substr(first, safe.find_last_not_of('_') - first + 1);
}

std::optional<PublishedBundleFolder> latestPublishedBundleDir(const std::string& publishedModulesDirectory, const std::string& id)
{
    for (const auto& stamp : stampsNewestFirst(publishedModulesDirectory, id)) {
        auto folder = (fs::path(publishedModulesDirectory) / id / stamp).string();
        if (base::fileExists(folder + "/manifest.json"))
            return PublishedBundleFolder { folder, stamp };
    }
    return std::nullopt;
}

std::optional<nlohmann::json> readLatestPublishedManifest(const std::string& publishedModulesDirectory, const std::string& id)
{
    for (const auto& stamp : stampsNewestFirst(publishedModulesDirectory, id)) {
        auto bytes = base::readFile((fs::path(publishedModulesDirectory) / id / stamp / "manifest.json").string());
        if (!bytes)
            continue;
        if (auto parsed = json::parse(*bytes); parsed && parsed->is_object())
            return std::move(*parsed);
    }
    return std::nullopt;
}

Expected<StagedBundle> stageLatestPublishedBundle(const StagingPlace& place, const std::string& id)
{
    auto bundle = latestPublishedBundleDir(place.publishedModulesDirectory, id);
    if (!bundle)
        return fail(fmt::format("No published bundle on disk for {}.", id));
    auto manifest = [&]() -> std::optional<nlohmann::json> {
        auto bytes = base::readFile(bundle->folder + "/manifest.json");
        auto parsed = bytes ? json::parse(*bytes) : std::unexpected(bytes.error());
        return parsed && parsed->is_object() ? std::optional(std::move(*parsed)) : std::nullopt;
    }();
    auto version = manifest ? manifestText(*manifest, "modVersion") : std::nullopt;
    if (!version && manifest)
        version = manifestText(*manifest, "version");
    if (!version)
        version = bundle->stamp;
    auto safeID = pathSafe(id);
    auto safeVersion = pathSafe(*version);
    if (!usableFolderName(safeID) || !usableFolderName(safeVersion))
        return fail(fmt::format("Can't stage {}: its id or version \"{}\" leaves no usable folder name.", id, *version));
    KIV_TRY(checkBundle(bundle->folder, id));

    auto temporary = fmt::format("{}/kiv-modbundle-{}.zip", place.temporaryDirectory, Uuid::random().text());
    if (auto zipped = zipDirectoryContents(bundle->folder, temporary); !zipped)
        return fail(fmt::format("Zip failed for {}: {}", id, zipped.error().message));
    struct RemoveTemporary {
        std::string path;
        ~RemoveTemporary()
        {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removeTemporary { temporary };

    auto hash = base::sha256HexOfFile(temporary);
    if (!hash)
        return fail(fmt::format("Could not hash staged bundle for {}.", id));
    auto folder = (fs::path(place.siteFolder) / "mods" / safeID / safeVersion).string();
    if (auto made = base::createDirectories(folder); !made)
        return fail(fmt::format("Couldn't create staging dir: {}", made.error().message));
    auto zipPath = folder + "/bundle.zip";
    std::error_code error;
    fs::remove(zipPath, error);
    fs::copy_file(temporary, zipPath, fs::copy_options::overwrite_existing, error);
    if (error)
        return fail(fmt::format("Couldn't stage bundle.zip: {}", error.message()));
    return StagedBundle { .bundleURL = fmt::format("{}/mods/{}/{}/bundle.zip", place.siteBaseURL, safeID, safeVersion),
        .bundleHash = *hash,
        .version = *version,
        .zipPath = zipPath,
        .creatorHandle = manifest ? manifestText(*manifest, "creatorHandle") : std::nullopt,
        .creatorPubkey = manifest ? manifestText(*manifest, "virUrodoPublicKey") : std::nullopt };
}

} // namespace kiv::virurodo
