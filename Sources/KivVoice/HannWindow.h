#pragma once

#include <cstddef>
#include <vector>

namespace kiv::voice {

// The normalised Hann window of the analysers: w[n] = 0.8165 × (1 − cos(2πn/N)).
std::vector<float> normalisedHannWindow(std::size_t size);

} // namespace kiv::voice
