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

// One pass over the candidate for both its product with the query and its
// squared length: rescoring reads each candidate from memory once.
struct ProductAndSquares {
    float product { 0 };
    float squares { 0 };
};

// `ahead`, when given, is a later candidate of `aheadCount` components whose
// lines are requested in step with this one's, so a list of candidates streams
// from memory without a burst of requests that stalls the loads.
__attribute__((target("avx2,fma"))) ProductAndSquares productAndSquaresFused(const float* query, const float* candidate, size_t count,
    const float* ahead = nullptr, size_t aheadCount = 0)
{
    __m256 products[2] = { _mm256_setzero_ps(), _mm256_setzero_ps() };
    __m256 squares[2] = { _mm256_setzero_ps(), _mm256_setzero_ps() };
    size_t i = 0;
    for (; i + kFusedBlock <= count; i += kFusedBlock) {
        if (i < aheadCount) {
            __builtin_prefetch(ahead + i);
            __builtin_prefetch(ahead + i + kFusedBlock / 2);
        }
        for (size_t part = 0; part < 4; ++part) {
            const __m256 c = _mm256_loadu_ps(candidate + i + 8 * part);
            products[part % 2] = _mm256_fmadd_ps(_mm256_loadu_ps(query + i + 8 * part), c, products[part % 2]);
            squares[part % 2] = _mm256_fmadd_ps(c, c, squares[part % 2]);
        }
    }
    ProductAndSquares tail;
    for (; i < count; ++i) {
        tail.product += query[i] * candidate[i];
        tail.squares += candidate[i] * candidate[i];
    }
    return { horizontalSum256(_mm256_add_ps(products[0], products[1])) + tail.product,
        horizontalSum256(_mm256_add_ps(squares[0], squares[1])) + tail.squares };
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

// Sum of (2 u_i - 15) over the code's bits, from the count of its bits and
// the weighted counts of u_i's planes.
int64_t planeScoreOf(int64_t ones, int64_t weighted)
{
    return 2 * weighted - static_cast<int64_t>((1u << kQueryPlaneCount) - 1) * ones;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
int64_t planeScorePortable(const uint8_t* code, const uint8_t* planes, size_t planeStride, size_t bytes)
{
    int64_t ones = 0;
    int64_t weighted = 0;
    for (size_t j = 0; j < bytes; j += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, code + j, std::min(sizeof word, bytes - j));
        ones += std::popcount(word);
        for (size_t k = 0; k < kQueryPlaneCount; ++k)
            weighted += static_cast<int64_t>(std::popcount(word & loadWord(planes + k * planeStride + j))) << k;
    }
    return planeScoreOf(ones, weighted);
}

#ifdef KIV_FUSED_VECTOR_PRODUCTS
constexpr size_t kNibbleBlock = 32;

// Population counts of each byte's two halves from a 16-entry table, the
// halves already split off and below 16.
__attribute__((target("avx2"), always_inline)) inline __m256i countBytes(__m256i table, __m256i low, __m256i high)
{
    return _mm256_add_epi8(_mm256_shuffle_epi8(table, low), _mm256_shuffle_epi8(table, high));
}

// The plane score 32 code bytes per step for processors without 512-bit
// population counts: each byte's shared bits with plane k are counted by
// table lookups of its two halves, and the four counts are weighted into one
// byte (at most 8 * 15) so one sum of absolute differences adds them up.
// The portable form's popcounts chain through one running total; here
// nothing carries from one step to the next but two 64-bit lane sums.
__attribute__((target("avx2"))) int64_t planeScoreNibbles(const uint8_t* code, const uint8_t* planes, size_t planeStride, size_t bytes)
{
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i ones = zero;
    __m256i weighted = zero;
    for (size_t j = 0; j < bytes; j += kNibbleBlock) {
        __m256i bits;
        if (bytes - j >= kNibbleBlock) {
            bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(code + j));
        } else {
            // The code may end here; the planes are zero past it.
            alignas(kNibbleBlock) uint8_t tail[kNibbleBlock] = {};
            std::memcpy(tail, code + j, bytes - j);
            bits = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
        }
        const __m256i low = _mm256_and_si256(bits, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bits, 4), nibble);
        ones = _mm256_add_epi64(ones, _mm256_sad_epu8(countBytes(table, low, high), zero));
        __m256i perByte = zero;
        for (size_t k = kQueryPlaneCount; k-- > 0;) {
            const __m256i plane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes + k * planeStride + j));
            const __m256i shared = countBytes(table, _mm256_and_si256(low, plane), _mm256_and_si256(high, _mm256_srli_epi16(plane, 4)));
            perByte = _mm256_add_epi8(_mm256_add_epi8(perByte, perByte), shared);
        }
        weighted = _mm256_add_epi64(weighted, _mm256_sad_epu8(perByte, zero));
    }
    alignas(kNibbleBlock) int64_t lanes[2][4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), ones);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), weighted);
    return planeScoreOf(lanes[0][0] + lanes[0][1] + lanes[0][2] + lanes[0][3], lanes[1][0] + lanes[1][1] + lanes[1][2] + lanes[1][3]);
}

