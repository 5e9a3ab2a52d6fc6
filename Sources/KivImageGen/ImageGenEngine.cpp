/*
 * Turns a picture request into a picture from a local or hosted backend and has the library keep
 * it. generate asks resolveBackend which backend can serve now, runs that local workflow, and
 * hands a failed attempt to fallbackToPollinations, which makes one hosted attempt or none.
 * Pictures from both routes end in keep, which saves, announces and attaches the saved record. The
 * parts given to the constructor are the state these steps share, and the caller gets either a
 * picture or the text of the cause.
 */
#include "KivImageGen/ImageGenEngine.h"

#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivImageGen/PollinationsBackend.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>

namespace kiv::imagegen {

namespace {

// Both limits count characters, not bytes. A title of 60 stays whole, while one of 61 becomes 57
// characters plus the ellipsis, 58 in all.
constexpr std::size_t kLongestTitle = 60;
constexpr std::size_t kCutTitle = 57;
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kKontextModel = "flux1-kontext-dev_bf16";
constexpr std::string_view kFluxModel = "flux1-schnell";
constexpr std::string_view kHostedModel = "flux";
// Matched as UTF-8 bytes, so an entry can be longer than one byte: U+0085 takes two and U+2028
// takes three.
constexpr std::array<std::string_view, 7> kLineBreaks { "\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029" };

// Answers the byte length of the break that starts at `at`, or 0 when none does. The caller keeps
// `at` inside the text, since substr throws for a position past the end.
std::size_t lineBreakAt(std::string_view text, std::size_t at)
{
    for (auto lineBreak : kLineBreaks) {
        if (text.substr(at).starts_with(lineBreak))
            return lineBreak.size();
    }
    return 0;
}

} // namespace

std::string_view rawValue(ImageGenBackend backend)
{
    switch (backend) {
    case ImageGenBackend::automatic:
        return "auto";
    case ImageGenBackend::kontext:
        return "kontext";
    case ImageGenBackend::flux:
        return "flux";
    case ImageGenBackend::pollinations:
        return "pollinations";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "auto";
}

std::optional<ImageGenBackend> backendFromRawValue(std::string_view text)
{
    // Searching through rawValue keeps both directions on one spelling. A new backend must join
    // this list too, or its text would answer nullopt.
    for (auto backend : { ImageGenBackend::automatic, ImageGenBackend::kontext, ImageGenBackend::flux, ImageGenBackend::pollinations }) {
        if (rawValue(backend) == text)
            return backend;
    }
    return std::nullopt;
}

ImageGenEngine::ImageGenEngine(Parts parts)
    : m_parts(std::move(parts))
{
}

void ImageGenEngine::report(std::string_view level, const std::string& message) const
{
    // Calling an empty std::function throws, so without a log the message is dropped.
    if (m_parts.log)
        m_parts.log(level, message);
}

std::string ImageGenEngine::truncatedTitle(std::string_view prompt)
{
    return truncatedTitle(prompt, kLongestTitle, kCutTitle);
}

// Gathers the text between breaks into pieces and joins them with one space. Empty pieces are
// dropped, so "a\n\nb" becomes "a b", and breaks at either end leave no space. Spaces inside a
// line stay as they are.
std::string ImageGenEngine::truncatedTitle(std::string_view prompt, std::size_t longest, std::size_t cut)
{
    std::string joined;
    std::string piece;
    auto endPiece = [&] {
        if (piece.empty())
            return;
        if (!joined.empty())
            joined += ' ';
        joined += piece;
        piece.clear();
    };
    for (std::size_t at = 0; at < prompt.size();) {
        // "\r\n" is one break: "\r" then "\n" each end an empty piece at most.
        if (auto length = lineBreakAt(prompt, at)) {
            endPiece();
            at += length;
            continue;
        }
        // Going byte by byte keeps longer characters whole, because a UTF-8 continuation byte
        // cannot match the start of an entry in kLineBreaks.
        piece += prompt[at++];
    }
    // The last line may have no break after it, so its piece is ended here.
    endPiece();
    if (text::characterCount(joined) <= longest)
        return joined;
    return text::characterPrefix(joined, cut) + std::string(kEllipsis);
}

// Probes at most one local server. An automatic request goes to kontext with a reference and to
// flux without one, and either becomes pollinations when its check fails. An explicit flux request
// stays with flux even when it carries a reference, which generate then leaves unused.
ImageGenBackend ImageGenEngine::resolveBackend(ImageGenBackend requested, bool hasReference)
{
    auto editing = requested == ImageGenBackend::kontext || (requested == ImageGenBackend::automatic && hasReference);
    if (requested == ImageGenBackend::pollinations)
        return ImageGenBackend::pollinations;
    if (editing)
        return m_parts.kontext->checkAvailable() ? ImageGenBackend::kontext : ImageGenBackend::pollinations;
    return m_parts.flux->checkComfyUI() ? ImageGenBackend::flux : ImageGenBackend::pollinations;
}

std::optional<std::string> ImageGenEngine::hostedOutage() const
{
    return m_parts.pollinations ? m_parts.pollinations->outage() : std::nullopt;
}

std::optional<std::string> ImageGenEngine::everyServiceFailing()
{
    auto outage = hostedOutage();
    // The held outage is looked at first, so ComfyUI is asked only when there is one.
    if (!outage || m_parts.flux->checkComfyUI())
        return std::nullopt;
    return outage;
}

std::expected<ImageGenResult, std::string> ImageGenEngine::generate(const ImageGenRequest& request)
{
    auto resolved = resolveBackend(request.backend, request.referenceImageData.has_value());
    report("debug", fmt::format("image gen \u2192 {} (req={})", rawValue(resolved), rawValue(request.backend)));
    if (resolved == ImageGenBackend::kontext) {
        std::optional<flux::GeneratedPicture> edited;
        // An explicit kontext request can arrive without a picture to edit. `edited` then stays
        // empty and the request takes the same fallback as a failed workflow.
        if (request.referenceImageData)
            edited = m_parts.kontext->generate(request.prompt, *request.referenceImageData, request.steps, kKontextGuidance);
        if (!edited) {
            report("debug", "kontext failed; trying pollinations text-only fallback");
            return fallbackToPollinations(request, "ComfyUI's edit workflow made no picture");
        }
        // An edit ignores the requested width and height, so the size recorded is the one the
        // workflow answered.
        return keep({ std::move(edited->data), edited->width, edited->height, ImageGenBackend::kontext, std::string(kKontextModel), {} }, request,
            request.parentUUID ? "variation" : "edit");
    }
    if (resolved == ImageGenBackend::flux) {
        // Raises a low step count to the minimum: 2 becomes 4, while the default 20 stays.
        auto made = m_parts.flux->generate(request.prompt, request.width, request.height, std::max(request.steps, kFewestFluxSteps));
        if (!made) {
            report("debug", "flux failed; trying pollinations fallback");
            return fallbackToPollinations(request, "ComfyUI's text-to-image workflow made no picture");
        }
        return keep({ std::move(made->data), made->width, made->height, ImageGenBackend::flux, std::string(kFluxModel), {} }, request, "original");
    }
    // A caller who asked for the hosted service gets no local cause. Otherwise a failed check in
    // resolveBackend led here, and that is told if the hosted attempt fails too.
    return fallbackToPollinations(request, request.backend == ImageGenBackend::pollinations ? "" : "no ComfyUI server answers on this computer");
}

std::expected<ImageGenResult, std::string> ImageGenEngine::fallbackToPollinations(const ImageGenRequest& request, const std::string& why)
{
    const auto local = why.empty() ? std::string() : why + "; ";
    // Applies to an explicit pollinations request as well, and comes before the prompt is handed
    // to the hosted backend. Without a callback the hosted service may be asked.
    if (m_parts.localOnlyMode && m_parts.localOnlyMode()) {
        report("debug", "pollinations fallback skipped \u2014 kiv.localOnlyMode is ON");
        return std::unexpected(local + "the hosted Pollinations is not asked while kiv.localOnlyMode is on");
    }
    auto hosted = m_parts.pollinations->generate(request.prompt, request.width, request.height, std::nullopt, std::string(kHostedModel));
    if (!hosted) {
        report("debug", hosted.error());
        return std::unexpected(local + hosted.error());
    }
    return keep({ std::move(hosted->data), hosted->width, hosted->height, ImageGenBackend::pollinations, std::string(kHostedModel), {} }, request,
        "original");
}

// A failed save does not lose the picture: it is returned without a record and is not announced.
// The announcement needs the uuid and paths that saving produces, so it has to come after it.
ImageGenResult ImageGenEngine::keep(ImageGenResult result, const ImageGenRequest& request, std::string generationType)
{
    auto saved = m_parts.library->save({ .imageData = result.data, .prompt = request.prompt, .backend = std::string(rawValue(result.backend)),
        .model = result.model, .width = result.width, .height = result.height, .parentUUID = request.parentUUID,
        .generationType = std::move(generationType) });
    if (!saved)
        return result;
    if (m_parts.announce) {
        m_parts.announce({ .id = saved->uuid, .title = truncatedTitle(request.prompt), .filePath = saved->filePath,
            .thumbnailPath = saved->thumbnailPath, .width = result.width, .height = result.height,
            .backend = std::string(rawValue(result.backend)), .model = result.model, .createdAt = std::chrono::system_clock::now(),
            .mediaType = "image/png" });
    }
    // Moved last, because the announcement above still reads the record.
    result.savedRecord = std::move(saved);
    return result;
}

} // namespace kiv::imagegen
