/*
 * Answers colour and label questions from one table of media types, and decodes pictures at a
 * reduced size. Both lookups share the same exact-match row search, and each has its own fallback
 * for a type without a row. The decoder settles its target size from the picture's dimensions
 * before any pixels are read.
 */
#include "KivDesktop/Creations/CreationMedia.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv::desktop {

namespace {

constexpr int kSmallestLimit = 64;
constexpr int kLargestLimit = 1 << 16;

struct KindRow {
    std::string_view mediaType;
    std::string_view accent;
    std::string_view label;
};

constexpr KindRow kKinds[] = {
    { "model/kiv-halftone", "#ff8c52", "3D Divezode" },
    { "model/kiv-trace", "#5ad6e0", "3D Trace" },
    { "model/kiv-spawner", "#b78cff", "Spawner" },
    { "model/kiv-intersector", "#ffd166", "Intersector" },
    { "model/kiv-sculpture", "#9aa6c2", "Sculpture" },
    { "model/kiv-avatar", "#ff6f9a", "Avatar" },
};

const KindRow* kindOf(std::string_view mediaType)
{
    auto found = std::ranges::find(kKinds, mediaType, &KindRow::mediaType);
    return found == std::end(kKinds) ? nullptr : found;
}

} // namespace

std::string kivAccent(std::string_view mediaType)
{
    const auto* kind = kindOf(mediaType);
    return std::string(kind ? kind->accent : "#cdd6e4");
}

std::string mediaTypeShortLabel(std::string_view mediaType)
{
    if (const auto* kind = kindOf(mediaType))
        return std::string(kind->label);
    if (mediaType.starts_with("audio/"))
        return "Audio";
    if (mediaType.starts_with("video/"))
        return "Video";
    return "Creation";
}

QImage kivDownsampledImage(const QString& path, double maxPixelSize)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const auto size = reader.size();
    // NaN and infinity become 0, and the clamp keeps the cast to int in range. So 300.7 gives a
    // limit of 300, 10 gives 64 and 1e9 gives 65536.
    const double bounded = std::isfinite(maxPixelSize) ? std::clamp(maxPixelSize, 0.0, static_cast<double>(kLargestLimit)) : 0.0;
    const int limit = std::max(kSmallestLimit, static_cast<int>(bounded));
    // With a limit of 512, a 4000x3000 picture is decoded at 512x384. When the reader can't tell
    // the size beforehand, it is invalid and the picture is decoded unscaled.
    if (size.isValid() && std::max(size.width(), size.height()) > limit)
        reader.setScaledSize(size.scaled(limit, limit, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace kiv::desktop
