/*
 * Lists the creations kept on this machine, packs one into a JSON-ready item and unpacks such an
 * item again. A listing gives kind and uuid pairs, readItem turns a pair into Base64 files, and
 * applyItem stores them on the receiving side. Both check the uuid first, because it becomes part
 * of a path, and then branch on the kind. Images go through the image library, while folder kinds
 * are read from and written to disk here.
 */
#include "KivBrain/Creative/CreationsStore.h"

#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivBrain/BrainFiles.h"
#include "KivText/Text.h"

#include <fstream>

namespace kiv::brain {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view imageFileName = "image.png";
constexpr std::string_view thumbnailFileName = "thumb.png";

// The visible entries of a folder in listing order; nothing when it cannot
// be listed.
std::optional<std::vector<fs::directory_entry>> visibleEntries(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error)
        return std::nullopt;
    std::vector<fs::directory_entry> entries;
    // A failure partway through ends the walk and keeps the entries found so far; only a folder
    // that cannot be opened gives nothing.
    for (; iterator != fs::directory_iterator(); iterator.increment(error)) {
        if (error)
            break;
        if (!isHidden(iterator->path()))
            entries.push_back(*iterator);
    }
    return entries;
}

// The first blob with the name decides: if its Base64 is bad, a later duplicate is not tried. A
// missing blob and an undecodable one look the same to the caller.
std::optional<std::string> decodedBlob(const std::vector<CreationFileBlob>& files, std::string_view name)
{
    for (const auto& blob : files) {
        if (blob.name != name)
            continue;
        auto decoded = base::base64Decode(blob.dataB64);
        if (!decoded)
            return std::nullopt;
        return std::move(*decoded);
    }
    return std::nullopt;
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool writeWhole(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

} // namespace

nlohmann::json toJson(const CreationsManifest& manifest)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : manifest.entries)
        entries.push_back({ { "kind", entry.kind }, { "uuid", entry.uuid } });
    return { { "entries", entries } };
}

nlohmann::json toJson(const CreationItem& item)
{
    nlohmann::json files = nlohmann::json::array();
    for (const auto& blob : item.files)
        files.push_back({ { "name", blob.name }, { "dataB64", blob.dataB64 } });
    nlohmann::json body { { "kind", item.kind }, { "uuid", item.uuid }, { "files", files } };
    if (item.imageRecord)
        body["imageRecord"] = *item.imageRecord;
    return body;
}

// One malformed file entry rejects the whole item. Kind, uuid and Base64 content are checked for
// type alone here; applyItem judges the values.
std::optional<CreationItem> creationItemFromJson(const nlohmann::json& body)
{
    // Each contains() must come before the matching body[...], since reading an absent key from a
    // const JSON object is undefined.
    if (!body.is_object() || !body.contains("kind") || !body["kind"].is_string() || !body.contains("uuid") || !body["uuid"].is_string()
        || !body.contains("files") || !body["files"].is_array())
        return std::nullopt;
    CreationItem item { body["kind"].get<std::string>(), body["uuid"].get<std::string>(), {}, std::nullopt };
    for (const auto& blob : body["files"]) {
        if (!blob.is_object() || !blob.contains("name") || !blob["name"].is_string() || !blob.contains("dataB64")
            || !blob["dataB64"].is_string())
            return std::nullopt;
        item.files.push_back({ blob["name"].get<std::string>(), blob["dataB64"].get<std::string>() });
    }
    // A null record counts as no record; any other value that is not an object rejects the item.
    if (auto record = body.find("imageRecord"); record != body.end() && !record->is_null()) {
        if (!record->is_object())
            return std::nullopt;
        item.imageRecord = *record;
    }
    return item;
}

const std::map<std::string, std::string, std::less<>>& CreationsStore::dirKinds()
{
    // The map is sorted, so a manifest lists "intersector" entries before "spawner" ones.
    // std::less<> lets readItem look up a string_view without making a string.
    static const std::map<std::string, std::string, std::less<>> kinds {
        { "spawner", "spawner_creations" },
        { "intersector", "intersector_creations" },
    };
    return kinds;
}

// The uuid is used as a folder name below the kind's folder, so it must not carry path steps. ".."
// is refused anywhere, so "a..b" fails too. The length is counted in characters, not bytes.
bool CreationsStore::isValidUUID(std::string_view uuid)
{
    if (uuid.empty() || uuid.find('/') != std::string_view::npos || uuid.find("..") != std::string_view::npos)
        return false;
    return text::characterCount(uuid) <= maxUUIDLength;
}

CreationsStore::CreationsStore(fs::path baseDirectory, std::shared_ptr<CreationsImageLibrary> images)
    : m_baseDirectory(std::move(baseDirectory))
    , m_images(std::move(images))
{
}

