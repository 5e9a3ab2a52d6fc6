/*
 * Copies creations into a project's gallery folder, describes them as cards in a JSON manifest and
 * writes the page that shows them. Building starts from a list of items and replaces the manifest,
 * adding merges one card into the stored one, and canonicalizing repairs viewer paths both there
 * and in the copy inside index.html. Items are classified and their source files checked before
 * copying, since the copy step relies on that. Failed copies and writes are logged and do not stop
 * the call, so a returned result does not prove that every file was written.
 */
#include "KivWebDesigner/Gallery/WebGalleryService.h"

#include "KivWebDesigner/ConfinedFolder.h"
#include "KivWebDesigner/Gallery/SiteLibraries.h"

#include "KivBase/KIVLog.h"
#include "KivText/LogText.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <filesystem>
#include <utility>

namespace kiv::webdesigner {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kSafeIDCharacters = 40;
// A manifest or page larger than this is not a gallery's.
constexpr std::size_t kMaxManifestBytes = 8 * 1024 * 1024;
// Left open after the id because more attributes may follow; canonicalizeCardsManifest looks for
// the end of the tag itself.
constexpr std::string_view kInlineOpen = "<script id=\"kiv-cards-data\"";
constexpr std::string_view kScriptClose = "</script>";

constexpr std::array<std::string_view, 5> kImageExtensions { "png", "jpg", "jpeg", "webp", "gif" };
constexpr std::array<std::string_view, 5> kAudioExtensions { "mp3", "m4a", "wav", "aac", "ogg" };

// Escapes first and cuts second, so the limit applies to the text as it will be logged.
void logGallery(std::string_view message)
{
    base::KIVLog::info("[WebGallery] " + text::boundedForLog(text::escapedForLog(message), 1000), "");
}

// The lower-cased text after the last dot of the last component; empty
// when there is none.
std::string extensionOf(std::string_view path)
{
    // The folder part is dropped before the dot is looked for, so "a.b/c" has no extension while
    // "a/b.PNG" gives "png".
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return text::asciiLowercased(name.substr(dot + 1));
}

std::string extensionOr(std::string_view path, std::string_view fallback)
{
    auto ext = extensionOf(path);
    return ext.empty() ? std::string(fallback) : ext;
}

bool exists(const std::string& path)
{
    // Looks at the path itself without following a link, so a link whose target is gone still
    // counts as present. The error code turns a failed look into false instead of an exception.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// All or nothing: a single entry that is not an object rejects the whole manifest, so callers may
// search and index the entries without checking their type.
std::optional<json> readManifestArray(const ConfinedFolder& project, std::string_view path)
{
    auto text = project.readFile(path, kMaxManifestBytes);
    if (!text)
        return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value, which is not an array
    // and fails the next test.
    auto parsed = json::parse(*text, nullptr, false);
    if (!parsed.is_array())
        return std::nullopt;
    for (const auto& entry : parsed)
        if (!entry.is_object())
            return std::nullopt;
    return parsed;
}

// Wants a viewer path whose last component has no dot at all. "g/a/viewer" needs repair;
// "g/a/full.png" does not, because image and audio cards keep their media file under the same key.
bool needsViewerRepair(const json& entry)
{
    if (!entry.is_object() || entry.empty())
        return false;
    auto viewer = entry.find("viewer");
    if (viewer == entry.end() || !viewer->is_string() || viewer->get_ref<const std::string&>().empty())
        return false;
    const auto& path = viewer->get_ref<const std::string&>();
    const auto lower = text::asciiLowercased(path);
    if (lower.ends_with(".html") || lower.starts_with("http"))
        return false;
    const auto slash = path.rfind('/');
    const auto last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    return last.find('.') == std::string_view::npos;
}

// A repaired path ends in .html and no longer qualifies, so a second pass returns zero, which
// callers take as a sign that nothing has to be written.
int repairViewers(json& cards)
{
    int repaired = 0;
    for (auto& entry : cards)
        if (needsViewerRepair(entry)) {
            entry["viewer"] = entry["viewer"].get<std::string>() + ".html";
            ++repaired;
        }
    return repaired;
}

void writeOrLog(const ConfinedFolder& project, std::string_view path, std::string_view content)
{
    if (auto written = project.writeFile(path, content); !written)
        logGallery(written.error().message);
}

// The card's target goes under "viewer", whatever its kind. Thumbnail, model and cameras are left
// out when absent rather than written as null, and the card's width and height are not stored.
json cardObject(const WebGalleryService::Card& card)
{
    json object = { { "id", card.id }, { "title", card.title }, { "kind", WebGalleryService::rawValue(card.kind) },
        { "viewer", card.targetRel }, { "badge", card.badge } };
    if (card.thumbRel)
        object["thumb"] = *card.thumbRel;
    if (card.glbRel)
        object["glb"] = *card.glbRel;
    if (!card.cameras.empty()) {
        json cameras = json::array();
        for (const auto& camera : card.cameras)
            cameras.push_back({ { "label", camera.label }, { "yaw", camera.yawDeg }, { "pitch", camera.pitchDeg },
                { "distance", camera.distance }, { "fov", camera.fovDeg } });
        object["cameras"] = std::move(cameras);
    }
    return object;
}

} // namespace

WebGalleryService::WebGalleryService(CreationFolders folders)
    : m_files(std::move(folders))
{
}

std::string_view WebGalleryService::rawValue(CardKind kind)
{
    switch (kind) {
    case CardKind::image:
        return "image";
    case CardKind::audio:
        return "audio";
    case CardKind::zevud3e:
        return "zevud3e";
    case CardKind::sculpture:
        return "sculpture";
    case CardKind::halftone:
        return "halftone";
    case CardKind::intersector3D:
        return "intersector3D";
    case CardKind::spawner3D:
        return "spawner3D";
    }
    // Reached just by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new kind is not handled.
    return "image";
}

std::optional<WebGalleryService::Layout> WebGalleryService::layoutFromRawValue(std::string_view text)
{
    if (text == "grid")
        return Layout::grid;
    if (text == "showroom")
        return Layout::showroom;
    return std::nullopt;
}

// The media type outranks the extension: "audio/mpeg" makes a file named x.png audio. With a type
// such as "application/octet-stream" the extension decides, and "b.JPG" is an image because
// extensionOf lowers the case.
WebGalleryService::Classification WebGalleryService::classify(const CreationItem& item)
{
    const auto media = text::asciiLowercased(item.mediaType);
    if (media.starts_with("audio/"))
        return Classification::audio;
    if (media.starts_with("image/"))
        return Classification::image;
    const auto ext = extensionOf(item.filePath);
    if (std::ranges::find(kImageExtensions, ext) != kImageExtensions.end())
        return Classification::image;
    if (std::ranges::find(kAudioExtensions, ext) != kAudioExtensions.end())
        return Classification::audio;
    return Classification::unsupported;
}

// Makes a folder name out of an id by keeping letters, marks and digits of any script, hyphens and
// underscores, and turning each other character into a hyphen. Dots and slashes are among those,
// so "../x" becomes "---x" and cannot climb out of the gallery folder.
std::string WebGalleryService::safeID(std::string_view id)
{
    std::string safe;
    const auto* bytes = reinterpret_cast<const uint8_t*>(id.data());
    const auto length = static_cast<int32_t>(id.size());
    int32_t offset = 0;
    while (offset < length) {
        const auto start = offset;
        UChar32 scalar = 0;
        // Moves offset past one whole character and gives a negative scalar for ill-formed bytes.
        // Those get an empty mask below and so end up as a hyphen.
        U8_NEXT(bytes, offset, length, scalar);
        const auto mask = scalar < 0 ? 0 : U_GET_GC_MASK(scalar);
        if (scalar == '-' || scalar == '_' || (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            safe.append(id.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        else
            safe += '-';
    }
    return text::characterPrefix(safe, kSafeIDCharacters);
}

// Returns nothing when a string is not valid UTF-8, since the strict handler throws; callers then
// leave the stored file as it is.
std::optional<std::string> WebGalleryService::manifestText(const nlohmann::json& cards)
{
    std::string text;
    try {
        text = cards.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    // A solidus can stand only inside a string of the JSON text.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    // Each slash gets a backslash, so "a/b" is written as "a\/b" and still parses as "a/b". A
    // closing script tag in a title therefore cannot end the script block when this text is placed
    // in a page.
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<std::string> WebGalleryService::renderCardsManifest(const std::vector<Card>& cards)
{
    json array = json::array();
    for (const auto& card : cards)
        array.push_back(cardObject(card));
    return manifestText(array);
}

// An index page ignores the output path. Otherwise "../site/shop" loses its dots, then its leading
// slash, and gains an extension: "site/shop.html". A path with nothing left becomes
// "gallery.html".
std::string WebGalleryService::galleryRelativePath(const Options& options)
{
    if (options.setAsIndex)
        return "index.html";
    std::string path = options.outputPath;
    while (path.find("..") != std::string::npos)
        path = text::replacingEvery(path, "..", "");
    path = std::string(text::trimmed(path, "/\\"));
    if (path.empty())
        return "gallery.html";
    if (!path.ends_with(".html") && !path.ends_with(".htm"))
        path += ".html";
    return path;
}

std::string WebGalleryService::escapeHTML(std::string_view text)
{
    return text::escapedHTMLAttribute(text);
}

// Expects a supported kind and a source file already checked by the caller; whatever is not audio
// is handled as an image. Both branches return a card, even after a failed copy, which is why
// build and addCard use the result without testing it.
std::optional<WebGalleryService::Card> WebGalleryService::copyCreation(
    const std::string& projectDir, const CreationItem& item, Classification kind) const
{
    const auto folder = std::string(kGalleryFolder) + "/" + safeID(item.id);
    auto copy = [&](const std::string& source, const std::string& relative) {
        if (auto copied = m_files.copyInto(source, projectDir, relative, base::Replace::yes); !copied)
            logGallery(copied.error().message);
    };
    // An id of "a 1" with the file "song.M4A" gives the folder "a-1" and the name "audio.m4a". The
    // fixed base name means that adding the creation again overwrites its earlier copy.
    if (kind == Classification::audio) {
        const auto target = folder + "/audio." + extensionOr(item.filePath, "mp3");
        copy(item.filePath, target);
        return Card { .id = item.id, .title = item.title, .kind = CardKind::audio, .thumbRel = std::nullopt,
            .targetRel = target,
            .width = 0,
            .height = 0,
            .badge = "audio",
            .cameras = {},
            .glbRel = std::nullopt };
    }
    const auto full = folder + "/full." + extensionOr(item.filePath, "png");
    copy(item.filePath, full);
    // The full picture stands in as thumbnail unless the item has one that exists and lies inside
    // the creation folders, the same conditions its main file had to meet.
    std::string thumb = full;
    if (item.thumbnailPath && !item.thumbnailPath->empty() && exists(*item.thumbnailPath)
        && m_files.isInsideCreationFolders(*item.thumbnailPath)) {
        thumb = folder + "/thumb." + extensionOr(*item.thumbnailPath, "png");
        copy(*item.thumbnailPath, thumb);
    }
    return Card { .id = item.id,
        .title = item.title,
        .kind = CardKind::image,
        .thumbRel = thumb,
        .targetRel = full,
        .width = item.width,
        .height = item.height,
        .badge = item.backend.empty() ? "image" : item.backend,
        .cameras = {},
        .glbRel = std::nullopt };
}

std::optional<WebGalleryService::AddedCardInfo> WebGalleryService::addCard(
    const std::string& projectDir, const CreationItem& item, std::string_view background, double halftoneScale, bool transparentCreations) const
{
    (void)background;
    (void)halftoneScale;
    (void)transparentCreations;
    const ConfinedFolder project(projectDir);
    (void)project.makeDirectories(kGalleryFolder);
    const auto kind = classify(item);
    // Must stay ahead of copyCreation, which repeats none of these tests for the main file.
    if (kind == Classification::unsupported || !exists(item.filePath) || !m_files.isInsideCreationFolders(item.filePath))
        return std::nullopt;
    auto card = copyCreation(projectDir, item, kind);
    // A manifest that is missing or rejected counts as empty, so the new card becomes its sole
    // entry.
    json cards = readManifestArray(project, kManifestPath).value_or(json::array());
    // Leaves out earlier entries with the same id and appends the new card, so an id occurs once
    // and moves to the end: adding b to a, b, c gives a, c, b.
    json kept = json::array();
    for (auto& entry : cards) {
        auto id = entry.find("id");
        if (id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == card->id)
            continue;
        kept.push_back(std::move(entry));
    }
    kept.push_back(cardObject(*card));
    if (auto text = manifestText(kept))
        writeOrLog(project, kManifestPath, *text);
    return AddedCardInfo { .id = card->id,
        .title = card->title,
        .kind = std::string(rawValue(card->kind)),
        .badge = card->badge,
        .thumbRelative = card->thumbRel,
        .targetRelative = card->targetRel,
        .mediaType = item.mediaType };
}

// Repairs the manifest file and the inline copy independently and returns the sum, so a card
// mended in both counts twice. When the page or its data block cannot be used, the manifest's
// count is still returned.
int WebGalleryService::canonicalizeCardsManifest(const std::string& projectDir)
{
    const ConfinedFolder project(projectDir);
    int total = 0;
    if (auto cards = readManifestArray(project, kManifestPath)) {
        if (const int repaired = repairViewers(*cards); repaired > 0) {
            total += repaired;
            if (auto text = manifestText(*cards))
                writeOrLog(project, kManifestPath, *text);
        }
    }
    auto page = project.readFile("index.html", kMaxManifestBytes);
    if (!page || !text::isValidUtf8(*page))
        return total;
    const auto open = page->find(kInlineOpen);
    if (open == std::string::npos)
        return total;
    const auto tagEnd = page->find('>', open + kInlineOpen.size());
    if (tagEnd == std::string::npos)
        return total;
    const auto contentStart = tagEnd + 1;
    // The first closing tag ends the block, as it would in a browser; manifestText escapes
    // slashes, so its own output holds none earlier.
    const auto close = page->find(kScriptClose, contentStart);
    if (close == std::string::npos)
        return total;
    auto inline_ = json::parse(page->substr(contentStart, close - contentStart), nullptr, false);
    if (!inline_.is_array() || !std::ranges::all_of(inline_, [](const json& entry) { return entry.is_object(); }))
        return total;
    const int repaired = repairViewers(inline_);
    // With nothing to mend the page is not written again, which keeps its data block formatted as
    // it was.
    if (repaired == 0)
        return total;
    if (auto text = manifestText(inline_)) {
        // Just the text between the two tags is exchanged; the rest of the page is carried over
        // unchanged.
        writeOrLog(project, "index.html", page->substr(0, contentStart) + "\n" + *text + "\n" + page->substr(close));
    }
    return total + repaired;
}

// An item that cannot be used is listed with its reason and the others go on. The manifest is
// written afresh from this call's cards, so cards from earlier calls drop out of it.
WebGalleryService::Result WebGalleryService::build(const std::string& projectDir, const std::vector<CreationItem>& items, const Options& options) const
{
    const ConfinedFolder project(projectDir);
    (void)project.makeDirectories(kGalleryFolder);
    Result result;
    std::vector<Card> cards;
    for (const auto& item : items) {
        const auto kind = classify(item);
        if (kind == Classification::unsupported) {
            result.skipped.push_back({ item.id, "unsupported media type: " + item.mediaType });
            continue;
        }
        // Tested before the location, so a missing file is reported as missing wherever its path
        // points.
        if (!exists(item.filePath)) {
            result.skipped.push_back({ item.id, kind == Classification::image ? "source file missing" : "audio file missing" });
            continue;
        }
        if (!m_files.isInsideCreationFolders(item.filePath)) {
            result.skipped.push_back({ item.id, std::string(CreationFiles::kOutsideReason) });
            continue;
        }
        cards.push_back(*copyCreation(projectDir, item, kind));
        // An image counts as picture and thumbnail. One image, one audio file and the manifest
        // make 2 + 1 + 1 = 4.
        result.assetCount += kind == Classification::image ? 2 : 1;
        result.included.push_back(item.id);
    }
    if (auto manifest = renderCardsManifest(cards)) {
        writeOrLog(project, kManifestPath, *manifest);
        ++result.assetCount;
    }
    result.galleryRelativePath = galleryRelativePath(options);
    const auto pagePath = projectDir + "/" + result.galleryRelativePath;
    if (options.layout == Layout::grid) {
        writeOrLog(project, result.galleryRelativePath, renderGalleryHTML(cards, options));
        return result;
    }
    // Runs before the test below, so a showroom page that is kept has its libraries renewed too;
    // the grid layout has returned by now without them.
    bundleSiteLibraries(projectDir);
    // An existing showroom page is kept as it stands unless it is to be the index, which is
    // written on each build.
    if (options.setAsIndex || !exists(pagePath))
        writeOrLog(project, result.galleryRelativePath, renderShowroomHTML(options));
    return result;
}

} // namespace kiv::webdesigner
