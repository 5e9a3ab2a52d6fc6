#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Single-precision vector arithmetic and Hamming distances for the retrieval
// path. Every function is pure and safe to call from any thread; inputs that
// do not fit give a neutral result instead of failing.
namespace kiv::vectorindex::acceleratedistance {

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

// cosineWithNormalizedQuery for each candidate, into cosines[i] for
// candidates[i] (over the shorter of the two lists), with the same results.
// The lines of a later candidate are requested while one is scored, so the
// reads of a rescoring list that sits outside the caches overlap.
void cosinesWithNormalizedQuery(std::span<const float> query, float queryNorm, std::span<const std::span<const float>> candidates,
    std::span<float> cosines);

float l2Norm(std::span<const float> v);

// The vector scaled to unit length. A vector whose squared length is not
// positive (empty, all zero, NaN) comes back unchanged.
std::vector<float> l2Normalized(std::span<const float> v);

// A kernel giving the sum of values[8 * j + b] over every bit b set in
// bits[j] (bit 0 the lowest) for j below `bytes`: the inner product of the
// values with a 0/1 code. It reads exactly 8 * bytes values and checks
// nothing, for loops that score many codes against one query. Where the
// processor has 512-bit vector masks it adds 16 components per instruction;
// elsewhere there is none (null), and a per-query table of byte sums is the
// faster way.
using SelectedSum = float (*)(const float* values, const uint8_t* bits, size_t bytes);
SelectedSum fastSumOfSelected();

// The graph walk's per-node score with the query rounded to four bit planes:
// component i of the query is level l_i in {-15, -13, ..., 13, 15}, where
// l_i = 2 u_i - 15 and u_i's bit k is bit i of plane k. The score is the sum
// of l_i over every bit i set in the 0/1 code, so the query's step times half
// the score estimates the inner product of the query with the code. Plane k
// starts at planes + k * planeStride; planeStride is `bytes` rounded up to
// kQueryPlaneAlignment and the planes are zero past `bytes`. Reads exactly
// `bytes` of the code and checks nothing. Population counts give the same
// integer on every processor; where it has 512-bit vector population counts
// they take a cache line of code per step, and with 256-bit integer vectors
// table lookups count 32 bytes per step.
inline constexpr size_t kQueryPlaneCount = 4;
inline constexpr size_t kQueryPlaneAlignment = 64;
using PlaneScore = int64_t (*)(const uint8_t* code, const uint8_t* planes, size_t planeStride, size_t bytes);
PlaneScore planeScore();
// Every plane kernel this processor can run, the one planeScore() picks
// first; they all give the same integers.
std::vector<PlaneScore> planeScoreKernels();
// planeScore's integer for each of `count` codes, codes[i] the first byte of
// code i, into scores[i]: one call for all the neighbours a graph walk
// reaches from a node, so the widest kernel keeps the planes in registers.
using PlaneScores = void (*)(const uint8_t* const* codes, size_t count, const uint8_t* planes, size_t planeStride, size_t bytes, int64_t* scores);
PlaneScores planeScores();

// The inner product of `query` with `levels` (one signed byte a component),
// over the shorter of the two; with the levels' step it estimates the inner
// product with the vector they were rounded from, in a quarter of the reads.
float dotWithLevels(std::span<const float> query, std::span<const int8_t> levels);

// Number of differing bits, or kIncomparableDistance when the lengths differ.
int64_t hamming(std::span<const uint8_t> a, std::span<const uint8_t> b);

} // namespace kiv::vectorindex::acceleratedistance
