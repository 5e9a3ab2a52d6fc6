#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kiv::memory {

// printf's "%.Nf" of a value, for log lines.
inline std::string formatFixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Items joined by commas; past `shown` items the rest is summed up as " +N".
inline std::string logList(const std::vector<std::string>& items, size_t shown = 20)
{
    std::string text;
    for (size_t i = 0; i < items.size() && i < shown; ++i)
        text += (i == 0 ? "" : ",") + items[i];
    if (items.size() > shown)
        text += " +" + std::to_string(items.size() - shown);
    return text;
}

} // namespace kiv::memory
