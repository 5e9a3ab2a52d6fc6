#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv::imagegen {

// One thing the user's agents made, as the creations list shows it: a kept
// picture, a song, a video or a piece of an art app.
struct CreationItem {
    std::string id {};
    std::string title {};
    // The creation's main file; for an art folder without a picture, its
    // meta file or the folder itself.
    std::string filePath {};
    std::optional<std::string> thumbnailPath {};
    // 0 when unknown.
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    // Who made it ("flux", "Suno", ...); empty when unknown.
    std::string backend {};
    std::string model {};
    std::chrono::system_clock::time_point createdAt {};
    std::string mediaType {};
    std::optional<std::string> prompt {};
    std::optional<double> durationSeconds {};

    friend bool operator==(const CreationItem&, const CreationItem&) = default;
};

} // namespace kiv::imagegen
