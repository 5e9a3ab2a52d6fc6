#pragma once

#include "KivArt/ArtGallery.h"
#include "KivArt/GenerativeArtManager.h"

#include <memory>
#include <mutex>
#include <string>

namespace kiv::art {

// The one render manager and the one gallery of a brain, each made on its
// first use: concurrent first calls wait for it and get the same object.
class ArtStore {
public:
    ArtStore(std::shared_ptr<ArtRenderPort> renderer, std::string galleryDirectory);

    GenerativeArtManager& manager();
    // Initialised before it is handed out.
    ArtGallery& gallery();

private:
    std::shared_ptr<ArtRenderPort> m_renderer;
    std::string m_galleryDirectory;
    std::once_flag m_managerMade;
    std::once_flag m_galleryMade;
    std::unique_ptr<GenerativeArtManager> m_manager;
    std::unique_ptr<ArtGallery> m_gallery;
};

} // namespace kiv::art
