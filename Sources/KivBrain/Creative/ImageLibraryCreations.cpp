#include "KivBrain/Creative/ImageLibraryCreations.h"

#include "KivImageLibrary/ImageLibrary.h"

namespace kiv::brain {

ImageLibraryCreations::ImageLibraryCreations(Current current)
    : m_current(std::move(current))
{
}

std::vector<std::string> ImageLibraryCreations::allUUIDs()
{
    auto library = m_current();
    return library ? library->allUUIDs() : std::vector<std::string> {};
}

std::optional<nlohmann::json> ImageLibraryCreations::record(const std::string& uuid)
{
    auto library = m_current();
    auto found = library ? library->get(uuid) : std::nullopt;
    if (!found)
        return std::nullopt;
    return imagelibrary::toJson(*found);
}

std::optional<std::string> ImageLibraryCreations::imageBytes(const std::string& uuid)
{
    auto library = m_current();
    return library ? library->imageData(uuid) : std::nullopt;
}

std::optional<std::string> ImageLibraryCreations::thumbnailBytes(const std::string& uuid)
{
    auto library = m_current();
    return library ? library->thumbnailData(uuid) : std::nullopt;
}

bool ImageLibraryCreations::upsert(const nlohmann::json& record, const std::string& image, const std::optional<std::string>& thumbnail)
{
    auto library = m_current();
    if (!library)
        return false;
    auto decoded = imagelibrary::recordFromJson(record);
    return decoded && library->upsert(*decoded, image, thumbnail);
}

} // namespace kiv::brain
