#include "KivVectorIndex/AccelerateDistance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define KIV_MASKED_VECTOR_ADDS 1
#endif

namespace kiv::vectorindex::acceleratedistance {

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

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KIV_FUSED_VECTOR_PRODUCTS 1
// The library is built for the x86-64 baseline (SSE2); the dot products of
// searches and rescoring run 32 components per step with fused multiply-adds
// where the processor has them. Short vectors keep the portable sum, so small
// inputs give the same figures everywhere.
constexpr size_t kFusedBlock = 32;

__attribute__((target("avx2,fma"))) float horizontalSum256(__m256 v)
{
    const __m128 folded = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pairs = _mm_add_ps(folded, _mm_movehl_ps(folded, folded));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

__attribute__((target("avx2,fma"))) float dotFused(const float* x, const float* y, size_t count)
{
    __m256 sums[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    size_t i = 0;
    for (; i + kFusedBlock <= count; i += kFusedBlock) {
        for (size_t part = 0; part < 4; ++part)
            sums[part] = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 8 * part), _mm256_loadu_ps(y + i + 8 * part), sums[part]);
    }
    float tail = 0.0f;
    for (; i < count; ++i)
        tail += x[i] * y[i];
    return horizontalSum256(_mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_add_ps(sums[2], sums[3]))) + tail;
}

__attribute__((target("avx2,fma"))) float dotWithLevelsFused(const float* x, const int8_t* levels, size_t count)
{
    __m256 sums[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    size_t i = 0;
    for (; i + kFusedBlock <= count; i += kFusedBlock) {
        for (size_t part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + i + 8 * part));
            const __m256 widened = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(bytes));
            sums[part] = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 8 * part), widened, sums[part]);
        }
    }
    float tail = 0.0f;
    for (; i < count; ++i)
        tail += x[i] * static_cast<float>(levels[i]);
    return horizontalSum256(_mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_add_ps(sums[2], sums[3]))) + tail;
}

bool detectFusedVectorProducts()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool hasFusedVectorProducts()
{
    static const bool present = detectFusedVectorProducts();
    return present;
}
#endif

float dispatchedDot(const float* x, const float* y, size_t count)
{
#ifdef KIV_FUSED_VECTOR_PRODUCTS
    if (count >= kFusedBlock && hasFusedVectorProducts())
        return dotFused(x, y, count);
#endif
    return laneSum(count, [x, y](size_t i) { return x[i] * y[i]; });
}

#ifdef KIV_MASKED_VECTOR_ADDS
// Folds the register onto itself four times. The zero-masked shuffles with
// a full mask are the plain ones: GCC 12's unmasked forms, its reduction and
// its half extractions start from an "undefined" register that trips its
// uninitialised-variable warning.
constexpr __mmask16 kAllLanes = 0xFFFF;

__attribute__((target("avx512f"))) float horizontalSum(__m512 v)
{
    v = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(kAllLanes, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(kAllLanes, v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm512_add_ps(v, _mm512_maskz_shuffle_ps(kAllLanes, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm512_add_ps(v, _mm512_maskz_shuffle_ps(kAllLanes, v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm512_cvtss_f32(v);
}

// Each code bit masks one lane of a 16-float add, so a node's score takes
// 8 bytes of code per 4 adds and touches nothing but the query (in L1) and
// the code; four accumulators keep the adds independent.
__attribute__((target("avx512f"))) float sumOfSelectedMasked(const float* values, const uint8_t* bits, size_t bytes)
{
    __m512 sums[4] = { _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps() };
    size_t j = 0;
    for (; j + sizeof(uint64_t) <= bytes; j += sizeof(uint64_t)) {
        const uint64_t word = loadWord(bits + j);
        const float* chunk = values + j * 8;
        for (int part = 0; part < 4; ++part) {
            const auto mask = static_cast<__mmask16>(word >> (16 * part));
            sums[part] = _mm512_mask_add_ps(sums[part], mask, sums[part], _mm512_loadu_ps(chunk + 16 * part));
        }
    }
    // The last bytes, two at a time, loading only the components they cover.
    for (int part = 0; j < bytes; j += 2, part = (part + 1) % 4) {
        const bool pair = j + 1 < bytes;
        const auto mask = static_cast<__mmask16>(bits[j] | (pair ? bits[j + 1] << 8 : 0));
        const auto present = static_cast<__mmask16>(pair ? 0xFFFF : 0x00FF);
        sums[part] = _mm512_mask_add_ps(sums[part], mask, sums[part], _mm512_maskz_loadu_ps(present, values + j * 8));
    }
    return horizontalSum(_mm512_add_ps(_mm512_add_ps(sums[0], sums[1]), _mm512_add_ps(sums[2], sums[3])));
}

bool detectMaskedVectorAdds()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
#endif

} // namespace

SelectedSum fastSumOfSelected()
{
#ifdef KIV_MASKED_VECTOR_ADDS
    static const SelectedSum kernel = detectMaskedVectorAdds() ? &sumOfSelectedMasked : nullptr;
    return kernel;
#else
    return nullptr;
#endif
}

float dotWithLevels(std::span<const float> query, std::span<const int8_t> levels)
{
    const size_t count = std::min(query.size(), levels.size());
    const float* x = query.data();
    const int8_t* y = levels.data();
#ifdef KIV_FUSED_VECTOR_PRODUCTS
    if (count >= kFusedBlock && hasFusedVectorProducts())
        return dotWithLevelsFused(x, y, count);
#endif
    return laneSum(count, [x, y](size_t i) { return x[i] * static_cast<float>(y[i]); });
}

float dot(std::span<const float> a, std::span<const float> b)
{
    return dispatchedDot(a.data(), b.data(), std::min(a.size(), b.size()));
}

float sumOfSquares(std::span<const float> v)
{
    return dispatchedDot(v.data(), v.data(), v.size());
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

} // namespace kiv::vectorindex::acceleratedistance
