#pragma once

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <optional>

namespace kiv::memorylab {

// The lab's forgiving reads of a number a model or a receipt wrote.
// A JSON number, or a text that the C-locale text-to-double conversion reads
// whole (no leading blank, nothing left over); nothing otherwise.
std::optional<double> lenientDouble(const nlohmann::json* value);
// A whole JSON number; a fraction rounded half away from zero; a text of an
// optional sign and decimal digits. Nothing for anything else, for a value
// outside the 64-bit signed range and for infinity or not-a-number.
std::optional<std::int64_t> lenientInteger(const nlohmann::json* value);

} // namespace kiv::memorylab
