#include "KivDesktop/Creations/PreviewCardFacts.h"

#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivDesktop/Creations/CreationRouter.h"
#include "KivImageGen/ImageGenEngine.h"
#include "KivText/Counted.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace kiv::desktop::previewcard {

namespace {

constexpr std::string_view kCanvasLabel = "Open in Canvas";
constexpr std::string_view kCanvasIcon = "rectangle.expand.vertical";
constexpr std::string_view kSeparator = " · ";

struct KindRow {
    std::string_view mediaType;
    Kind kind;
    // Spawner and intersector pieces draw their glyph only without a thumbnail.
    bool glyphWithoutThumbnail { false };
};

const std::array<KindRow, 7>& kindRows()
{
    static const std::array<KindRow, 7> rows { {
        { "model/kiv-halftone", { "3D Divezode", false, "circle.hexagongrid.fill", std::string(kCanvasLabel), std::string(kCanvasIcon) } },
        { "model/kiv-sculpture", { "Sculpture", true, "cube.transparent", std::string(kCanvasLabel), std::string(kCanvasIcon) } },
        { "model/kiv-avatar", { "Avatar", true, "person.crop.circle", std::string(kCanvasLabel), std::string(kCanvasIcon) } },
        { "model/kiv-trace", { "3D Trace", false, "scribble.variable", std::string(kCanvasLabel), std::string(kCanvasIcon) } },
        { "model/kiv-spawner", { "Spawner", false, "circle.grid.cross", "Open in Spawner", "circle.grid.cross" }, true },
        { "model/kiv-intersector", { "Intersector", false, "cube.transparent.fill", "Open in Intersector", "cube.transparent" }, true },
        { "model/kiv-vovuvirodi", { "Creation", false, "photo", std::string(kCanvasLabel), std::string(kCanvasIcon) } },
    } };
    return rows;
}

bool hasThumbnail(const imagegen::CreationItem& item)
{
    return item.thumbnailPath && !item.thumbnailPath->empty();
}

std::string plural(std::size_t count, std::string_view noun)
{
    return text::counted(static_cast<std::int64_t>(count), noun);
}

std::size_t elementCount(const nlohmann::json& object, std::string_view key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_array() ? found->size() : 0;
}

const nlohmann::json& objectAt(const nlohmann::json& object, std::string_view key)
{
    static const nlohmann::json empty = nlohmann::json::object();
    auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : empty;
}

std::string colorName(const nlohmann::json& appearance)
{
    auto mode = appearance.find("colorMode");
    if (mode == appearance.end() || !mode->is_number())
        return "Duo";
    static constexpr std::array<std::string_view, 5> kNames { "Duo", "Rainbow", "Shift", "RainbowShift", "Gradient" };
    const auto value = mode->is_number_float() ? static_cast<std::int64_t>(mode->get<double>()) : mode->get<std::int64_t>();
    return value >= 0 && value < static_cast<std::int64_t>(kNames.size()) ? std::string(kNames[static_cast<std::size_t>(value)]) : "Color";
}

std::string joined(const std::vector<std::string>& parts)
{
    return fmt::format("{}", fmt::join(parts, kSeparator));
}

} // namespace

bool is3DInteractive(std::string_view mediaType)
{
    return std::ranges::any_of(std::array<std::string_view, 5> { "model/kiv-halftone", "model/kiv-trace", "model/kiv-spawner", "model/kiv-intersector",
                                   "model/kiv-vovuvirodi" },
        [&](std::string_view kind) { return kind == mediaType; });
}

Kind kind(const GalleryEntry& entry)
{
    const auto* item = entry.item();
    if (!item)
        return { "Image", false, "photo", std::string(kCanvasLabel), std::string(kCanvasIcon) };
    for (const auto& row : kindRows()) {
        if (row.mediaType != item->mediaType)
            continue;
        auto found = row.kind;
        if (row.glyphWithoutThumbnail)
            found.usesGlyph = !hasThumbnail(*item);
        return found;
    }
    if (item->mediaType.starts_with("audio/"))
        return { "Audio", true, "music.note", std::string(kCanvasLabel), std::string(kCanvasIcon) };
    return { "Creation", false, "photo", std::string(kCanvasLabel), std::string(kCanvasIcon) };
}