CreationsManifest CreationsStore::manifest() const
{
    CreationsManifest manifest;
    for (const auto& [kind, folder] : dirKinds()) {
        auto entries = visibleEntries(m_baseDirectory / folder);
        // A kind whose folder cannot be listed, for instance because nothing was ever made, adds
        // no entries and does not fail the manifest.
        if (!entries)
            continue;
        for (const auto& entry : *entries) {
            std::error_code error;
            if (entry.is_directory(error))
                manifest.entries.push_back({ kind, entry.path().filename().string() });
        }
    }
    if (m_images) {
        for (auto& uuid : m_images->allUUIDs())
            manifest.entries.push_back({ std::string(imageKind), std::move(uuid) });
    }
    return manifest;
}

std::optional<CreationItem> CreationsStore::readItem(std::string_view kind, std::string_view uuid) const
{
    if (!isValidUUID(uuid))
        return std::nullopt;
    if (kind == imageKind)
        return readImage(std::string(uuid));
    auto row = dirKinds().find(kind);
    if (row == dirKinds().end())
        return std::nullopt;
    return readFolder(row->first, row->second, std::string(uuid));
}

// The record and the image bytes are both required; a missing or empty thumbnail is left out of
// the item.
std::optional<CreationItem> CreationsStore::readImage(const std::string& uuid) const
{
    if (!m_images)
        return std::nullopt;
    auto record = m_images->record(uuid);
    if (!record)
        return std::nullopt;
    auto image = m_images->imageBytes(uuid);
    if (!image)
        return std::nullopt;
    CreationItem item { std::string(imageKind), uuid, { { std::string(imageFileName), base::base64Encode(*image) } }, std::move(record) };
    if (auto thumbnail = m_images->thumbnailBytes(uuid); thumbnail && !thumbnail->empty())
        item.files.push_back({ std::string(thumbnailFileName), base::base64Encode(*thumbnail) });
    return item;
}

// Packs the top level of the folder: subfolders and unreadable files are skipped. When no file
// remains the result is nothing, so an empty creation is never sent as an item.
std::optional<CreationItem> CreationsStore::readFolder(const std::string& kind, const std::string& folder, const std::string& uuid) const
{
    auto entries = visibleEntries(m_baseDirectory / folder / uuid);
    if (!entries)
        return std::nullopt;
    CreationItem item { kind, uuid, {}, std::nullopt };
    for (const auto& entry : *entries) {
        std::error_code error;
        if (entry.is_directory(error))
            continue;
        auto contents = base::readFile(entry.path().string());
        if (!contents)
            continue;
        item.files.push_back({ entry.path().filename().string(), base::base64Encode(*contents) });
    }
    if (item.files.empty())
        return std::nullopt;
    return item;
}

bool CreationsStore::applyItem(const CreationItem& item) const
{
    if (!isValidUUID(item.uuid))
        return false;
    if (item.kind == imageKind)
        return applyImage(item);
    auto row = dirKinds().find(item.kind);
    if (row == dirKinds().end())
        return false;
    return applyFolder(item, row->second);
}

bool CreationsStore::applyImage(const CreationItem& item) const
{
    if (!m_images || !item.imageRecord)
        return false;
    auto image = decodedBlob(item.files, imageFileName);
    if (!image)
        return false;
    // The thumbnail is optional, so one that is absent or does not decode is passed on as none and
    // the image is still offered to the library.
    return m_images->upsert(*item.imageRecord, *image, decodedBlob(item.files, thumbnailFileName));
}

// Fills a hidden-style staging folder and then renames it, so the creation appears under its uuid
// in one step. An existing creation is neither overwritten nor merged.
bool CreationsStore::applyFolder(const CreationItem& item, const std::string& folder) const
{
    auto kindFolder = m_baseDirectory / folder;
    auto target = kindFolder / item.uuid;
    std::error_code error;
    // symlink_status looks at the link itself, so even a link whose target is gone counts as
    // already present.
    if (fs::exists(fs::symlink_status(target, error)))
        return true;
    fs::create_directories(kindFolder, error);
    // Staging sits beside the target because a rename cannot cross file systems.
    auto staging = kindFolder / (std::string(stagingPrefix) + item.uuid);
    // Files left by an interrupted attempt would otherwise end up in this creation.
    removeQuietly(staging);
    // create_directories also returns false when the folder already exists, so the error code
    // tells a real failure apart.
    if (!fs::create_directories(staging, error) && error) {
        removeQuietly(staging);
        return false;
    }
    for (const auto& blob : item.files) {
        // Keeps the last path part: "a/b/notes.txt" is written as "notes.txt", and "a/" gives an
        // empty name and is skipped. Of two blobs with the same last part, the later replaces the
        // earlier.
        auto name = fs::path(blob.name).filename().string();
        if (name.empty() || name == "." || name == "..")
            continue;
        auto bytes = base::base64Decode(blob.dataB64);
        if (!bytes)
            continue;
        writeWhole(staging / name, *bytes);
    }
    fs::rename(staging, target, error);
    if (error) {
        removeQuietly(staging);
        return false;
    }
    return true;
}

} // namespace kiv::brain
