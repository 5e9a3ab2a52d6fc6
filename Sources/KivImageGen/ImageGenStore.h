#pragma once

#include "KivImageGen/ImageGenEngine.h"
#include "KivSQLite/StoreState.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::imagegen {

// The one image engine of a brain and the library it keeps its pictures
// in, both made on first use.
class ImageGenStore {
public:
    struct Settings {
        // The library's folder.
        std::string baseDirectory {};
        // Where library.db's backups go; none are kept when empty.
        std::string backupsDirectory {};
        std::shared_ptr<flux::FluxGenerator> flux {};
        std::shared_ptr<flux::KontextGenerator> kontext {};
        std::string pollinationsOrigin {};
        std::function<bool()> localOnlyMode {};
        std::function<void(const ImageCreation&)> announce {};
        ImageGenEngine::Log log {};
    };

    explicit ImageGenStore(Settings settings);

    std::shared_ptr<ImageGenEngine> engine();
    std::shared_ptr<imagelibrary::ImageLibrary> currentLibrary();
    // Why the library's file could not be opened, once an open was tried.
    std::optional<sqlite::StoreState> libraryState();
    std::string libraryPath() const;

private:
    const Settings m_settings;
    std::mutex m_mutex;
    std::shared_ptr<imagelibrary::ImageLibrary> m_library;
    std::shared_ptr<ImageGenEngine> m_engine;
};

} // namespace kiv::imagegen
