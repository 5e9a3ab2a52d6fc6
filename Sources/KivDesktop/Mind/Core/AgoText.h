#pragma once

#include "KivBase/Time.h"

#include <string>

namespace kiv::mind {

// The dashboard cards' age of a moment in whole seconds: "12s ago" (a moment
// in the future included), "5m ago", "3h ago", "2d ago".
std::string agoText(time::TimePoint moment, time::TimePoint now);

} // namespace kiv::mind
