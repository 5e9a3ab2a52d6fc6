/*
 * Builds the render manager and the gallery lazily, each behind its own once_flag, so using one
 * does not create the other.
 */
#include "KivArt/ArtStore.h"

namespace kiv::art {

ArtStore::ArtStore(std::shared_ptr<ArtRenderPort> renderer, std::string galleryDirectory, std::string backupsDirectory)
    : m_renderer(std::move(renderer))
    , m_galleryDirectory(std::move(galleryDirectory))
    , m_backupsDirectory(std::move(backupsDirectory))
{
}

GenerativeArtManager& ArtStore::manager()
{
    std::call_once(m_managerMade, [this] { m_manager = std::make_unique<GenerativeArtManager>(m_renderer); });
    return *m_manager;
}

ArtGallery& ArtStore::gallery()
{
    std::call_once(m_galleryMade, [this] {
        auto gallery = std::make_unique<ArtGallery>(m_galleryDirectory, m_backupsDirectory);
        gallery->initialize();
        m_gallery = std::move(gallery);
        // Published last, with release order: galleryState reads this pointer without the
        // once_flag, so it sees either null or a fully initialised gallery and never triggers the
        // open itself.
        m_opened.store(m_gallery.get(), std::memory_order_release);
    });
    return *m_gallery;
}

std::optional<sqlite::StoreState> ArtStore::galleryState() const
{
    auto* gallery = m_opened.load(std::memory_order_acquire);
    return gallery ? gallery->storeState() : std::nullopt;
}

} // namespace kiv::art
