#pragma once

#include <cstdint>
#include <string>

namespace kiv::flux {

// A picture a workflow made: the file's bytes as the server saved them and
// its size in pixels.
struct GeneratedPicture {
    std::string data {};
    std::int64_t width { 0 };
    std::int64_t height { 0 };
};

} // namespace kiv::flux
