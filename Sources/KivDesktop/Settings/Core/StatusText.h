#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kiv::settings {

// The system colours the status sections tint their dots, badges and chips
// with, as the dark appearance draws them.
enum class SystemColor { green, yellow, orange, red, blue, gray, mint, purple, cyan };

// "#rrggbb".
std::string_view colorHex(SystemColor color);

// A whole number of the largest unit that fits (s, m, h, d), the rest cut
// off, followed by `suffix`: 59.9 s reads "59s", 60 s "1m", 86,400 s "1d".
// An age below zero (a clock ahead of this one) reads as 0 seconds.
std::string ageText(std::chrono::duration<double> age, std::string_view suffix = {});

// The text shown for a moment that could not be read.
inline constexpr std::string_view kUnknownAge = "—";

} // namespace kiv::settings
