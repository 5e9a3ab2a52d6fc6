#pragma once

#include "KivVectorIndex/RaBitQCode.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kiv::vectorindex::test {

// Random unit vectors and their codes, reproducible from a seed.
std::vector<float> randomUnitVector(std::mt19937_64& rng, size_t dimension);
RaBitQCode randomCode(std::mt19937_64& rng, size_t dimension);

} // namespace kiv::vectorindex::test
