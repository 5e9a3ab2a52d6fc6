#pragma once

#include "KivBrain/Creative/CreationsStore.h"

#include <functional>
#include <memory>

namespace kiv::imagelibrary {
class ImageLibrary;
}

namespace kiv::brain {

// The creations store's pictures, read from and written to an image library
// that may be made later or replaced: each call asks `current` for the one
// in use, and without one lists nothing and keeps nothing. The library
// serialises its own calls, so the sync may call from any thread as long as
// `current` may be asked there.
class ImageLibraryCreations final : public CreationsImageLibrary {
public:
    using Current = std::function<std::shared_ptr<imagelibrary::ImageLibrary>()>;

    explicit ImageLibraryCreations(Current current);

    std::vector<std::string> allUUIDs() override;
    std::optional<nlohmann::json> record(const std::string& uuid) override;
    std::optional<std::string> imageBytes(const std::string& uuid) override;
    std::optional<std::string> thumbnailBytes(const std::string& uuid) override;
    bool upsert(const nlohmann::json& record, const std::string& image, const std::optional<std::string>& thumbnail) override;

private:
    Current m_current;
};

} // namespace kiv::brain
