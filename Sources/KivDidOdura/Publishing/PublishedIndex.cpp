/*
 * Turns a two-level folder tree, target then stamp, into index.json and decodes that file back
 * into typed rows. rebuild() has scanBundles list the folders, bundleRow make one JSON row per
 * readable manifest, then adds the identity fields and writes the result. read() goes the other
 * way through decodeIndex and decodeRow, so the keys and types written by one side must match
 * those required by the other. No state is kept between calls beyond the options; the tree and the
 * file are read afresh.
 */
#include "KivDidOdura/Publishing/PublishedIndex.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

// Names starting with a dot are left out. A missing or unreadable folder gives an empty list, and
// an error midway ends the walk with the names found so far.
std::vector<std::string> sortedVisibleFolders(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        auto name = walk->path().filename().string();
        // Kept apart from the walk's own error, so one entry whose status cannot be read is
        // skipped without ending the loop.
        std::error_code statusError;
        if (!name.starts_with(".") && walk->is_directory(statusError))
            names.push_back(std::move(name));
    }
    // Directory iteration has no defined order; sorting keeps rows with equal dates in the same
    // order from one rebuild to the next.
    std::sort(names.begin(), names.end());
    return names;
}

std::string withAt(std::string handle)
{
    return handle.starts_with("@") ? handle : "@" + handle;
}

// Nothing when the manifest cannot be read or is not a JSON object, which leaves that folder out
// of the index. Other gaps are filled from the folder names or left out of the row.
std::optional<nlohmann::json> bundleRow(const std::string& target, const std::string& stamp, const fs::path& manifestPath)
{
    auto bytes = base::readRegularFile(manifestPath.string());
    if (!bytes)
        return std::nullopt;
    auto manifest = json::parse(*bytes);
    if (!manifest || !manifest->is_object())
        return std::nullopt;
    nlohmann::json row = nlohmann::json::object();
    row["targetAppId"] = json::stringIfPresent(*manifest, "targetAppId").value_or(target);
    row["stamp"] = stamp;
    row["displayName"] = json::stringIfPresent(*manifest, "displayName").value_or(target);
    // Counted only when every entry is a string: ["a", "b"] gives 2, ["a", 3] gives 0.
    std::int64_t fileCount = 0;
    if (auto files = json::find(*manifest, "files"); files && files->is_array()
        && std::all_of(files->begin(), files->end(), [](const auto& file) { return file.is_string(); }))
        fileCount = static_cast<std::int64_t>(files->size());
    row["fileCount"] = fileCount;
    // The stamp stands in for a missing date, so the sort in scanBundles finds a string in every
    // row.
    row["publishedAt"] = json::stringIfPresent(*manifest, "publishedAt").value_or(stamp);
    // Built from the folder names and relative to the root, so it leads to the real folder even
    // when the manifest states another targetAppId.
    row["bundlePath"] = target + "/" + stamp;
    // Hashes the bytes as read, not a re-encoded form, so whitespace and key order count.
    row["manifestSHA256"] = base::sha256Hex(*bytes);
    // modVersion wins over version; with neither, the key is absent and decodes as no value.
    if (auto version = json::stringIfPresent(*manifest, "modVersion"))
        row["modVersion"] = *version;
    else if (auto plain = json::stringIfPresent(*manifest, "version"))
        row["modVersion"] = *plain;
    if (auto handle = json::stringIfPresent(*manifest, "creatorHandle"))
        row["creatorHandle"] = withAt(*handle);
    if (auto trust = json::stringIfPresent(*manifest, "trust"))
        row["trust"] = *trust;
    // Records only that a non-empty signature field is present; it is not verified here.
    auto signature = json::stringIfPresent(*manifest, ManifestSigner::signatureField);
    row["signed"] = signature && !signature->empty();
    return row;
}

nlohmann::json scanBundles(const fs::path& root)
{
    std::vector<nlohmann::json> rows;
    for (const auto& target : sortedVisibleFolders(root)) {
        for (const auto& stamp : sortedVisibleFolders(root / target)) {
            if (auto row = bundleRow(target, stamp, root / target / stamp / "manifest.json"))
                rows.push_back(std::move(*row));
        }
    }
    // Newest first by plain text comparison, so "2026-02-01" comes before "2026-01-31". Being
    // stable, it leaves ties in folder order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a["publishedAt"].template get<std::string>() > b["publishedAt"].template get<std::string>();
    });
    return nlohmann::json(std::move(rows));
}

