#pragma once

#include "KivImageGen/CreationItem.h"
#include "KivImageLibrary/ImageRecord.h"

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace kiv::desktop {

// One entry of the Creations gallery: a picture of the image library or an
// item of the creations list that is not a picture.
struct GalleryEntry {
    std::variant<imagelibrary::ImageRecord, imagegen::CreationItem> payload;

    // "img:<uuid>" or "bnr:<id>": what the grid, the selection and the notes key by.
    std::string id() const;
    bool isImage() const { return std::holds_alternative<imagelibrary::ImageRecord>(payload); }
    const imagelibrary::ImageRecord* record() const { return std::get_if<imagelibrary::ImageRecord>(&payload); }
    const imagegen::CreationItem* item() const { return std::get_if<imagegen::CreationItem>(&payload); }
    std::chrono::system_clock::time_point createdAt() const;
    // Whether the media-type filter ("all", "image", "audio", "trace", ...) keeps it.
    bool passes(std::string_view filter) const;

    // A record's creation time: with or without fractional seconds, else the
    // most distant past, so an unreadable date sorts last. Each text is read once.
    static std::chrono::system_clock::time_point parseISO(const std::string& text);

    friend bool operator==(const GalleryEntry&, const GalleryEntry&) = default;
};

} // namespace kiv::desktop