Body body(const GalleryEntry& entry)
{
    const auto* item = entry.item();
    if (!item)
        return Body::picture;
    if (item->mediaType.starts_with("audio/"))
        return Body::audio;
    if (kind(entry).usesGlyph)
        return Body::glyph;
    return is3DInteractive(item->mediaType) ? Body::interactive3D : Body::picture;
}

std::string displayTitle(const GalleryEntry& entry)
{
    if (const auto* item = entry.item())
        return item->title.empty() ? kind(entry).label : item->title;
    const auto& prompt = entry.record()->prompt;
    if (!prompt || prompt->empty())
        return "Image";
    return imagegen::ImageGenEngine::truncatedTitle(*prompt, kLongestTitle, kCutTitle);
}

std::optional<std::string> imagePath(const GalleryEntry& entry)
{
    if (const auto* item = entry.item()) {
        if (kind(entry).usesGlyph)
            return std::nullopt;
        return item->thumbnailPath ? *item->thumbnailPath : item->filePath;
    }
    const auto* record = entry.record();
    return record->thumbnailPath ? *record->thumbnailPath : record->filePath;
}

std::vector<std::vector<std::string>> metaPills(const GalleryEntry& entry)
{
    auto size = [](std::int64_t width, std::int64_t height) { return fmt::format("{}×{}", width, height); };
    if (const auto* record = entry.record()) {
        std::vector<std::string> first { size(record->width, record->height) };
        if (!record->backend.empty())
            first.push_back(record->backend);
        if (record->model && !record->model->empty())
            first.push_back(*record->model);
        return { first, {} };
    }
    const auto& item = *entry.item();
    std::vector<std::string> first { kind(entry).label };
    if (item.width >= 1 && item.height >= 1)
        first.push_back(size(item.width, item.height));
    if (!item.backend.empty())
        first.push_back(item.backend);
    std::vector<std::string> second;
    if (!item.model.empty())
        second.push_back(item.model);
    if (item.durationSeconds)
        second.push_back(fmt::format("{:.0f}s", *item.durationSeconds));
    return { first, second };
}

QString formattedDate(const GalleryEntry& entry)
{
    const auto moment = std::chrono::duration_cast<std::chrono::milliseconds>(entry.createdAt().time_since_epoch()).count();
    const auto local = QDateTime::fromMSecsSinceEpoch(moment).toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") + locale.toString(local.time(), QLocale::ShortFormat);
}

std::string prompt(const GalleryEntry& entry)
{
    const auto& text = entry.record() ? entry.record()->prompt : entry.item()->prompt;
    return text.value_or("");
}

std::optional<std::string> compositionSummary(std::string_view json)
{
    auto root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const auto& timeline = objectAt(root, "timeline");
    auto duration = timeline.find("duration");
    const double seconds = duration != timeline.end() && duration->is_number() ? duration->get<double>() : 0;

    std::vector<std::string> first { plural(elementCount(root, "library"), "asset"), fmt::format("{:.1f}s", seconds) };
    if (auto keys = elementCount(timeline, "asset"))
        first.push_back(plural(keys, "asset key"));
    if (auto keys = elementCount(timeline, "camera"))
        first.push_back(plural(keys, "camera key"));

    std::vector<std::string> second { colorName(objectAt(root, "appearance")) + " color" };
    if (auto segments = elementCount(objectAt(root, "audio"), "segments"))
        second.push_back("Audio: " + plural(segments, "segment"));
    const auto& scalars = objectAt(timeline, "scalars");
    if (!scalars.empty()) {
        std::vector<std::string> tracks;
        for (const auto& [name, value] : scalars.items())
            tracks.push_back(name);
        std::ranges::sort(tracks);
        second.push_back(fmt::format("Tracks: {}", fmt::join(tracks, ", ")));
    }
    return joined(first) + "\n" + joined(second);
}

std::optional<std::string> richSummary(const GalleryEntry& entry)
{
    const auto* item = entry.item();
    if (!item || item->mediaType != "model/kiv-vovuvirodi")
        return std::nullopt;
    auto text = CreationRouter::readBounded(base::parentDirectory(item->filePath) + "/composition.json", kLargestComposition);
    if (!text)
        return std::nullopt;
    return compositionSummary(*text);
}

} // namespace kiv::desktop::previewcard
