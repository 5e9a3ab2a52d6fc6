#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the lab's file readers share: a bounded read of a JSON file and the
// strict reads of the members its records hold.
namespace kiv::memorylab {

// Corpus and fixture files larger than this are refused before parsing.
inline constexpr std::size_t kMaxLabFileBytes = 64 * 1024 * 1024;

// The parsed JSON of a regular file of at most kMaxLabFileBytes, opened
// without following a link.
Expected<nlohmann::json> readLabFile(const std::string& path);

// A JSON integer in the 64-bit signed range; a fraction, a string or an
// unsigned value above INT64_MAX is an error naming `what`.
Expected<std::int64_t> strictInteger(const nlohmann::json& value, std::string_view what);
// An array member of such integers.
Expected<std::vector<std::int64_t>> strictIntegers(const nlohmann::json& object, std::string_view key);
// An array member that holds at most `limit` elements.
Expected<const nlohmann::json*> boundedArray(const nlohmann::json& object, std::string_view key, std::size_t limit);

} // namespace kiv::memorylab
