/*
 * Stores art pieces as records of an image library and turns such records back into ArtPiece
 * values. Saving puts the code and title into the record's metadata and adds the "art" tag, which
 * list later searches for. Reading goes through pieceOf, which rejects records whose backend name
 * is unknown.
 */
#include "KivArt/ArtGallery.h"

#include "KivImageGen/Thumbnailer.h"
#include "KivImageLibrary/ImageLibrary.h"

namespace kiv::art {

namespace {

std::optional<ArtPiece> pieceOf(const imagelibrary::ImageRecord& record)
{
    auto backend = backendNamed(record.backend);
    if (!backend)
        return std::nullopt;
    // Both metadata entries are optional on reading: a missing title falls back to the record's
    // prompt, and missing code becomes an empty string.
    auto code = record.metadata.find("code");
    auto title = record.metadata.find("title");
    return ArtPiece { record.uuid, *backend, title != record.metadata.end() ? std::optional(title->second) : record.prompt,
        code != record.metadata.end() ? code->second : std::string(), record.width, record.height, record.filePath, record.thumbnailPath,
        record.createdAt, record.tags };
}

} // namespace

// The library is built from m_baseDir, so that member must stay declared before m_library. The
// lambda supplies the thumbnail writer with the gallery's fixed width.
ArtGallery::ArtGallery(std::string baseDir, std::string backupsDirectory)
    : m_baseDir(std::move(baseDir))
    , m_library(std::make_unique<imagelibrary::ImageLibrary>(m_baseDir, imagelibrary::LibraryLog {},
          [](const std::string& source, const std::string& destination) {
              imagegen::writeThumbnailToWidth(source, destination, kThumbnailWidth);
          }))
{
    if (!backupsDirectory.empty())
        m_library->keepBackupsIn(std::move(backupsDirectory));
}

// Defined here because the header only forward-declares ImageLibrary, and unique_ptr needs the
// complete type to delete it.
ArtGallery::~ArtGallery() = default;

std::optional<sqlite::StoreState> ArtGallery::storeState() const { return m_library->storeState(); }

void ArtGallery::initialize()
{
    m_library->initialize();
}

std::optional<ArtPiece> ArtGallery::save(const ArtRenderResult& result, const std::string& code, const std::optional<std::string>& title,
    const std::vector<std::string>& tags)
{
    // Bytes whose picture size cannot be read are turned away before a record is made.
    if (!imagegen::pictureSize(result.image.bytes))
        return std::nullopt;
    imagelibrary::NewImage image;
    image.imageData = result.image.bytes;
    image.prompt = title;
    image.backend = std::string(nameOf(result.backend));
    image.width = result.width;
    image.height = result.height;
    image.tags = tags;
    // The tag is added after the caller's own; without it list would not find the piece.
    image.tags.emplace_back("art");
    image.generationType = "original";
    image.metadata = { { "code", code }, { "kind", "art" } };
    if (title)
        image.metadata.emplace("title", *title);
    auto record = m_library->save(image);
    if (!record)
        return std::nullopt;
    auto piece = pieceOf(*record);
    // The piece returned carries exactly the title the caller gave, none included, whatever the
    // record fell back to.
    if (piece)
        piece->title = title;
    return piece;
}

std::vector<ArtPiece> ArtGallery::list(int limit)
{
    imagelibrary::ImageSearch search;
    search.tags = std::vector<std::string> { "art" };
    search.limit = limit;
    search.sortBy = "newest";
    std::vector<ArtPiece> pieces;
    // The limit applies to the search, before records of an unknown backend are dropped, so the
    // result can be shorter than the limit even when more pieces exist.
    for (const auto& record : m_library->search(search).records)
        if (auto piece = pieceOf(record))
            pieces.push_back(std::move(*piece));
    return pieces;
}

std::optional<ArtPiece> ArtGallery::get(const std::string& id)
{
    auto record = m_library->get(id);
    return record ? pieceOf(*record) : std::nullopt;
}

} // namespace kiv::art
