#pragma once

// How the line-drawing tools read their arguments and write their answers.

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::art::viveranswers {

// Compact, keys sorted at every level; the fixed failure text when the
// value cannot be written.
std::string text(const nlohmann::json& answer);

// An integer as given, a number's integer part (cut toward zero), else the default.
std::int64_t wholeNumber(const nlohmann::json& args, std::string_view key, std::int64_t fallback);

// Text of at least one character, as given; nothing otherwise.
std::optional<std::string> nonEmptyText(const nlohmann::json& args, std::string_view key);

// Text that still holds something once blanks and line breaks are trimmed,
// as given; else the default.
std::string promptOr(const nlohmann::json& args, std::string_view fallback);

// A problem with an id or the prompt beyond the bounds a model may send.
std::optional<std::string> overBounds(const nlohmann::json& args, std::initializer_list<std::string_view> idKeys);

} // namespace kiv::art::viveranswers
