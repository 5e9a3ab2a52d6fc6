#pragma once

#include <QImage>
#include <QString>

#include <string>
#include <string_view>

namespace kiv::desktop {

// The accent colour of a creation kind, "#rrggbb".
std::string kivAccent(std::string_view mediaType);

// The short label of a creation kind ("3D Trace", "Audio", "Creation", ...).
std::string mediaTypeShortLabel(std::string_view mediaType);

// The picture at `path` decoded straight to a size whose longer side is at
// most max(maxPixelSize, 64), its orientation applied; a smaller picture
// keeps its size. A null image when the file is no picture. Any thread.
QImage kivDownsampledImage(const QString& path, double maxPixelSize);

} // namespace kiv::desktop