// The first required field that is missing or of the wrong type fails the whole row.
Expected<PublishedIndex::BundleRow> decodeRow(const nlohmann::json& row)
{
    PublishedIndex::BundleRow decoded;
    decoded.targetAppId = KIV_TRY(json::string(row, "targetAppId"));
    decoded.stamp = KIV_TRY(json::string(row, "stamp"));
    decoded.displayName = KIV_TRY(json::string(row, "displayName"));
    decoded.fileCount = KIV_TRY(json::integer(row, "fileCount"));
    decoded.publishedAt = KIV_TRY(json::string(row, "publishedAt"));
    decoded.bundlePath = KIV_TRY(json::string(row, "bundlePath"));
    decoded.manifestSHA256 = KIV_TRY(json::string(row, "manifestSHA256"));
    decoded.modVersion = KIV_TRY(json::optionalString(row, "modVersion"));
    decoded.creatorHandle = KIV_TRY(json::optionalString(row, "creatorHandle"));
    decoded.trust = KIV_TRY(json::optionalString(row, "trust"));
    decoded.isSigned = KIV_TRY(json::optionalBoolean(row, "signed"));
    return decoded;
}

Expected<PublishedIndex::IndexFile> decodeIndex(const nlohmann::json& value)
{
    PublishedIndex::IndexFile index;
    index.version = KIV_TRY(json::integer(value, "version"));
    index.creatorPubkey = KIV_TRY(json::string(value, "creatorPubkey"));
    index.creatorHandle = KIV_TRY(json::optionalString(value, "creatorHandle"));
    index.creatorNamespace = KIV_TRY(json::string(value, "creatorNamespace"));
    index.updatedAt = KIV_TRY(json::string(value, "updatedAt"));
    // One row that does not decode fails the entire index, so a caller never gets a partial list.
    for (const auto& row : *KIV_TRY(json::array(value, "bundles")))
        index.bundles.push_back(KIV_TRY(decodeRow(row)));
    return index;
}

} // namespace

// The options hold the identity by reference, so it must outlive this object.
PublishedIndex::PublishedIndex(Options options)
    : m_options(std::move(options))
{
}

std::string PublishedIndex::indexPath() const
{
    return m_options.root + "/" + std::string(indexFileName);
}

// Scans and hashes everything again on each call, so bundles removed from the tree drop out
// without any separate step.
std::optional<std::string> PublishedIndex::rebuild()
{
    (void)base::createDirectories(m_options.root);
    nlohmann::json index = nlohmann::json::object();
    index["version"] = 1;
    index["bundles"] = scanBundles(m_options.root);
    // decodeIndex requires both of these strings, so they are written even when the identity
    // cannot supply them.
    index["creatorPubkey"] = m_options.identity.publicKeyHex().value_or("");
    index["creatorNamespace"] = m_options.identity.creatorNamespace().value_or("");
    // The callback may be unset; no callback, no handle and an empty handle all leave the key out.
    if (auto handle = m_options.claimedHandle ? m_options.claimedHandle() : std::nullopt; handle && !handle->empty())
        index["creatorHandle"] = withAt(*handle);
    index["updatedAt"] = time::iso8601(m_options.now ? m_options.now() : time::Clock::now());
    // Encoding is finished before the file is touched, so a failure here leaves an earlier index
    // as it was.
    auto bytes = json::checkedDump(index, json::Layout::pretty);
    if (!bytes) {
        base::KIVLog::error("failed to encode index payload", "PublishedIndex");
        return std::nullopt;
    }
    auto path = indexPath();
    if (auto written = base::writeFileAtomically(path, *bytes); !written) {
        base::KIVLog::error("write failed: " + written.error().message, "PublishedIndex");
        return std::nullopt;
    }
    return path;
}

std::optional<PublishedIndex::IndexFile> PublishedIndex::read() const
{
    auto bytes = base::readRegularFile(indexPath());
    if (!bytes)
        return std::nullopt;
    auto value = json::parse(*bytes);
    if (!value || !value->is_object())
        return std::nullopt;
    // A decoding failure is reduced to nothing, like a missing file, so the caller cannot tell the
    // two apart.
    auto index = decodeIndex(*value);
    if (!index)
        return std::nullopt;
    return std::move(*index);
}

} // namespace kiv::didodura
