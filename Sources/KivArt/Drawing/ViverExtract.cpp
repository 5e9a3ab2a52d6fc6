/*
 * Cuts the single figures out of an earlier triptych sheet and keeps each as a library picture of
 * its own. The tool entry checks the uuid argument and hands it to extractFigures, which finds the
 * sheet in the image library, reads its file, has the SAM2 client cut it up and saves the pieces
 * with the sheet as their parent. The saved records, not the raw pieces, then feed both the HTML
 * page and the JSON answer, so the page reads its pictures back from the library's files.
 */
#include "KivArtDrawing/Viver.h"

#include "KivArtDrawing/ViverAnswers.h"
#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivFlux/SAM2Extractor.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::art {

namespace {

constexpr std::string_view missingSheet = "extract_figures requires `triptych_uuid` (from a previous bloom_triptych output).";
constexpr std::string_view sheetLibraryClosed = "The image library is not open yet, so the triptych cannot be found. Try again once Kiv has finished starting.";
// Recorded with each saved figure; the client is not told this name by the code here.
constexpr std::string_view figureModel = "sam2.1_hiera_base_plus";

// Three fixed columns keep the figures side by side like on the sheet. The four gradients paint a
// checkerboard behind each picture, which shows through wherever a cut-out is transparent.
constexpr std::string_view figureGridHead
    = "<!doctype html>\n"
      "<html><head><meta charset=\"utf-8\"><title>Extracted Figures</title>\n"
      "<style>\n"
      "html,body{margin:0;padding:0;background:#0a0a0a;color:#bbb;font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;}\n"
      ".grid{display:grid;gap:14px;padding:14px;grid-template-columns:repeat(3,1fr);}\n"
      "figure{margin:0;background:#141414;border-radius:8px;overflow:hidden;box-shadow:0 6px 20px rgba(0,0,0,0.5);display:flex;"
      "flex-direction:column;}\n"
      "figure img{width:100%;height:auto;display:block;background-image:linear-gradient(45deg,#222 25%,transparent 25%),"
      "linear-gradient(-45deg,#222 25%,transparent 25%),linear-gradient(45deg,transparent 75%,#222 75%),"
      "linear-gradient(-45deg,transparent 75%,#222 75%);background-size:14px 14px;background-position:0 0,0 7px,7px -7px,-7px 0;}\n"
      "figcaption{padding:8px 10px;font-size:11px;letter-spacing:0.3px;}\n"
      ".label{color:#e8e8e8;font-weight:500;text-transform:uppercase;}\n"
      "</style></head><body>\n"
      "<div class=\"grid\">";

} // namespace

// Builds the page in the order of the list. A file that cannot be read counts as empty bytes, so
// that figure keeps its place and caption with no picture data, and the others do not move.
std::string Viver::extractGridHTML(const std::vector<ExtractedFigure>& figures)
{
    std::string page(figureGridHead);
    for (const auto& figure : figures) {
        const auto slot = text::escapedHTML(figure.slot);
        const auto bytes = base::readRegularFile(figure.filePath).value_or(std::string());
        page += fmt::format("<figure>\n  <img src=\"data:image/png;base64,{}\" alt=\"{}\">\n  <figcaption><span class=\"label\">{}</span>"
                            "</figcaption>\n</figure>\n",
            base::base64Encode(bytes), slot, slot);
    }
    page += "</div>\n</body></html>";
    return page;
}

