#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivImageLibrary/ImageRecord.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreState.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::sqlite {
class Database;
class Statement;
}

namespace kiv::imagelibrary {

// Takes a level ("error", "info") and a message.
using LibraryLog = std::function<void(std::string_view level, const std::string& message)>;
// Makes the thumbnail of the picture at the first path at the second path;
// making none is allowed.
using Thumbnailer = std::function<void(const std::string& source, const std::string& destination)>;

// What `save` keeps beside the bytes.
struct NewImage {
    std::string imageData {};
    std::optional<std::string> prompt {};
    std::optional<std::string> revisedPrompt {};
    std::string backend {};
    std::optional<std::string> model {};
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    std::optional<std::string> style {};
    std::optional<std::string> quality {};
    std::vector<std::string> tags {};
    std::optional<std::string> parentUUID {};
    std::string generationType { "original" };
    std::map<std::string, std::string> metadata {};
};

struct ImageSearch {
    std::optional<std::string> query {};
    std::optional<std::vector<std::string>> tags {};
    bool favoritesOnly { false };
    int page { 1 };
    int limit { 40 };
    // "newest", "oldest", "largest" or "smallest"; anything else is "newest".
    std::string sortBy { "newest" };
};

struct ImagePage {
    std::vector<ImageRecord> records {};
    int total { 0 };
};

// Generated pictures under one folder: "library.db" with one row per
// picture, "images/<UUID>.png" with its bytes as given and
// "thumbnails/<UUID>_thumb.png". Calls run one at a time; none throws, and
// a failure gives the empty answer after a line to the log.
class ImageLibrary {
public:
    static constexpr std::string_view kDatabaseName = "library.db";
    static constexpr std::string_view kImagesFolder = "images";
    static constexpr std::string_view kThumbnailsFolder = "thumbnails";

    explicit ImageLibrary(std::string baseDirectory, LibraryLog log = {}, Thumbnailer thumbnailer = {});
    ~ImageLibrary();
    ImageLibrary(const ImageLibrary&) = delete;
    ImageLibrary& operator=(const ImageLibrary&) = delete;

    // Keeps a backup of library.db in `folder`: the day's copy at the open
    // and one after the day's first write, through the one backup runner.
    // Called before `initialize`; a library without it keeps none.
    void keepBackupsIn(std::string folder);
    // Makes the folders and opens the database; again after a failed open.
    void initialize();
    bool isReady() const;
    // Why library.db could not be opened, when it could not.
    std::optional<sqlite::StoreState> storeState() const;
    const std::string& databasePath() const { return m_databasePath; }
    const std::string& baseDirectory() const { return m_baseDirectory; }

    std::optional<ImageRecord> save(const NewImage& image);
    // Newest first.
    std::vector<std::string> allUUIDs();
    // A record from elsewhere, with its bytes; true when its uuid is stored
    // afterwards. Only a canonical UUID names files here.
    bool upsert(const ImageRecord& record, const std::string& imageData, const std::optional<std::string>& thumbnailData);
    std::optional<ImageRecord> get(const std::string& uuid);
    std::optional<std::string> imageData(const std::string& uuid);
    std::optional<std::string> thumbnailData(const std::string& uuid);
    ImagePage search(const ImageSearch& search);
    bool addTags(const std::string& uuid, const std::vector<std::string>& tags);
    bool setFavorite(const std::string& uuid, bool favorite);
    bool remove(const std::string& uuid);
    // Replaces the file at `destination` only once the copy is whole.
    bool exportImage(const std::string& uuid, const std::string& destination);
    // "total_images", "total_size_bytes", "favorites" and "backends".
    nlohmann::json stats();

private:
    void exec(std::string_view sql);
    bool execUpdate(std::string_view sql, const std::vector<std::variant<std::string, std::int64_t>>& bindings);
    std::optional<ImageRecord> find(const std::string& uuid);
    std::string imagePath(const std::string& uuid) const;
    std::string thumbnailPath(const std::string& uuid) const;
    void report(std::string_view level, const std::string& message) const;
    void backUp(bool afterWrite);

    const std::string m_baseDirectory;
    const std::string m_imagesDirectory;
    const std::string m_thumbnailsDirectory;
    const std::string m_databasePath;
    const LibraryLog m_log;
    const Thumbnailer m_thumbnailer;

    mutable std::recursive_mutex m_mutex;
    mutable sqlite::StateReading m_stateReading;
    std::unique_ptr<sqlite::Database> m_database {};
    std::optional<sqlite::StoreState> m_state {};
    std::optional<sqlite::BackupRunner> m_backups {};
};

} // namespace kiv::imagelibrary
