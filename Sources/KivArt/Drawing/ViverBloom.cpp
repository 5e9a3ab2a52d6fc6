/*
 * Runs the two drawing tools, one for single figures and one for triptych sheets, and builds the
 * HTML page that shows what they made. Each tool reads the number of variants, has the batch
 * drawn, and fails only when no picture at all came back; otherwise the page goes to show() and a
 * JSON list of the same pictures is returned. The page carries its pictures inline as Base64 text,
 * so bloomGridHTML first measures the bare markup and then shares what is left of the size limit
 * among the pictures, shrinking those too big for their share.
 */
#include "KivArtDrawing/Viver.h"

#include "KivArtDrawing/ViverAnswers.h"
#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivImageGen/ImageGenEngine.h"
#include "KivImageGen/Thumbnailer.h"
#include "KivText/Text.h"

#include <set>

#include <fmt/format.h>

namespace kiv::art {

namespace {

constexpr std::string_view gridHead = "<!doctype html>\n"
                                      "<html><head><meta charset=\"utf-8\"><title>Dancer Bloom</title>\n"
                                      "<style>\n"
                                      "html,body{margin:0;padding:0;background:#0a0a0a;color:#bbb;\n"
                                      "  font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;}\n"
                                      ".grid{display:grid;gap:14px;padding:14px;\n"
                                      "  grid-template-columns:repeat(auto-fit,minmax(260px,1fr));}\n"
                                      "figure{margin:0;background:#141414;border-radius:8px;overflow:hidden;\n"
                                      "  box-shadow:0 6px 20px rgba(0,0,0,0.5);display:flex;flex-direction:column;}\n"
                                      "figure img{width:100%;height:auto;display:block;background:#000;}\n"
                                      "figcaption{padding:8px 10px;font-size:11px;display:flex;\n"
                                      "  justify-content:space-between;align-items:center;letter-spacing:0.3px;}\n"
                                      ".label{color:#e8e8e8;font-weight:500;}\n"
                                      ".sub{opacity:0.55;}\n"
                                      "</style></head><body>\n"
                                      "<div class=\"grid\">";
constexpr std::string_view gridTail = "</div>\n</body></html>";
constexpr std::string_view pngSource = "data:image/png;base64,";
// The widths a picture too large for its share of the page is tried at.
constexpr std::array<int, 4> copyWidths { 1024, 512, 256, 128 };

// One figure of the page. bloomGridHTML also calls this with an empty `encoded` to learn the size
// of the markup alone, so the picture text must go in exactly once and nothing else may depend on
// it. The captions are escaped because they land in markup; Base64 text needs none, as its
// alphabet holds no HTML special character.
std::string block(const Viver::BloomImage& image, std::string_view encoded)
{
    const auto label = text::escapedHTML(fmt::format("{} \u00b7 {}", image.dancerLabel, image.soulName));
    // Variants count from 0 inside and from 1 in the caption, so variant 0 reads as v1.
    const auto sub = text::escapedHTML(fmt::format("v{} \u00b7 {}", image.variant + 1, image.backend));
    return fmt::format("<figure>\n  <img src=\"{}{}\" alt=\"{}\">\n  <figcaption><span class=\"label\">{}</span><span class=\"sub\">{}</span>"
                       "</figcaption>\n</figure>",
        pngSource, encoded, label, label, sub);
}

// The picture's bytes, or a smaller copy of them whose Base64 text fits `budget`.
std::optional<std::string> fitted(std::string bytes, std::size_t budget)
{
    // The budget is for the encoded text, which is about a third longer than the bytes: 300 bytes
    // become 400 characters.
    if (base::base64EncodedLength(bytes.size()) <= budget)
        return bytes;
    // The widths go down, so the first copy that fits is the widest of those tried. Each is scaled
    // from the original bytes, not from the copy before it, so scaling losses do not add up.
    for (auto width : copyWidths) {
        auto copy = imagegen::scaledPNG(bytes, width);
        if (!copy)
            return std::nullopt;
        if (base::base64EncodedLength(copy->size()) <= budget)
            return copy;
    }
    // Even the narrowest copy was too long; the caller then leaves the picture off the page.
    return std::nullopt;
}

// `variant` stays zero-based here, one below the number in the page's caption. A sheet gets no
// `dancer` entry, because triptychHand gives all sheets the same fixed label.
nlohmann::json imageObject(const Viver::BloomImage& image, bool sheet)
{
    nlohmann::json object { { "backend", image.backend }, { "height", image.height }, { "path", image.filePath }, { "soul", image.soulName },
        { "uuid", image.imageUUID }, { "variant", image.variant }, { "width", image.width } };
    if (!sheet)
        object["dancer"] = image.dancerLabel;
    return object;
}

// Counts the different keys among the pictures that were made, so a dancer or soul whose drawings
// all failed does not count.
template <typename Key>
std::size_t distinct(const std::vector<Viver::BloomImage>& images, Key key)
{
    std::set<std::string> seen;
    for (const auto& image : images)
        seen.insert(key(image));
    return seen.size();
}

// Why a call made nothing: the hosted service's failure, which names the
// network or the proxy, or the last backend's failure.
std::string nothingMadeReason(std::string_view tool, const std::shared_ptr<imagegen::ImageGenEngine>& engine, std::string_view lastFailure)
{
    // Without an engine there is no outage to name, and the message falls back to the last
    // failure.
    auto outage = engine ? engine->everyServiceFailing() : std::nullopt;
    if (outage)
        return fmt::format("{} made no drawings: no ComfyUI server answers on this computer and the picture service Pollinations failed "
                           "({}). Mend what that names, or start a ComfyUI server on this computer (Kiv looks for it on port 8188), and "
                           "ask again.",
            tool, *outage);
    return fmt::format("{} made no drawings: every picture backend failed (ComfyUI, then Pollinations); the last said: {}", tool, lastFailure);
}

// The number is not limited here; drawBloom and drawTriptychs clamp it to 1 to 4.
std::int64_t variantsRead(const nlohmann::json& args)
{
    return viveranswers::wholeNumber(args, "variants", 1);
}

} // namespace

std::string Viver::bloomGridHTML(const std::vector<BloomImage>& images, std::size_t pageLimit)
{
    struct Entry {
        const BloomImage* image;
        std::string bytes;
    };
    std::vector<Entry> readable;
    std::size_t fixed = gridHead.size() + gridTail.size();
    std::size_t encodedTotal = 0;
    for (const auto& image : images) {
        // A picture whose file cannot be read is dropped before the sums, so it takes no share of
        // the room.
        auto bytes = base::readRegularFile(image.filePath);
        if (!bytes)
            continue;
        fixed += block(image, {}).size();
        // The length has to be taken before the bytes are moved into the entry.
        encodedTotal += base::base64EncodedLength(bytes->size());
        readable.push_back({ &image, std::move(*bytes) });
    }
    // The sizes are unsigned, so a limit below the markup's size must become 0 here instead of
    // wrapping to a huge number. With a limit of 1,000,000 and 10,000 of markup the room is
    // 990,000; nine pictures that together exceed it get 110,000 characters each.
    const auto room = pageLimit > fixed ? pageLimit - fixed : 0;
    // Each picture as it is while the page holds them all; else each gets an
    // equal share of the room, and one that does not fit its share even as a
    // small copy is left out.
    const auto share = encodedTotal <= room || readable.empty() ? room : room / readable.size();
    std::string page(gridHead);
    for (auto& entry : readable) {
        auto shown = fitted(std::move(entry.bytes), share);
        if (shown)
            page += block(*entry.image, base::base64Encode(*shown));
    }
    page += gridTail;
    return page;
}

// Three dancers and three souls give nine drawings for one variant and 36 for four, made one after
// another because the concurrency passed is 1. If some drawings fail, the others are still shown
// and listed with `ok` true.
std::string Viver::execBloomDrawing(const nlohmann::json& args, std::stop_token stop) const
{
    const auto variants = variantsRead(args);
    auto [images, lastFailure] = drawBloom(defaultDancers(), drawingRoster(), variants, std::nullopt, 1, stop);
    if (images.empty())
        return errorJSON(nothingMadeReason("bloom_drawing", m_deps.engine ? m_deps.engine() : nullptr, lastFailure));
    show(fmt::format("Dancer Bloom \u00b7 {} images", images.size()), bloomGridHTML(images, canvas::CanvasStore::kMaxContentBytes));
    auto listed = nlohmann::json::array();
    for (const auto& image : images)
        listed.push_back(imageObject(image, false));
    return viveranswers::text({ { "count", images.size() },
        { "dancers", distinct(images, [](const BloomImage& image) { return image.dancerLabel; }) }, { "images", std::move(listed) },
        { "ok", true }, { "tool", "bloom_drawing" }, { "variants", variants },
        { "viver", distinct(images, [](const BloomImage& image) { return image.soulName; }) } });
}

// Draws one sheet per soul and variant, since the dancers share a sheet: three for one variant,
// twelve for four.
std::string Viver::execBloomTriptych(const nlohmann::json& args, std::stop_token stop) const
{
    const auto variants = variantsRead(args);
    auto [sheets, lastFailure] = drawTriptychs(drawingRoster(), variants, defaultDancers(), std::nullopt, 1, stop);
    if (sheets.empty())
        return errorJSON(nothingMadeReason("bloom_triptych", m_deps.engine ? m_deps.engine() : nullptr, lastFailure));
    show(fmt::format("Dancer Triptych \u00b7 {} sheets", sheets.size()), bloomGridHTML(sheets, canvas::CanvasStore::kMaxContentBytes));
    auto listed = nlohmann::json::array();
    for (const auto& sheet : sheets)
        listed.push_back(imageObject(sheet, true));
    return viveranswers::text({ { "count", sheets.size() }, { "ok", true }, { "sheets", std::move(listed) }, { "tool", "bloom_triptych" },
        { "variants", variants }, { "viver", distinct(sheets, [](const BloomImage& image) { return image.soulName; }) } });
}

} // namespace kiv::art
