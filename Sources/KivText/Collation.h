#pragma once

#include <string_view>

namespace kiv::text {

// Orders two texts as a person reads them, letter case aside (accents still
// count) and a run of digits by its value ("Many 2" before "Many 10"): ICU's
// root collation at secondary strength, so the order never depends on the
// user's language settings. Negative, zero or positive.
int compareIgnoringCase(std::string_view a, std::string_view b);

} // namespace kiv::text
