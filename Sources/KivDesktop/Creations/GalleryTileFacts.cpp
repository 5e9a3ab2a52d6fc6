#include "KivDesktop/Creations/GalleryTileFacts.h"

#include "KivBase/Time.h"

#include <QDateTime>
#include <QLocale>


namespace kiv::desktop::tilefacts {

namespace {

bool lacksThumbnail(const imagegen::CreationItem& item)
{
    return !item.thumbnailPath || item.thumbnailPath->empty();
}

// The kind labels both views share; they part only on vovuvirodi and video.
std::optional<std::string> sharedLabel(std::string_view mediaType)
{
    if (mediaType == "model/kiv-halftone")
        return "Divezode";
    if (mediaType == "model/kiv-trace")
        return "3D Trace";
    if (mediaType == "model/kiv-spawner")
        return "Spawner";
    if (mediaType == "model/kiv-intersector")
        return "Intersector";
    if (mediaType == "model/kiv-sculpture")
        return "Sculpture";
    if (mediaType == "model/kiv-avatar")
        return "Avatar";
    return std::nullopt;
}

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string oneLine(const std::string& prompt)
{
    const auto text = QString::fromStdString(prompt).toStdU32String();
    std::u32string joined;
    std::u32string piece;
    auto flush = [&] {
        if (piece.empty())
            return;
        if (!joined.empty())
            joined += U' ';
        joined += piece;
        piece.clear();
    };
    for (char32_t c : text) {
        if (isLineBreak(c))
            flush();
        else
            piece += c;
    }
    flush();
    return QString::fromStdU32String(joined).toStdString();
}

} // namespace

std::string tileGlyph(const imagegen::CreationItem& item)
{
    const auto& type = item.mediaType;
    if (type == "model/kiv-sculpture")
        return "cube.transparent";
    if (type == "model/kiv-avatar")
        return "person.crop.circle";
    if (type.starts_with("audio/"))
        return "waveform";
    if (type.starts_with("video/"))
        return "video.fill";
    if (type == "model/kiv-spawner")
        return lacksThumbnail(item) ? "circle.grid.cross" : "";
    if (type == "model/kiv-intersector")
        return lacksThumbnail(item) ? "cube.transparent.fill" : "";
    return "";
}

std::string tileLabel(std::string_view mediaType)
{
    if (auto shared = sharedLabel(mediaType))
        return *shared;
    if (mediaType == "model/kiv-vovuvirodi")
        return "Vovuvirodi";
    if (mediaType.starts_with("audio/"))
        return "Audio";
    if (mediaType.starts_with("video/"))
        return "Video";
    return "Creation";
}

std::string rowGlyph(const GalleryEntry& entry)
{
    const auto* item = entry.item();
    if (!item)
        return "";
    const auto& type = item->mediaType;
    if (type == "model/kiv-sculpture")
        return "cube.transparent";
    if (type == "model/kiv-avatar")
        return "person.crop.circle";
    if (type == "model/kiv-spawner")
        return lacksThumbnail(*item) ? "circle.grid.cross" : "";
    if (type == "model/kiv-intersector")
        return lacksThumbnail(*item) ? "cube.transparent.fill" : "";
    if (type.starts_with("audio/"))
        return "music.note";
    return "";
}

std::string rowLabel(const GalleryEntry& entry)
{
    const auto* item = entry.item();
    if (!item)
        return "Image";
    if (auto shared = sharedLabel(item->mediaType))
        return *shared;
    return item->mediaType.starts_with("audio/") ? "Audio" : "Creation";
}

std::string rowTitle(const GalleryEntry& entry)
{
    if (const auto* item = entry.item())
        return item->title.empty() ? rowLabel(entry) : item->title;
    const auto& record = *entry.record();
    return record.prompt ? oneLine(*record.prompt) : record.uuid;
}

QString monthDay(std::chrono::system_clock::time_point moment)
{
    if (moment == std::chrono::system_clock::time_point::min())
        return QLocale().toString(QDate(1, 1, 1), QStringLiteral("MMM d"));
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(millis).toLocalTime(), QStringLiteral("MMM d"));
}

QString imageTileDate(const std::string& iso, std::chrono::system_clock::time_point now)
{
    auto parsed = time::parseIso8601(iso);
    return monthDay(parsed ? *parsed : now);
}

} // namespace kiv::desktop::tilefacts
