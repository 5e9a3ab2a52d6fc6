#include "KivVectorIndex/AccelerateDistance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kiv::vectorindex::AccelerateDistance {

namespace {

// Independent partial sums let the compiler keep them in vector registers
// without reordering a single running sum, which strict float rules forbid.
constexpr size_t kLanes = 16;

template <typename Term>
float laneSum(size_t count, Term term)
{
    float lanes[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (size_t lane = 0; lane < kLanes; ++lane)
            lanes[lane] += term(i + lane);
    }
    float tail = 0.0f;
    for (; i < count; ++i)
        tail += term(i);
    float total = 0.0f;
    for (float lane : lanes)
        total += lane;
    return total + tail;
}

uint64_t loadWord(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The inner loop of every graph search. On x86-64 the baseline instruction
// set has no population-count instruction, so a second copy is built for
// processors that have one and picked at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
int64_t countDifferingBits(const uint8_t* a, const uint8_t* b, size_t size)
{
    int64_t total = 0;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t))
        total += std::popcount(loadWord(a + i) ^ loadWord(b + i));
    for (; i < size; ++i)
        total += std::popcount(static_cast<uint8_t>(a[i] ^ b[i]));
    return total;
}

} // namespace

float dot(std::span<const float> a, std::span<const float> b)
{
    const float* x = a.data();
    const float* y = b.data();
    return laneSum(std::min(a.size(), b.size()), [x, y](size_t i) { return x[i] * y[i]; });
}

float sumOfSquares(std::span<const float> v)
{
    const float* x = v.data();
    return laneSum(v.size(), [x](size_t i) { return x[i] * x[i]; });
}

float cosine(std::span<const float> a, std::span<const float> b)
{
    if (a.empty() || a.size() != b.size())
        return 0.0f;
    const float denominator = std::sqrt(sumOfSquares(b)) * std::sqrt(sumOfSquares(a));
    if (!(denominator > 0.0f))
        return 0.0f;
    return dot(a, b) / denominator;
}

float cosineWithNormalizedQuery(std::span<const float> query, float queryNorm, std::span<const float> candidate)
{
    if (query.empty() || query.size() != candidate.size() || !(queryNorm > 0.0f))
        return 0.0f;
    const float denominator = queryNorm * std::sqrt(sumOfSquares(candidate));
    if (!(denominator > 0.0f))
        return 0.0f;
    return dot(query, candidate) / denominator;
}

float l2Norm(std::span<const float> v)
{
    if (v.empty())
        return 0.0f;
    return std::sqrt(sumOfSquares(v));
}

std::vector<float> l2Normalized(std::span<const float> v)
{
    const float squares = sumOfSquares(v);
    if (v.empty() || !(squares > 0.0f))
        return std::vector<float>(v.begin(), v.end());
    const float reciprocal = 1.0f / std::sqrt(squares);
    std::vector<float> scaled(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        scaled[i] = v[i] * reciprocal;
    return scaled;
}

int64_t hamming(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    if (a.size() != b.size())
        return kIncomparableDistance;
    return countDifferingBits(a.data(), b.data(), a.size());
}

} // namespace kiv::vectorindex::AccelerateDistance
