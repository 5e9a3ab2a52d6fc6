#pragma once

#include "KivBase/Time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::imagelibrary {

// One thing the user's agents made, as the creations list shows it: a kept
// picture, a song, a video or a piece of an art app.
struct CreationItem {
    std::string id {};
    std::string title {};
    // The absolute path of the creation's main file; for an art folder
    // without a picture, its meta file or the folder itself.
    std::string filePath {};
    std::optional<std::string> thumbnailPath {};
    // 0 when unknown.
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    // Who made it ("flux", "Suno", ...); empty when unknown.
    std::string backend {};
    std::string model {};
    time::TimePoint createdAt {};
    // "image/…", "audio/…", "video/…" or a kind of the program's own such
    // as "model/kiv-sculpture".
    std::string mediaType {};
    std::optional<std::string> prompt {};
    std::optional<double> durationSeconds {};

    friend bool operator==(const CreationItem&, const CreationItem&) = default;
};

} // namespace kiv::imagelibrary
