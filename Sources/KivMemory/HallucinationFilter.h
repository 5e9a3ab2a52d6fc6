#pragma once

#include "KivConfabulation/HallucinationFilter.h"

namespace kiv::memory {

// The memory module's reply filter has the same 43 patterns, in the same
// order, as the reply guards' filter: one table serves both.
namespace hallucinationfilter = confabulation::hallucinationfilter;

} // namespace kiv::memory
