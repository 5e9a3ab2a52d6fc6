#pragma once

#include <cstdint>
#include <string>

namespace kiv::test {

// A real, decodable PNG file of the given size (8-bit RGB, a gradient),
// stored without compression so it needs no library.
std::string testPNG(std::uint32_t width, std::uint32_t height);

// The first bytes of a JPEG file, enough for anything that sniffs the format.
std::string testJPEGHead();

} // namespace kiv::test
