#pragma once

#include "KivDesktop/Creations/GalleryEntry.h"

#include <QString>

#include <chrono>
#include <string>
#include <string_view>

namespace kiv::desktop {

// What the gallery's tiles and list rows show of an entry. The tile and the
// row tables differ on purpose (a video tile is a glyph, its row a picture),
// so each view has its own.
namespace tilefacts {

// The glyph a creation tile shows instead of its picture; empty for a picture.
std::string tileGlyph(const imagegen::CreationItem& item);
// The kind label under a creation tile.
std::string tileLabel(std::string_view mediaType);
// The glyph a list row shows instead of its picture; empty for a picture.
std::string rowGlyph(const GalleryEntry& entry);
std::string rowLabel(const GalleryEntry& entry);
// A creation's title, else its row label; a prompt on one line; else the uuid.
std::string rowTitle(const GalleryEntry& entry);

// "Mar 7" in the local time zone.
QString monthDay(std::chrono::system_clock::time_point moment);
// An image tile's date: the ISO-8601 text with or without fractions, else `now`.
QString imageTileDate(const std::string& iso, std::chrono::system_clock::time_point now);

} // namespace tilefacts

} // namespace kiv::desktop
