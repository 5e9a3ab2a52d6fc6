#pragma once

#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"

#include <string>
#include <string_view>

namespace kiv::didodura::tooltext {

// A tool's text argument: a missing value or one of another type counts as
// empty.
inline std::string argument(const nlohmann::json& arguments, std::string_view key)
{
    if (!arguments.is_object())
        return {};
    const auto* text = json::findString(arguments, key);
    return text ? *text : std::string {};
}

// A tool's JSON answer, pretty-printed with sorted keys, or `fallback` when
// it cannot be written.
inline std::string pretty(const nlohmann::json& value, std::string_view fallback)
{
    auto text = json::checkedDump(value, json::Layout::pretty);
    return text ? *text : std::string(fallback);
}

} // namespace kiv::didodura::tooltext
