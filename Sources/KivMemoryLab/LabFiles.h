#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// What the lab's file readers share: a bounded read of a JSON file and the
// strict reads of the members its records hold.
namespace kiv::memorylab {

// Corpus and fixture files larger than this are refused before parsing.
inline constexpr std::size_t kMaxLabFileBytes = 64 * 1024 * 1024;

// The parsed JSON of a regular file of at most kMaxLabFileBytes, opened
// without following a link. The parse asks `stop` at every value, so a
// large file never holds up a stop: once asked, it ends with an error.
Expected<nlohmann::json> readLabFile(const std::string& path, std::stop_token stop = {});

// The text a read or decode ended with when `stop` was asked.
inline constexpr std::string_view kLabReadStopped = "the read was stopped before it ended.";

// A JSON integer in the 64-bit signed range; a fraction, a string or an
// unsigned value above INT64_MAX is an error naming `what`.
Expected<std::int64_t> strictInteger(const nlohmann::json& value, std::string_view what);
// An array member of such integers.
Expected<std::vector<std::int64_t>> strictIntegers(const nlohmann::json& object, std::string_view key);
// An array member that holds at most `limit` elements.
Expected<const nlohmann::json*> boundedArray(const nlohmann::json& object, std::string_view key, std::size_t limit);

// Every element of the array member `key` (at most `limit`), decoded by
// `decode`; the first bad one names its index. Asks `stop` before each.
template<typename Record, typename Decode>
Expected<std::vector<Record>> decodedList(const nlohmann::json& object, std::string_view key, std::size_t limit, Decode decode,
    std::stop_token stop = {})
{
    const auto* list = KIV_TRY(boundedArray(object, key, limit));
    std::vector<Record> records;
    records.reserve(list->size());
    for (std::size_t index = 0; index < list->size(); ++index) {
        if (stop.stop_requested())
            return fail(std::string(kLabReadStopped));
        auto record = decode((*list)[index]);
        if (!record)
            return fail("'" + std::string(key) + "' entry " + std::to_string(index) + ": " + record.error().message);
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace kiv::memorylab
