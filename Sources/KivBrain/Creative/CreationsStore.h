#pragma once

#include "KivBase/NlohmannJson.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

struct CreationsManifestEntry {
    std::string kind;
    std::string uuid;
    bool operator==(const CreationsManifestEntry&) const = default;
};

struct CreationsManifest {
    std::vector<CreationsManifestEntry> entries;
};

// One file of a creation: a bare file name and its bytes in Base64.
struct CreationFileBlob {
    std::string name;
    std::string dataB64;
    bool operator==(const CreationFileBlob&) const = default;
};

struct CreationItem {
    std::string kind;
    std::string uuid;
    std::vector<CreationFileBlob> files;
    // The image library's record in its own JSON form; only for images.
    std::optional<nlohmann::json> imageRecord;
};

nlohmann::json toJson(const CreationsManifest& manifest);
nlohmann::json toJson(const CreationItem& item);
std::optional<CreationItem> creationItemFromJson(const nlohmann::json& json);

// The image gallery as the creations store reaches it. The image library
// lives with the image generators; a store without one has no images.
class CreationsImageLibrary {
public:
    virtual ~CreationsImageLibrary() = default;
    // Every image's uuid, newest first.
    virtual std::vector<std::string> allUUIDs() = 0;
    virtual std::optional<nlohmann::json> record(const std::string& uuid) = 0;
    virtual std::optional<std::string> imageBytes(const std::string& uuid) = 0;
    virtual std::optional<std::string> thumbnailBytes(const std::string& uuid) = 0;
    // Writes both files and inserts the record unless one of that uuid exists.
    virtual bool upsert(const nlohmann::json& record, const std::string& image, const std::optional<std::string>& thumbnail) = 0;
};

// What this machine has made, listed, packed and unpacked for a same-owner
// peer: every image of the image library and the folder creations of the
// "spawner" and "intersector" kinds, one folder of plain files each under
// the data folder. Keeps no state between calls.
class CreationsStore {
public:
    static constexpr std::string_view imageKind = "image";
    static constexpr std::size_t maxUUIDLength = 64;
    static constexpr std::string_view stagingPrefix = ".incoming-";

    // Folder kind -> its folder under the data folder.
    static const std::map<std::string, std::string, std::less<>>& dirKinds();

    // Not empty, at most 64 characters, no "/" and no "..".
    static bool isValidUUID(std::string_view uuid);

    CreationsStore(std::filesystem::path baseDirectory, std::shared_ptr<CreationsImageLibrary> images);

    CreationsManifest manifest() const;
    std::optional<CreationItem> readItem(std::string_view kind, std::string_view uuid) const;
    // True when the creation is stored here now, also when a folder creation
    // of that uuid was here already.
    bool applyItem(const CreationItem& item) const;

private:
    std::optional<CreationItem> readImage(const std::string& uuid) const;
    std::optional<CreationItem> readFolder(const std::string& kind, const std::string& folder, const std::string& uuid) const;
    bool applyImage(const CreationItem& item) const;
    bool applyFolder(const CreationItem& item, const std::string& folder) const;

    std::filesystem::path m_baseDirectory;
    std::shared_ptr<CreationsImageLibrary> m_images;
};

} // namespace kiv::brain
