#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include "KivBase/NlohmannJson.h"
#include <string>
#include <string_view>

namespace kiv::usage {

// Dates travel as seconds since 2001-01-01T00:00:00Z, raw bytes as Base64.
using Clock = std::chrono::system_clock;

// Writes compact JSON whose object keys are sorted.
struct JSONEncoder {
    std::string encode(const nlohmann::json& value) const;
    nlohmann::json date(Clock::time_point moment) const;
    nlohmann::json data(std::string_view bytes) const;
};

// Reads JSON without throwing; wrong types are errors, never defaults.
struct JSONDecoder {
    Expected<nlohmann::json> decode(std::string_view text) const;
    Expected<Clock::time_point> date(const nlohmann::json& value) const;
    Expected<std::string> data(const nlohmann::json& value) const;
};

// Each call hands out a fresh coder; none keeps state.
struct JSON {
    static JSONEncoder encoder() { return {}; }
    static JSONDecoder decoder() { return {}; }
};

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
inline constexpr double kReferenceDateOffset = 978307200.0;

} // namespace kiv::usage
