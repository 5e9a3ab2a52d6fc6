#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Single-precision vector arithmetic and Hamming distances for the retrieval
// path. Every function is pure and safe to call from any thread; inputs that
// do not fit give a neutral result instead of failing.
namespace kiv::vectorindex::AccelerateDistance {

// The distance reported for byte strings of different lengths, so such
// entries sort behind every comparable one.
inline constexpr int64_t kIncomparableDistance = INT64_MAX;

float dot(std::span<const float> a, std::span<const float> b);
float sumOfSquares(std::span<const float> v);

// 0 when `a` is empty, the lengths differ or either vector has no length.
float cosine(std::span<const float> a, std::span<const float> b);

// Cosine against a query that the caller has already normalised and measured;
// the query is not renormalised. 0 when the query is empty, the lengths
// differ, or `queryNorm` is not greater than 0 (NaN included).
float cosineWithNormalizedQuery(std::span<const float> query, float queryNorm, std::span<const float> candidate);

float l2Norm(std::span<const float> v);

// The vector scaled to unit length. A vector whose squared length is not
// positive (empty, all zero, NaN) comes back unchanged.
std::vector<float> l2Normalized(std::span<const float> v);

// Number of differing bits, or kIncomparableDistance when the lengths differ.
int64_t hamming(std::span<const uint8_t> a, std::span<const uint8_t> b);

} // namespace kiv::vectorindex::AccelerateDistance
