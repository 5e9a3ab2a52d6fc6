#pragma once

#include "KivBase/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::appleapps {

// Script lines that set `variable` to `date` in local wall-clock time: the
// first line unindented, each later one after a line feed and `indent`
// blanks, no final line feed.
std::string appleScriptDateAssignment(std::string_view variable, time::TimePoint date, int indent);

// A date-time with a zone designator, fraction optional; nothing for any
// other text, the empty one included.
std::optional<time::TimePoint> readZonedDate(std::string_view text);

} // namespace kiv::appleapps
