#pragma once

#include "KivImageGen/CreationItem.h"
#include "KivImageLibrary/ImageRecord.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::flux {
class FluxGenerator;
class KontextGenerator;
}
namespace kiv::imagelibrary {
class ImageLibrary;
}

namespace kiv::imagegen {

class PollinationsBackend;

enum class ImageGenBackend {
    automatic,
    kontext,
    flux,
    pollinations,
};

// "auto", "kontext", "flux", "pollinations": what the library stores and the tools report.
std::string_view rawValue(ImageGenBackend backend);
// Exact, case-sensitive.
std::optional<ImageGenBackend> backendFromRawValue(std::string_view text);

struct ImageGenRequest {
    std::string prompt {};
    // Present: edit this picture.
    std::optional<std::string> referenceImageData {};
    std::int64_t width { 1024 };
    std::int64_t height { 1024 };
    std::int64_t steps { 20 };
    ImageGenBackend backend { ImageGenBackend::automatic };
    // The library uuid of the picture this one comes from.
    std::optional<std::string> parentUUID {};
};

struct ImageGenResult {
    std::string data {};
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    // Never `automatic`.
    ImageGenBackend backend { ImageGenBackend::pollinations };
    std::string model {};
    // Absent when the library could not keep the picture.
    std::optional<imagelibrary::ImageRecord> savedRecord {};
};

// A kept picture as the creations list shows it.
using ImageCreation = CreationItem;

// Turns one request into one kept picture: the local edit or text-to-image
// workflow when the ComfyUI server offers it, else (or when it fails) the
// hosted service once, unless the user keeps to local models.
class ImageGenEngine {
public:
    using Log = std::function<void(std::string_view level, const std::string& message)>;

    struct Parts {
        std::shared_ptr<imagelibrary::ImageLibrary> library {};
        std::shared_ptr<flux::FluxGenerator> flux {};
        std::shared_ptr<flux::KontextGenerator> kontext {};
        std::shared_ptr<PollinationsBackend> pollinations {};
        // Read afresh before every hosted fallback.
        std::function<bool()> localOnlyMode {};
        // Hears every kept picture, before `generate` returns.
        std::function<void(const ImageCreation&)> announce {};
        Log log {};
    };

    static constexpr double kKontextGuidance = 2.5;
    static constexpr std::int64_t kFewestFluxSteps = 4;

    explicit ImageGenEngine(Parts parts);

    // A failure answers its cause, naming each backend tried, for the caller
    // to say once; the engine's own lines are debug lines.
    std::expected<ImageGenResult, std::string> generate(const ImageGenRequest& request);

    ImageGenBackend resolveBackend(ImageGenBackend requested, bool hasReference);

    // Why the hosted service is held as failing, while it is.
    std::optional<std::string> hostedOutage() const;
    // The hosted service's failure while it is held and no local ComfyUI
    // server answers, so no service is left to try: a caller with more
    // pictures to make stops instead of asking again.
    std::optional<std::string> everyServiceFailing();

    // The prompt's lines joined by one space, cut to 57 characters and "…"
    // when longer than 60.
    static std::string truncatedTitle(std::string_view prompt);
    // The same one line, cut to `cut` characters and "…" when longer than `longest`.
    static std::string truncatedTitle(std::string_view prompt, std::size_t longest, std::size_t cut);

private:
    // `why` says why the local server made nothing, or is empty.
    std::expected<ImageGenResult, std::string> fallbackToPollinations(const ImageGenRequest& request, const std::string& why);
    ImageGenResult keep(ImageGenResult result, const ImageGenRequest& request, std::string generationType);
    void report(std::string_view level, const std::string& message) const;

    const Parts m_parts;
};

} // namespace kiv::imagegen
