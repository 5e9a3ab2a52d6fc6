/*
 * Lists the published bundles found under one root folder and judges the signature of each. A
 * refresh tries the index first and walks the folders only if that gave no rows; both ways fill
 * the same row type and take the trust from trustOf, which reads the bundle's own manifest. Files
 * that are absent or malformed lead to fallback values or skipped rows, not to an error for the
 * caller.
 */
#include "KivDesktop/VirUrodo/PublishedTabModel.h"

#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"

#include <algorithm>
#include <filesystem>

namespace kiv::desktop::mods {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoKey = "\u2014";

// A missing key and a value of another type both give the fallback. An empty string counts as
// present and is returned, so an empty displayName does not fall back.
std::string stringOr(const nlohmann::json& object, const char* key, const std::string& fallback)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

nlohmann::json readJsonObject(const fs::path& file)
{
    auto text = base::readFile(file.string());
    if (!text)
        return {};
    // Parsing with exceptions off yields a discarded value for bad JSON, which is no object
    // either. Unreadable, malformed and non-object files thus all come back as null, and callers
    // need only test is_object().
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json();
}

// Visible entries of a folder, by name ascending; none when it is no folder.
std::vector<std::string> visibleEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return names;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        if (!name.starts_with("."))
            names.push_back(std::move(name));
    }
    // Directory iteration has no defined order; scanPublishedTree depends on this sort when it
    // reverses the stamps.
    std::ranges::sort(names);
    return names;
}

} // namespace

std::string_view trustLabel(BundleTrust trust)
{
    switch (trust) {
    case BundleTrust::verified:
        return "signed";
    case BundleTrust::signatureInvalid:
        return "signature invalid";
    case BundleTrust::unsigned_:
        return "unsigned";
    }
    return "unsigned";
}

const std::vector<PublishedBundle>& PublishedTabModel::refresh()
{
    m_bundles = readFromIndex();
    // An index with an empty bundle list, or one whose rows were all skipped, leads to the folder
    // walk just like a missing index.
    if (m_bundles.empty())
        m_bundles = scanPublishedTree();
    return m_bundles;
}

// The manifest's own word, not the index's: a bundle is signed only when
// its signature verifies and its files are still the ones it lists.
BundleTrust PublishedTabModel::trustOf(const std::string& id) const
{
    auto bundle = fs::path(m_root) / id;
    auto manifest = readJsonObject(bundle / "manifest.json");
    auto signature = manifest.is_object() ? stringOr(manifest, std::string(didodura::ManifestSigner::signatureField).c_str(), "") : "";
    // A missing manifest, a missing field and an empty signature all count as unsigned;
    // signatureInvalid is kept for bundles that do carry a signature.
    if (signature.empty())
        return BundleTrust::unsigned_;
    // Both checks are needed: the first covers the manifest, the second ties the files on disk to
    // the digests in it. A changed file fails here even though the manifest still verifies.
    if (!didodura::ManifestSigner::verify(manifest) || !didodura::checkFileDigests(bundle, manifest))
        return BundleTrust::signatureInvalid;
    return BundleTrust::verified;
}

std::vector<PublishedBundle> PublishedTabModel::readFromIndex() const
{
    if (m_root.empty())
        return {};
    auto index = readJsonObject(fs::path(m_root) / "index.json");
    if (!index.is_object() || !index.contains("bundles") || !index["bundles"].is_array())
        return {};
    const auto& rows = index["bundles"];
    // One row that is no object rejects the whole index, whereas an object row lacking its app id
    // or stamp is merely skipped below.
    if (!std::ranges::all_of(rows, [](const nlohmann::json& row) { return row.is_object(); }))
        return {};
    auto creatorNamespace = stringOr(index, "creatorNamespace", "");
    std::vector<PublishedBundle> bundles;
    for (const auto& row : rows) {
        if (!row.contains("targetAppId") || !row["targetAppId"].is_string() || !row.contains("stamp") || !row["stamp"].is_string())
            continue;
        PublishedBundle bundle;
        bundle.targetAppId = row["targetAppId"].get<std::string>();
        bundle.stamp = row["stamp"].get<std::string>();
        // The fallbacks here read targetAppId and stamp, so those two must be filled first.
        bundle.displayName = stringOr(row, "displayName", bundle.targetAppId);
        bundle.fileCount = row.contains("fileCount") && row["fileCount"].is_number_integer() ? row["fileCount"].get<std::int64_t>() : 0;
        bundle.publishedAt = stringOr(row, "publishedAt", bundle.stamp);
        // Without a bundlePath, app "notes" with stamp "0012" gets the id "notes/0012". The trust
        // check and the fetch path both build on this id.
        bundle.id = stringOr(row, "bundlePath", bundle.targetAppId + "/" + bundle.stamp);
        bundle.trust = trustOf(bundle.id);
        // The index's namespace is shown only beside a bundle that verified, so an unsigned or
        // altered one never appears under a publisher's name.
        bundle.publisherKeyShort = bundle.trust == BundleTrust::verified && !creatorNamespace.empty() ? creatorNamespace : std::string(kNoKey);
        bundle.fetchPath = std::string(kFetchPrefix) + bundle.id;
        bundles.push_back(std::move(bundle));
    }
    // Dates are compared as text, in descending order. The stable sort leaves rows with equal
    // dates in index order.
    std::ranges::stable_sort(bundles, std::ranges::greater {}, &PublishedBundle::publishedAt);
    return bundles;
}

std::vector<PublishedBundle> PublishedTabModel::scanPublishedTree() const
{
    std::vector<PublishedBundle> bundles;
    if (m_root.empty())
        return bundles;
    for (const auto& app : visibleEntries(m_root)) {
        // A plain file at the root, such as index.json, is no folder and yields no stamps, so it
        // adds no row.
        auto stamps = visibleEntries(fs::path(m_root) / app);
        std::ranges::reverse(stamps);
        for (const auto& stamp : stamps) {
            auto manifest = readJsonObject(fs::path(m_root) / app / stamp / "manifest.json");
            if (!manifest.is_object())
                continue;
            PublishedBundle bundle;
            bundle.id = app + "/" + stamp;
            bundle.stamp = stamp;
            bundle.displayName = stringOr(manifest, "displayName", app);
            bundle.targetAppId = stringOr(manifest, "targetAppId", app);
            auto files = manifest.find("files");
            // The files count only if the list holds nothing but strings; a single other element
            // makes the count 0, though the bundle is still listed.
            bool stringList = files != manifest.end() && files->is_array()
                && std::ranges::all_of(*files, [](const nlohmann::json& file) { return file.is_string(); });
            bundle.fileCount = stringList ? static_cast<std::int64_t>(files->size()) : 0;
            bundle.publishedAt = stringOr(manifest, "publishedAt", stamp);
            bundle.trust = trustOf(bundle.id);
            auto keyId = stringOr(manifest, std::string(didodura::ManifestSigner::signingKeyIdField).c_str(), "");
            // Here the publisher comes from the manifest's key id, unlike the index path, which
            // takes the index's namespace. Again it is shown only for a verified bundle.
            bundle.publisherKeyShort = bundle.trust == BundleTrust::verified && !keyId.empty() ? keyId : std::string(kNoKey);
            bundle.fetchPath = std::string(kFetchPrefix) + bundle.id;
            bundles.push_back(std::move(bundle));
        }
    }
    return bundles;
}

} // namespace kiv::desktop::mods
