#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::virurodo {

// A module bundle zipped into the catalogue site folder.
struct StagedBundle {
    std::string bundleURL;
    // SHA-256 of the zip, 64 lower-case hexadecimal digits.
    std::string bundleHash;
    // As the manifest gives it (or the stamp), before the path-safe form.
    std::string version;
    std::string zipPath;
    // From the staged manifest, whose signature was checked: the handle it
    // names (as written) and the key that signed it.
    std::optional<std::string> creatorHandle {};
    std::optional<std::string> creatorPubkey {};

    friend bool operator==(const StagedBundle&, const StagedBundle&) = default;
};

// Where a staging reads and writes.
struct StagingPlace {
    // This user's published tree: one folder per module, one per stamp.
    std::string publishedModulesDirectory;
    std::string siteFolder;
    // No trailing slash.
    std::string siteBaseURL;
    // Where the zip is made before it is copied into the site.
    std::string temporaryDirectory;
};

// Letters and numbers of any script, ".", "-" and "_" stay; every run of
// anything else becomes one "_", and none is left at either end.
std::string pathSafe(std::string_view text);

// The newest bundle folder of the module (the greatest stamp) that holds a
// manifest.json, and its stamp.
struct PublishedBundleFolder {
    std::string folder;
    std::string stamp;
};
std::optional<PublishedBundleFolder> latestPublishedBundleDir(const std::string& publishedModulesDirectory, const std::string& id);
// The newest manifest that reads as a JSON object.
std::optional<nlohmann::json> readLatestPublishedManifest(const std::string& publishedModulesDirectory, const std::string& id);

// Zips the module's newest bundle into <site>/mods/<safe id>/<safe
// version>/bundle.zip and hashes it. Only a bundle whose manifest signature
// verifies and whose files are exactly those its manifest lists (no link,
// no special file) is zipped, so nothing else on this computer can reach a
// public site. The error is the text the manager keeps as its last staging
// error.
Expected<StagedBundle> stageLatestPublishedBundle(const StagingPlace& place, const std::string& id);

} // namespace kiv::virurodo
