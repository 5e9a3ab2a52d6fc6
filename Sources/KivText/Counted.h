#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::text {

// "1 chat", "3 chats", "0 chats": a count and its noun, singular only for
// one. `many` is for nouns whose plural is not the singular and an "s".
inline std::string counted(std::int64_t count, std::string_view one, std::string_view many = {})
{
    std::string shown = std::to_string(count) + " ";
    if (count == 1 || count == -1)
        return shown.append(one);
    if (!many.empty())
        return shown.append(many);
    return shown.append(one).append("s");
}

} // namespace kiv::text