bool detectNibbleTables()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

#ifdef KIV_MASKED_VECTOR_ADDS
__attribute__((target("avx512f,avx512bw,avx512vpopcntdq"), always_inline)) inline int64_t laneTotal(__m512i v)
{
    alignas(64) int64_t lanes[8];
    _mm512_store_si512(lanes, v);
    int64_t total = 0;
    for (int64_t lane : lanes)
        total += lane;
    return total;
}

// Bits set in both the code's line and the plane's, per 64-bit lane.
__attribute__((target("avx512f,avx512bw,avx512vpopcntdq"), always_inline)) inline __m512i countShared(__m512i bits, const uint8_t* plane)
{
    return _mm512_popcnt_epi64(_mm512_and_si512(bits, _mm512_load_si512(plane)));
}

// An add, not a shift: GCC 12's unmasked shift starts from an "undefined"
// register that trips its uninitialised-variable warning.
__attribute__((target("avx512f"), always_inline)) inline __m512i doubled(__m512i v)
{
    return _mm512_add_epi64(v, v);
}

__attribute__((target("avx512f,avx512bw,avx512vpopcntdq"), always_inline)) inline int64_t planeScoreWideOf(const uint8_t* code, const uint8_t* planes,
    size_t planeStride, size_t bytes)
{
    __m512i ones = _mm512_set1_epi64(0);
    __m512i low = ones;
    __m512i high = ones;
    for (size_t j = 0; j < bytes; j += kQueryPlaneAlignment) {
        const size_t left = bytes - j;
        const __mmask64 present = left >= kQueryPlaneAlignment ? ~__mmask64 { 0 } : (__mmask64 { 1 } << left) - 1;
        const __m512i bits = _mm512_maskz_loadu_epi8(present, code + j);
        const uint8_t* plane = planes + j;
        ones = _mm512_add_epi64(ones, _mm512_popcnt_epi64(bits));
        low = _mm512_add_epi64(low, _mm512_add_epi64(countShared(bits, plane), doubled(countShared(bits, plane + planeStride))));
        plane += 2 * planeStride;
        high = _mm512_add_epi64(high, _mm512_add_epi64(countShared(bits, plane), doubled(countShared(bits, plane + planeStride))));
    }
    // planeScoreOf per lane, so the lanes are added up once.
    const __m512i weighted = _mm512_add_epi64(low, doubled(doubled(high)));
    const __m512i fifteenOnes = _mm512_sub_epi64(doubled(doubled(doubled(doubled(ones)))), ones);
    return laneTotal(_mm512_sub_epi64(doubled(weighted), fifteenOnes));
}

__attribute__((target("avx512f,avx512bw,avx512vpopcntdq"))) int64_t planeScoreWide(const uint8_t* code, const uint8_t* planes, size_t planeStride, size_t bytes)
{
    return planeScoreWideOf(code, planes, planeStride, bytes);
}

__attribute__((target("avx512f,avx512bw,avx512vpopcntdq"))) void planeScoresWide(const uint8_t* const* codes, size_t count, const uint8_t* planes,
    size_t planeStride, size_t bytes, int64_t* scores)
{
    for (size_t i = 0; i < count; ++i)
        scores[i] = planeScoreWideOf(codes[i], planes, planeStride, bytes);
}

bool detectVectorPopulationCounts()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vpopcntdq");
}
#endif

} // namespace

