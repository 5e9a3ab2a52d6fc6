#pragma once

#include "KivArt/GenerativeArtManager.h"
#include "KivSQLite/StoreState.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::imagelibrary {
class ImageLibrary;
struct ImageRecord;
}

namespace kiv::art {

// One kept piece of art: its picture's files, the code that drew it, its
// title and tags.
struct ArtPiece {
    std::string id;
    ArtBackend backend { ArtBackend::p5js };
    std::optional<std::string> title;
    std::string code;
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    std::string filePath;
    std::optional<std::string> thumbnailPath;
    std::string createdAt;
    std::vector<std::string> tags;
};

// The art pieces, kept in an image library of their own under `baseDir`
// ("library.db", "images", "thumbnails"): each a record tagged "art" whose
// metadata holds its code, with a thumbnail 256 pixels wide. Calls run one
// at a time.
class ArtGallery {
public:
    static constexpr int kThumbnailWidth = 256;

    // `backupsDirectory` keeps library.db's daily copies; empty keeps none.
    explicit ArtGallery(std::string baseDir, std::string backupsDirectory = {});
    ~ArtGallery();
    ArtGallery(const ArtGallery&) = delete;
    ArtGallery& operator=(const ArtGallery&) = delete;

    void initialize();
    const std::string& baseDir() const { return m_baseDir; }
    // Why library.db could not be opened, when it could not.
    std::optional<sqlite::StoreState> storeState() const;

    // None when the library cannot keep it.
    std::optional<ArtPiece> save(const ArtRenderResult& result, const std::string& code, const std::optional<std::string>& title,
        const std::vector<std::string>& tags);
    // Newest first; records of an unknown backend are left out.
    std::vector<ArtPiece> list(int limit);
    // By the exact id.
    std::optional<ArtPiece> get(const std::string& id);

private:
    std::string m_baseDir;
    std::unique_ptr<imagelibrary::ImageLibrary> m_library;
};

} // namespace kiv::art
