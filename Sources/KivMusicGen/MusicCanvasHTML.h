#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::musicgen::musiccanvas {

// The player page a song is shown in on the canvas: the title, the backend
// label (inserted as given, so the creations list can read it), the length,
// the MP3 inline as a data URL and the prompt. No script.
std::string build(std::string_view mp3, std::string_view title, std::string_view prompt, std::string_view backend,
    std::optional<double> durationSeconds);

} // namespace kiv::musicgen::musiccanvas
