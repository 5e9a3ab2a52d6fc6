#pragma once

#include "KivVectorIndex/RaBitQCode.h"

#include <cstdint>
#include <span>

// One-bit quantisation of float vectors. Pure functions, safe from any thread.
namespace kiv::vectorindex::rabitq {

// Sets bit i exactly when v[i] >= 0 (negative zero included, NaN excluded).
// Callers pass a normalised vector, so normV comes out near 1. An empty
// vector gives an empty code with normV and scale 0.
RaBitQCode encode(std::span<const float> v);

// (normV * scale) * sum of query[i] * (bit i ? +1 : -1). The query must have
// 8 * code.bits.size() components (pad with zeros to whole bytes); any other
// length, like a zero-norm code, gives 0.
float estimatedInnerProduct(std::span<const float> query, const RaBitQCode& code);

// Hamming distance of the two bit strings; normV and scale play no part.
int64_t hamming(const RaBitQCode& a, const RaBitQCode& b);

} // namespace kiv::vectorindex::rabitq