static_assert(kQueryPlaneCount == 4, "the plane kernels pair the planes two by two");

namespace {

// Fastest first.
std::vector<PlaneScore> detectPlaneScoreKernels()
{
    std::vector<PlaneScore> kernels;
#ifdef KIV_MASKED_VECTOR_ADDS
    if (detectVectorPopulationCounts())
        kernels.push_back(&planeScoreWide);
#endif
#ifdef KIV_FUSED_VECTOR_PRODUCTS
    if (detectNibbleTables())
        kernels.push_back(&planeScoreNibbles);
#endif
    kernels.push_back(&planeScorePortable);
    return kernels;
}

const std::vector<PlaneScore>& availablePlaneScoreKernels()
{
    static const std::vector<PlaneScore> kernels = detectPlaneScoreKernels();
    return kernels;
}

} // namespace

PlaneScore planeScore()
{
    static const PlaneScore kernel = availablePlaneScoreKernels().front();
    return kernel;
}

std::vector<PlaneScore> planeScoreKernels()
{
    return availablePlaneScoreKernels();
}

namespace {

void planeScoresOneByOne(const uint8_t* const* codes, size_t count, const uint8_t* planes, size_t planeStride, size_t bytes, int64_t* scores)
{
    const PlaneScore score = planeScore();
    for (size_t i = 0; i < count; ++i)
        scores[i] = score(codes[i], planes, planeStride, bytes);
}

PlaneScores detectPlaneScores()
{
#ifdef KIV_MASKED_VECTOR_ADDS
    if (planeScore() == &planeScoreWide)
        return &planeScoresWide;
#endif
    return &planeScoresOneByOne;
}

} // namespace

PlaneScores planeScores()
{
    static const PlaneScores kernel = detectPlaneScores();
    return kernel;
}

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
#ifdef KIV_FUSED_VECTOR_PRODUCTS
    if (query.size() >= kFusedBlock && hasFusedVectorProducts()) {
        const auto [product, squares] = productAndSquaresFused(query.data(), candidate.data(), query.size());
        const float denominator = queryNorm * std::sqrt(squares);
        return denominator > 0.0f ? product / denominator : 0.0f;
    }
#endif
    const float denominator = queryNorm * std::sqrt(sumOfSquares(candidate));
    if (!(denominator > 0.0f))
        return 0.0f;
    return dot(query, candidate) / denominator;
}

namespace {

// The candidate whose lines are requested while one is scored: far enough
// ahead to cover the latency of memory, near enough that its lines are still
// cached when its turn comes.
constexpr size_t kCandidatesReadAhead = 2;
constexpr size_t kCacheLineBytes = 64;

void prefetchFloats(std::span<const float> values)
{
    const char* bytes = reinterpret_cast<const char*>(values.data());
    const size_t size = values.size_bytes();
    for (size_t offset = 0; offset < size; offset += kCacheLineBytes)
        __builtin_prefetch(bytes + offset);
}

} // namespace

void cosinesWithNormalizedQuery(std::span<const float> query, float queryNorm, std::span<const std::span<const float>> candidates,
    std::span<float> cosines)
{
    const size_t count = std::min(candidates.size(), cosines.size());
    for (size_t i = 0; i < std::min(count, kCandidatesReadAhead); ++i)
        prefetchFloats(candidates[i]);
#ifdef KIV_FUSED_VECTOR_PRODUCTS
    const bool fused = query.size() >= kFusedBlock && hasFusedVectorProducts() && queryNorm > 0.0f;
#endif
    for (size_t i = 0; i < count; ++i) {
        const std::span<const float> ahead = i + kCandidatesReadAhead < count ? candidates[i + kCandidatesReadAhead] : std::span<const float> {};
#ifdef KIV_FUSED_VECTOR_PRODUCTS
        if (fused && candidates[i].size() == query.size()) {
            const auto [product, squares]
                = productAndSquaresFused(query.data(), candidates[i].data(), query.size(), ahead.data(), ahead.size());
            const float denominator = queryNorm * std::sqrt(squares);
            cosines[i] = denominator > 0.0f ? product / denominator : 0.0f;
            continue;
        }
#endif
        prefetchFloats(ahead);
        cosines[i] = cosineWithNormalizedQuery(query, queryNorm, candidates[i]);
    }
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
