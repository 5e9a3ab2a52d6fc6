#pragma once

#include "KivBase/Time.h"

namespace kiv::immune::test {

// The instant the tests' event sequences start from; cooldowns count from here.
inline const time::TimePoint t0 = time::Clock::from_time_t(1'777'000'000);

} // namespace kiv::immune::test