// The checks go from library to record to file to SAM2, so the server is not asked before there is
// a picture to cut. Each failed check writes a short log line and returns a longer text meant for
// the tool's answer. The result is either an error or a list with at least one figure.
std::expected<std::vector<Viver::ExtractedFigure>, std::string> Viver::extractFigures(const std::string& triptychUUID, std::stop_token stop) const
{
    auto library = m_deps.library ? m_deps.library() : nullptr;
    // The null test has to come first, as isReady() is called through the pointer.
    if (!library || !library->isReady()) {
        log("[Viver] extract_figures: image library not available");
        return std::unexpected(std::string(sheetLibraryClosed));
    }
    auto sheet = library->get(triptychUUID);
    if (!sheet) {
        log("[Viver] extract_figures: no image with uuid " + triptychUUID);
        return std::unexpected("The image library holds no picture with the uuid '" + triptychUUID
            + "'. Pass the triptych_uuid a bloom_triptych call answered.");
    }
    auto bytes = base::readRegularFile(sheet->filePath);
    if (!bytes) {
        log("[Viver] extract_figures: failed to read " + sheet->filePath);
        return std::unexpected("The triptych's file " + sheet->filePath + " could not be read. Draw a new one with bloom_triptych.");
    }
    auto client = m_deps.sam2 ? m_deps.sam2() : nullptr;
    if (!client || !client->checkAvailable()) {
        log("[Viver] extract_figures: SAM2 not available \u2014 install ComfyUI-segment-anything-2");
        return std::unexpected(std::string("SAM2 is not available: no local ComfyUI server answers with the SAM2 nodes. Install "
                                           "ComfyUI-segment-anything-2 and the sam2.1_hiera_base_plus model in ComfyUI, start it, then try again."));
    }
    auto cutOuts = client->extractFigures(*bytes, sheet->width, sheet->height, stop);
    // Pieces are matched to slots by position alone, so a wrong count would leave it unclear which
    // piece belongs to which slot. Nothing is saved in that case: with three slots, an answer of
    // two pieces is refused and reported as 2 of 3, and an answer without a value as 0 of 3.
    if (!cutOuts || cutOuts->size() != figureSlots.size()) {
        log("[Viver] extract_figures: SAM2 returned no images");
        return std::unexpected(fmt::format("SAM2 on the local ComfyUI server gave {} of the {} figures, so none were kept. Try again; if it "
                                           "keeps failing, draw a triptych whose figures stand apart on a plain background.",
            cutOuts ? cutOuts->size() : 0, figureSlots.size()));
    }
    std::vector<ExtractedFigure> figures;
    for (std::size_t index = 0; index < figureSlots.size(); ++index) {
        const std::string slot(figureSlots[index]);
        // The piece is moved out of `cutOuts`, which works because each index is visited once.
        // Width and height are the sheet's, not measured from the piece. The slot goes into the
        // prompt, the tags and the metadata, and `parentUUID` ties the figure to its sheet.
        auto saved = library->save({ .imageData = std::move((*cutOuts)[index]),
            .prompt = fmt::format("Extracted {} figure from triptych {}", slot, triptychUUID),
            .backend = "sam2",
            .model = std::string(figureModel),
            .width = sheet->width,
            .height = sheet->height,
            .tags = { "corvanel", "extracted", slot },
            .parentUUID = triptychUUID,
            .generationType = "extracted",
            .metadata = { { "slot", slot } } });
        if (!saved) {
            log("[Viver] extract_figures: library save failed for slot " + slot);
            // One failed save costs that slot alone, so the list can be shorter than the slots;
            // `slot` in each entry tells which ones are there.
            continue;
        }
        // Uuid, path and size come from the record the library returned, so they describe what was
        // stored.
        figures.push_back({ .slot = slot, .imageUUID = saved->uuid, .filePath = saved->filePath, .width = saved->width, .height = saved->height });
    }
    // Reached with an empty list only if every save failed, as the number of pieces was checked
    // above.
    if (figures.empty())
        return std::unexpected(std::string("SAM2 cut out the three figures, but the image library kept none of them. Check that the disk "
                                           "has room and Kiv's data folder can be written, then try again."));
    return figures;
}

std::string Viver::execExtractFigures(const nlohmann::json& args, std::stop_token stop) const
{
    auto sheet = viveranswers::nonEmptyText(args, "triptych_uuid");
    if (!sheet)
        return errorJSON(missingSheet);
    // The bounds are checked before the text is used as a library key or quoted in messages.
    if (auto problem = viveranswers::overBounds(args, { "triptych_uuid" }))
        return errorJSON(*problem);
    auto extracted = extractFigures(*sheet, stop);
    if (!extracted)
        return errorJSON(extracted.error());
    const auto& figures = *extracted;
    // The page is shown before the answer is built, and both walk the same list, so they agree on
    // order and count. `count` may be below the number of slots when a save failed.
    show(fmt::format("Extracted Figures \u00b7 {}", figures.size()), extractGridHTML(figures));
    auto listed = nlohmann::json::array();
    for (const auto& figure : figures)
        listed.push_back({ { "height", figure.height }, { "path", figure.filePath }, { "slot", figure.slot }, { "uuid", figure.imageUUID },
            { "width", figure.width } });
    return viveranswers::text(
        { { "count", figures.size() }, { "figures", std::move(listed) }, { "ok", true }, { "tool", "extract_figures" }, { "triptych_uuid", *sheet } });
}

} // namespace kiv::art
