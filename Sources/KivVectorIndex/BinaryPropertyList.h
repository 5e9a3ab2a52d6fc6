#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::vectorindex {

// One value of a binary property list ("bplist00"): the subset of types the
// graph snapshot file uses.
struct PlistValue {
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };
    struct Date {
        // Seconds since 2001-01-01 00:00:00 UTC, the format's own epoch.
        double secondsSinceReferenceDate { 0 };
        bool operator==(const Date&) const = default;
    };
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    std::variant<bool, int64_t, double, std::string, Data, Date, Array, Dictionary> value { false };

    bool operator==(const PlistValue&) const = default;
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&value);
    }
};

struct BinaryPropertyList {
    static constexpr size_t kMaxDepth = 64;

    // The value as a binary property list; every object written once.
    static std::string encode(const PlistValue& root);
    // Refuses anything malformed: a bad header or trailer, offsets or
    // references out of range, nesting deeper than kMaxDepth, strings that
    // are not valid text, or types outside the subset.
    static Expected<PlistValue> decode(std::string_view bytes);
};

} // namespace kiv::vectorindex
