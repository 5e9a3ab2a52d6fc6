#pragma once

#include "KivDesktop/Creations/GalleryEntry.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

// What the gallery's preview card shows of one entry: the kind of preview,
// its texts, the pills under the title, and a particle piece's summary read
// from the composition file beside it. Pure except for that read.
namespace previewcard {

enum class Body { picture, audio, glyph, interactive3D };

struct Kind {
    std::string label;
    bool usesGlyph { false };
    std::string glyphName;
    std::string canvasButtonLabel;
    std::string canvasButtonIcon;
};

// A composition file larger than this gives no summary.
inline constexpr std::size_t kLargestComposition = 1024 * 1024;
inline constexpr std::size_t kLongestTitle = 80;
inline constexpr std::size_t kCutTitle = 77;

Kind kind(const GalleryEntry& entry);
// The kinds shown live in a web view.
bool is3DInteractive(std::string_view mediaType);
Body body(const GalleryEntry& entry);
std::string displayTitle(const GalleryEntry& entry);
// The file the still is read from; none for the glyph kinds.
std::optional<std::string> imagePath(const GalleryEntry& entry);
// Two rows of pill texts.
std::vector<std::vector<std::string>> metaPills(const GalleryEntry& entry);
// The local date (medium) and time (short) of the entry's creation.
QString formattedDate(const GalleryEntry& entry);
// The prompt shown under the pills; empty when none.
std::string prompt(const GalleryEntry& entry);

// The two summary lines of a "composition.json" text; none when it is no
// JSON object.
std::optional<std::string> compositionSummary(std::string_view json);
// The summary of a particle piece from the file beside its main file; none
// for every other entry, and when the file is missing, too large or unreadable.
std::optional<std::string> richSummary(const GalleryEntry& entry);

} // namespace previewcard

} // namespace kiv::desktop
