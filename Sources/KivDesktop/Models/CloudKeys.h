#pragma once

#include "KivBase/Error.h"

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace kiv::models {

// One row of the cloud keys section: its label and the name its key is
// stored under.
struct CloudKeyRow {
    std::string_view label;
    std::string_view keyName;
    // What in Kiv uses the key, so a key that gives no model says so.
    std::string_view use;
};

// A row per cloud provider, in the providers' own order.
std::span<const CloudKeyRow> cloudKeyRows();

inline constexpr std::size_t kMaxKeyCharacters = 4096;
inline constexpr std::string_view kKeyTooLong = "Key too long.";

// The key as it is stored: without white space and line breaks at either
// end; over the length limit it is refused.
Expected<std::string> cleanedKey(std::string_view typed);

// `stored` with `changes` laid over it; an empty change removes its name.
std::map<std::string, std::string> mergedKeys(std::map<std::string, std::string> stored, const std::map<std::string, std::string>& changes);

} // namespace kiv::models
