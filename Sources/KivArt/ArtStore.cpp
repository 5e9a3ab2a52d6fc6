#include "KivArt/ArtStore.h"

namespace kiv::art {

ArtStore::ArtStore(std::shared_ptr<ArtRenderPort> renderer, std::string galleryDirectory)
    : m_renderer(std::move(renderer))
    , m_galleryDirectory(std::move(galleryDirectory))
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
        auto gallery = std::make_unique<ArtGallery>(m_galleryDirectory);
        gallery->initialize();
        m_gallery = std::move(gallery);
    });
    return *m_gallery;
}

} // namespace kiv::art
