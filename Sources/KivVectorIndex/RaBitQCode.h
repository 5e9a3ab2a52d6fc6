#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include "KivBase/NlohmannJson.h"
#include <vector>

namespace kiv::vectorindex {

// The 1-bit code of a vector: component i is bit (i mod 8), counted from the
// least significant bit, of byte i / 8; bits past the last component are 0.
struct RaBitQCode {
    std::vector<uint8_t> bits;
    // Euclidean norm of the encoded vector; 0 for the zero vector.
    float normV { 0.0f };
    // 1 / sqrt(component count).
    float scale { 0.0f };

    bool operator==(const RaBitQCode&) const = default;

    // {"bits": [0..255, ...], "normV": number, "scale": number}
    nlohmann::json toJSON() const;
    // Every key is required; a wrong type or a byte out of range is an error.
    static Expected<RaBitQCode> fromJSON(const nlohmann::json& value);
};

} // namespace kiv::vectorindex
