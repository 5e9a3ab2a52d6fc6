/*
 * Builds the picture library and the engine on first use and hands out the same shared pair
 * afterwards. One mutex guards both pointers, and engine() is where they are set, the library
 * first because the engine is given it.
 */
#include "KivImageGen/ImageGenStore.h"

#include "KivBase/Files.h"
#include "KivImageGen/PollinationsBackend.h"
#include "KivImageGen/Thumbnailer.h"
#include "KivImageLibrary/ImageLibrary.h"

namespace kiv::imagegen {

ImageGenStore::ImageGenStore(Settings settings)
    : m_settings(std::move(settings))
{
}

std::shared_ptr<ImageGenEngine> ImageGenStore::engine()
{
    // Held while the library opens, so two first callers share one library.
    std::lock_guard lock(m_mutex);
    if (m_engine)
        return m_engine;
    (void)base::createDirectories(m_settings.baseDirectory);
    // The library's callback holds its own copy of the log, so it does not depend on this store
    // staying alive.
    auto log = m_settings.log;
    m_library = std::make_shared<imagelibrary::ImageLibrary>(
        m_settings.baseDirectory,
        [log](std::string_view level, const std::string& message) {
            if (log)
                log(level, "the image library: " + message);
        },
        [](const std::string& source, const std::string& destination) { writeThumbnail(source, destination); });
    if (!m_settings.backupsDirectory.empty())
        m_library->keepBackupsIn(m_settings.backupsDirectory);
    m_library->initialize();
    auto pollinations = std::make_shared<PollinationsBackend>(m_settings.pollinationsOrigin);
    m_engine = std::make_shared<ImageGenEngine>(ImageGenEngine::Parts {
        .library = m_library,
        .flux = m_settings.flux,
        .kontext = m_settings.kontext,
        .pollinations = std::move(pollinations),
        .localOnlyMode = m_settings.localOnlyMode,
        .announce = m_settings.announce,
        .log = log,
    });
    return m_engine;
}

std::optional<sqlite::StoreState> ImageGenStore::libraryState()
{
    // Does not open the library, so nullopt also means that nobody has used it yet. The pointer is
    // copied under the lock and the state is read outside it, so other callers are not held up.
    std::shared_ptr<imagelibrary::ImageLibrary> library;
    {
        std::lock_guard lock(m_mutex);
        library = m_library;
    }
    return library ? library->storeState() : std::nullopt;
}

// Built from the constant settings alone, so it needs no lock and works before the library exists.
std::string ImageGenStore::libraryPath() const { return m_settings.baseDirectory + "/" + std::string(imagelibrary::ImageLibrary::kDatabaseName); }

std::shared_ptr<imagelibrary::ImageLibrary> ImageGenStore::currentLibrary()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_library)
            return m_library;
    }
    // engine() takes the same non-recursive mutex, so the lock above has to be released before
    // this call.
    engine();
    std::lock_guard lock(m_mutex);
    return m_library;
}

} // namespace kiv::imagegen
