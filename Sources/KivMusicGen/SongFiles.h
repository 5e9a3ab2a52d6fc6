#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include <string>
#include <string_view>

namespace kiv::musicgen {

// A song title as the start of a file name: "/" and ":" become "-", double
// quotes go, then the first 50 characters, without control characters or a
// leading ".". Empty when nothing is left.
std::string songFileStem(std::string_view title);

// Saves `bytes` in `folder` as "<stem>_<seconds since 1970>.mp3", the stem cut
// so the name stays within a file name's 255 bytes. A name taken already (two
// songs in one second) gets "-2", "-3"… before the extension: no song
// replaces another. Answers the saved file's path.
Expected<std::string> saveSong(const std::string& folder, std::string_view stem, std::string_view bytes,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace kiv::musicgen
