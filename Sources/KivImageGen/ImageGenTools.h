#pragma once

#include "KivImageGen/ImageGenEngine.h"

#include "KivBase/NlohmannJson.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::imagegen {

// Shows a finished picture's page on the canvas and returns once it is
// there: the page, and the kept file with its media type when the library
// kept it.
using CanvasDelivery = std::function<void(const std::string& title, const std::string& page,
    const std::optional<std::string>& attachmentPath, const std::optional<std::string>& mediaType)>;

// The page a picture is shown in on the canvas.
namespace imagecanvas {
std::string html(std::string_view title, std::string_view imageData, std::int64_t width, std::int64_t height, std::string_view backend,
    std::string_view model);
// The engine's name as the page shows it.
std::string friendlyName(std::string_view backend, std::string_view model);
}

// The picture tools for the models: "generate_image" (text to image, or an
// edit of a picture file) and "generate_image_b64" (an edit of a picture
// given inline). Each call runs one request through the engine, puts the
// picture on the canvas and answers one line of JSON.
class ImageGenTools {
public:
    static constexpr std::array<std::string_view, 2> toolNames { "generate_image", "generate_image_b64" };
    // A reference picture larger than this is not read.
    static constexpr std::uintmax_t kMaxReferenceBytes = 50 * 1024 * 1024;

    struct Dependencies {
        std::function<std::shared_ptr<ImageGenEngine>()> engine {};
        CanvasDelivery deliver {};
        std::function<void(std::string_view)> log {};
        // Why the picture library's file cannot keep a picture, as the fields
        // an answer carries ({"error", "file", "cause", "fix"}); none while it
        // can. Asked before any picture is made.
        std::function<std::optional<nlohmann::json>()> unservedLibrary {};
    };

    explicit ImageGenTools(Dependencies dependencies);

    static std::optional<nlohmann::json> definition(std::string_view name);
    std::string execute(std::string_view name, const nlohmann::json& args) const;

    // The bytes of a reference picture named by a model: a regular file
    // (links followed) of at most kMaxReferenceBytes that begins as a PNG,
    // JPEG or WebP does; nothing otherwise.
    static std::optional<std::string> readReferencePicture(const std::string& path);

private:
    std::string generate(const nlohmann::json& args) const;
    std::string generateFromBase64(const nlohmann::json& args) const;
    std::string runAndDeliver(const std::string& prompt, std::optional<std::string> reference, std::int64_t width, std::int64_t height,
        const std::string& title, std::optional<std::string> parentUUID) const;

    Dependencies m_deps;
};

} // namespace kiv::imagegen
