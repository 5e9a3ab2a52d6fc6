/*
 * Builds and checks the SHA-256 list that ties a bundle's files to its manifest. Both public
 * functions gather files with collectFiles, which stops at the first link or special file, and
 * hash them with digestOf. Computing starts from the two signed folders, while checking walks the
 * whole bundle, so a file added beside those folders is noticed too. The manifest's own signature
 * is not looked at here, so the list means no more than the manifest it came in.
 */
#include "KivDidOdura/Signing/BundleDigests.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/NlohmannJson.h"

#include <set>
#include <string>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

// Left out of the check because it holds the digests and cannot list its own.
constexpr std::string_view kManifestFile = "manifest.json";
constexpr std::string_view kSignedFolders[] = { "Sources", "Resources" };

struct BundleFile {
    std::string relative;
    fs::path absolute;
};

// Every file below `folder` (links not followed), with paths relative to
// `bundle`; a link or special file is an error.
Expected<void> collectFiles(const fs::path& bundle, const fs::path& folder, std::vector<BundleFile>& files)
{
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    // A failed open leaves an end iterator, so without this test an unreadable folder would pass
    // for an empty one.
    if (error)
        return fail("cannot list " + folder.string() + ": " + error.message());
    for (const auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error)
            return fail("cannot list " + folder.string() + ": " + error.message());
        auto relative = walk->path().lexically_relative(bundle).generic_string();
        auto status = walk->symlink_status(error);
        if (error)
            return fail("cannot read " + relative + ": " + error.message());
        // The walk still descends into the directory, but no entry is recorded, so an empty
        // directory leaves no trace in the digests.
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
            return fail(relative + " is a link or special file");
        files.push_back({ relative, walk->path() });
    }
    // A failing increment turns the iterator into the end iterator, which leaves the loop before
    // the test at its top runs; this catches that case.
    if (error)
        return fail("cannot list " + folder.string() + ": " + error.message());
    return {};
}

Expected<std::string> digestOf(const BundleFile& file)
{
    auto bytes = base::readFile(file.absolute.string());
    if (!bytes)
        return fail("cannot read " + file.relative);
    return base::sha256Hex(*bytes);
}

} // namespace

Expected<nlohmann::json> computeFileDigests(const fs::path& bundle)
{
    std::vector<BundleFile> files;
    for (auto folder : kSignedFolders) {
        std::error_code error;
        auto status = fs::symlink_status(bundle / folder, error);
        // A bundle without one of the folders is accepted and simply gets no entries for it.
        if (!fs::exists(status))
            continue;
        if (!fs::is_directory(status))
            return fail(std::string(folder) + " is a link or special file");
        KIV_TRY(collectFiles(bundle, bundle / folder, files));
    }
    auto digests = nlohmann::json::object();
    for (const auto& file : files)
        digests[file.relative] = KIV_TRY(digestOf(file));
    return digests;
}

Expected<void> checkFileDigests(const fs::path& bundle, const nlohmann::json& manifest)
{
    auto listed = manifest.is_object() ? manifest.find(std::string(kFileDigestsField)) : manifest.end();
    if (!manifest.is_object() || listed == manifest.end() || !listed->is_object())
        return fail("manifest carries no file digests");
    std::vector<BundleFile> files;
    KIV_TRY(collectFiles(bundle, bundle, files));
    std::set<std::string> seen;
    for (const auto& file : files) {
        // The whole relative path is compared, so a Sources/manifest.json still needs its digest.
        if (file.relative == kManifestFile)
            continue;
        auto entry = listed->find(file.relative);
        if (entry == listed->end() || !entry->is_string())
            return fail(file.relative + " is not listed in the manifest's file digests");
        // The hex text is compared as it stands, so a listed digest must be spelled exactly as
        // sha256Hex writes it.
        if (KIV_TRY(digestOf(file)) != entry->get<std::string>())
            return fail(file.relative + " does not match its signed digest");
        seen.insert(file.relative);
    }
    // The loop above sees what is on disk. With a and b listed and a alone present, it passes, and
    // b is found missing here.
    for (const auto& [path, digest] : listed->items()) {
        if (!seen.contains(path))
            return fail(path + " is listed in the manifest's file digests but missing");
    }
    return {};
}

} // namespace kiv::didodura
