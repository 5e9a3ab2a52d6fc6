#pragma once

#include <cstddef>

namespace kiv::text {

// The length of the UTF-8 sequence that starts with `lead`; 1 for a stray
// byte, which callers keep as it stands.
inline std::size_t utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace kiv::text
