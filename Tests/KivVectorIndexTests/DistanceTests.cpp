#include "KivVectorIndex/AccelerateDistance.h"
#include "KivVectorIndex/RaBitQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace kiv::vectorindex {
namespace {

using Floats = std::vector<float>;
using Bytes = std::vector<uint8_t>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(AccelerateDistanceTest, CosineAndItsNeutralResults)
{
    struct Case {
        Floats a;
        Floats b;
        float expected;
    };
    const std::vector<Case> cases {
        { { 1, 0 }, { 1, 0 }, 1.0f },
        { { 1, 0 }, { 0, 1 }, 0.0f },
        { { 1, 2, 3 }, { -2, -4, -6 }, -1.0f },
        { { 1, 0 }, { 1, 0, 0 }, 0.0f },
        { { 1, 2 }, { 0, 0 }, 0.0f },
        { { 0, 0 }, { 1, 2 }, 0.0f },
        { {}, {}, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(acceleratedistance::cosine(c.a, c.b), c.expected, 1e-6f) << c.a.size() << "x" << c.b.size();
}

TEST(AccelerateDistanceTest, CosineOfLongVectorsMatchesTheDefinition)
{
    // Longer than the partial-sum width, with a tail, so every summing path runs.
    Floats a(103);
    Floats b(103);
    double dot = 0;
    double aa = 0;
    double bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = std::sin(static_cast<float>(i));
        b[i] = std::cos(static_cast<float>(i) * 0.7f);
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    EXPECT_NEAR(acceleratedistance::cosine(a, b), dot / std::sqrt(aa * bb), 1e-5);
    EXPECT_NEAR(acceleratedistance::l2Norm(a), std::sqrt(aa), 1e-4);
}

TEST(AccelerateDistanceTest, CosineWithNormalizedQueryUsesTheGivenNorm)
{
    const Floats query { 0.6f, 0.8f };
    EXPECT_NEAR(acceleratedistance::cosineWithNormalizedQuery(query, 1.0f, Floats { 3, 4 }), 1.0f, 1e-6f);
    // The query is not renormalised: a norm of 2 halves the result.
    EXPECT_NEAR(acceleratedistance::cosineWithNormalizedQuery(query, 2.0f, Floats { 3, 4 }), 0.5f, 1e-6f);
    for (float badNorm : { 0.0f, -1.0f, kNaN })
        EXPECT_EQ(acceleratedistance::cosineWithNormalizedQuery(query, badNorm, Floats { 3, 4 }), 0.0f) << badNorm;
    EXPECT_EQ(acceleratedistance::cosineWithNormalizedQuery(query, 1.0f, Floats { 3, 4, 0 }), 0.0f);
    EXPECT_EQ(acceleratedistance::cosineWithNormalizedQuery(Floats {}, 1.0f, Floats {}), 0.0f);
    EXPECT_EQ(acceleratedistance::cosineWithNormalizedQuery(query, 1.0f, Floats { 0, 0 }), 0.0f);

    // Lengths the vector kernel takes whole, with a tail, and the index's.
    std::mt19937 rng(9);
    std::normal_distribution<float> gaussian;
    for (size_t length : { 32, 45, 768 }) {
        Floats unit(length);
        Floats candidate(length);
        for (size_t i = 0; i < length; ++i) {
            unit[i] = gaussian(rng);
            candidate[i] = gaussian(rng) + unit[i];
        }
        unit = acceleratedistance::l2Normalized(unit);
        double dot = 0;
        double squares = 0;
        for (size_t i = 0; i < length; ++i) {
            dot += static_cast<double>(unit[i]) * candidate[i];
            squares += static_cast<double>(candidate[i]) * candidate[i];
        }
        EXPECT_NEAR(acceleratedistance::cosineWithNormalizedQuery(unit, 1.0f, candidate), dot / std::sqrt(squares), 1e-5) << length;
        EXPECT_EQ(acceleratedistance::cosineWithNormalizedQuery(unit, 1.0f, Floats(length, 0.0f)), 0.0f) << length;
    }
}

// A rescoring list longer than the read-ahead, with a vector of the wrong
// length and an empty one among them, and fewer output places than
// candidates: each place holds exactly what the single cosine gives.
TEST(AccelerateDistanceTest, CosinesOfAListMatchTheSingleCosine)
{
    std::mt19937 rng(4);
    std::normal_distribution<float> gaussian;
    const Floats query = acceleratedistance::l2Normalized([&] {
        Floats q(768);
        for (float& c : q)
            c = gaussian(rng);
        return q;
    }());
    std::vector<Floats> vectors(9, Floats(768));
    for (Floats& v : vectors) {
        for (float& c : v)
            c = gaussian(rng);
    }
    vectors[4].resize(767);
    vectors[6].clear();
    std::vector<std::span<const float>> candidates(vectors.begin(), vectors.end());
    Floats cosines(8, kNaN);
    acceleratedistance::cosinesWithNormalizedQuery(query, 1.0f, candidates, cosines);
    for (size_t i = 0; i < cosines.size(); ++i)
        EXPECT_EQ(cosines[i], acceleratedistance::cosineWithNormalizedQuery(query, 1.0f, vectors[i])) << i;
    EXPECT_EQ(cosines[4], 0.0f);
}

TEST(AccelerateDistanceTest, NormAndNormalisation)
{
    EXPECT_EQ(acceleratedistance::l2Norm(Floats {}), 0.0f);
    EXPECT_FLOAT_EQ(acceleratedistance::l2Norm(Floats { 3, 4 }), 5.0f);

    const Floats normalized = acceleratedistance::l2Normalized(Floats { 3, 4 });
    ASSERT_EQ(normalized.size(), 2u);
    EXPECT_FLOAT_EQ(normalized[0], 0.6f);
    EXPECT_FLOAT_EQ(normalized[1], 0.8f);

    // Vectors without a usable length come back unchanged, NaN included.
    for (const Floats& unchanged : { Floats {}, Floats { 0, 0, 0 } })
        EXPECT_EQ(acceleratedistance::l2Normalized(unchanged), unchanged);
    const Floats withNaN = acceleratedistance::l2Normalized(Floats { kNaN, 1 });
    ASSERT_EQ(withNaN.size(), 2u);
    EXPECT_TRUE(std::isnan(withNaN[0]));
    EXPECT_EQ(withNaN[1], 1.0f);
}

TEST(AccelerateDistanceTest, Hamming)
{
    struct Case {
        Bytes a;
        Bytes b;
        int64_t expected;
    };
    Bytes longA(19, 0xFF);
    Bytes longB(19, 0x00);
    longB[18] = 0x0F;
    longB[3] = 0x01;
    const std::vector<Case> cases {
        { { 255 }, { 0 }, 8 },
        { { 1, 2 }, { 1 }, 9223372036854775807 },
        { {}, {}, 0 },
        { { 0xAA, 0x55 }, { 0xAA, 0x55 }, 0 },
        // Two whole words and a three-byte tail.
        { longA, longB, 19 * 8 - 4 - 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceleratedistance::hamming(c.a, c.b), c.expected) << c.a.size() << "x" << c.b.size();
}

TEST(AccelerateDistanceTest, TheVectorKernelAddsTheComponentsWhoseBitsAreSet)
{
    const auto sumOfSelected = acceleratedistance::fastSumOfSelected();
    if (!sumOfSelected)
        GTEST_SKIP() << "no 512-bit vector masks here; the graph scores codes through its byte table";
    Floats sixteen(16);
    for (size_t i = 0; i < sixteen.size(); ++i)
        sixteen[i] = static_cast<float>(i + 1);
    // Bit b of byte j selects component 8j + b.
    const Bytes selection { 0b0000'0101, 0x80 };
    EXPECT_EQ(sumOfSelected(sixteen.data(), selection.data(), 2), 1.0f + 3.0f + 16.0f);
    EXPECT_EQ(sumOfSelected(nullptr, nullptr, 0), 0.0f);

    // Whole 8-byte runs, odd and even tails, and the index's code length;
    // the values end exactly where the bits do, so a read past them shows.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    for (size_t bytes : { 1, 2, 3, 7, 8, 9, 15, 16, 17, 96 }) {
        Floats values(bytes * 8);
        Bytes bits(bytes);
        for (float& value : values)
            value = component(rng);
        for (uint8_t& byte : bits)
            byte = static_cast<uint8_t>(rng());
        double expected = 0;
        for (size_t i = 0; i < values.size(); ++i)
            expected += (bits[i / 8] >> (i % 8) & 1u) ? values[i] : 0.0;
        EXPECT_NEAR(sumOfSelected(values.data(), bits.data(), bytes), expected, 1e-4) << bytes << " bytes";
    }
}

// Plane k of the query holds bit k of each component's level u; the score is
// the sum of 2u - 15 over the code's bits.
TEST(AccelerateDistanceTest, PlaneKernelsSumTheSelectedLevelsAlike)
{
    constexpr size_t kPlanes = acceleratedistance::kQueryPlaneCount;
    const auto kernels = acceleratedistance::planeScoreKernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.front(), acceleratedistance::planeScore());
#if defined(__x86_64__)
    // The portable kernel and at least one vector form where the processor
    // has 256-bit integer vectors, so the comparison below compares forms.
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GE(kernels.size(), 2u);
    }
#endif

    std::mt19937 rng(11);
    // Short codes, whole and broken 8-byte words, 32-byte blocks and 64-byte
    // lines, and the index's 96-byte code, which ends mid-line.
    for (size_t bytes : { 1, 2, 7, 8, 9, 31, 32, 33, 63, 64, 65, 95, 96, 97, 128 }) {
        const size_t stride = (bytes + acceleratedistance::kQueryPlaneAlignment - 1) / acceleratedistance::kQueryPlaneAlignment
            * acceleratedistance::kQueryPlaneAlignment;
        std::vector<unsigned> levels(bytes * 8);
        for (unsigned& level : levels)
            level = rng() % (1u << kPlanes);
        // The planes on a line boundary, as the scorer keeps them.
        std::vector<uint8_t> storage(stride * kPlanes + acceleratedistance::kQueryPlaneAlignment, 0);
        const auto misalignment = reinterpret_cast<uintptr_t>(storage.data()) % acceleratedistance::kQueryPlaneAlignment;
        uint8_t* planes = storage.data() + (misalignment ? acceleratedistance::kQueryPlaneAlignment - misalignment : 0);
        for (size_t i = 0; i < levels.size(); ++i) {
            for (size_t k = 0; k < kPlanes; ++k)
                planes[k * stride + i / 8] |= static_cast<uint8_t>(((levels[i] >> k) & 1u) << (i % 8));
        }
        // The code ends exactly where its bytes do, so a read past it shows
        // under the address sanitizer.
        auto code = std::make_unique<uint8_t[]>(bytes);
        int64_t expected = 0;
        for (size_t j = 0; j < bytes; ++j) {
            code[j] = static_cast<uint8_t>(rng());
            for (size_t b = 0; b < 8; ++b)
                expected += (code[j] >> b & 1u) ? 2 * static_cast<int64_t>(levels[j * 8 + b]) - 15 : 0;
        }
        for (const auto kernel : kernels)
            EXPECT_EQ(kernel(code.get(), planes, stride, bytes), expected) << bytes << " bytes";

        // The batch form gives each code its own integer.
        auto other = std::make_unique<uint8_t[]>(bytes);
        for (size_t j = 0; j < bytes; ++j)
            other[j] = static_cast<uint8_t>(rng());
        const uint8_t* codes[] = { code.get(), other.get(), code.get() };
        int64_t scores[3] = {};
        acceleratedistance::planeScores()(codes, 3, planes, stride, bytes, scores);
        EXPECT_EQ(scores[0], expected) << bytes << " bytes";
        EXPECT_EQ(scores[1], kernels.back()(other.get(), planes, stride, bytes)) << bytes << " bytes";
        EXPECT_EQ(scores[2], expected) << bytes << " bytes";
    }
}

TEST(RaBitQTest, EncodeSetsOneBitPerNonNegativeComponent)
{
    const RaBitQCode code = rabitq::encode(Floats { 0.5f, -0.25f, 0, -1, 2, 3, -4, 5, 6 });
    EXPECT_EQ(code.bits, (Bytes { 181, 1 }));
    EXPECT_FLOAT_EQ(code.normV, 9.555758f);
    EXPECT_FLOAT_EQ(code.scale, 0.33333334f);

    const RaBitQCode zero = rabitq::encode(Floats { 0, 0, 0, 0 });
    EXPECT_EQ(zero.bits, (Bytes { 0 }));
    EXPECT_EQ(zero.normV, 0.0f);
    EXPECT_EQ(zero.scale, 0.5f);

    // Negative zero counts as non-negative; NaN does not.
    EXPECT_EQ(rabitq::encode(Floats { -0.0f, kNaN, 1 }).bits, (Bytes { 0b101 }));

    const RaBitQCode empty = rabitq::encode(Floats {});
    EXPECT_TRUE(empty.bits.empty());
    EXPECT_EQ(empty.normV, 0.0f);
}

TEST(RaBitQTest, EstimatedInnerProductOfASignVectorWithItselfIsExact)
{
    Floats signs(16);
    for (size_t i = 0; i < signs.size(); ++i)
        signs[i] = (i * 7 % 3 == 0) ? 1.0f : -1.0f;
    const RaBitQCode code = rabitq::encode(signs);
    EXPECT_EQ(code.normV, 4.0f);
    EXPECT_EQ(code.scale, 0.25f);
    EXPECT_EQ(rabitq::estimatedInnerProduct(signs, code), 16.0f);

    // A query of the wrong length, or a zero-norm code, gives 0.
    EXPECT_EQ(rabitq::estimatedInnerProduct(Floats(15, 1.0f), code), 0.0f);
    EXPECT_EQ(rabitq::estimatedInnerProduct(Floats(8, 1.0f), rabitq::encode(Floats(8, 0.0f))), 0.0f);
    // A nine-component code needs a query padded to sixteen.
    const RaBitQCode nine = rabitq::encode(Floats(9, 1.0f));
    EXPECT_EQ(rabitq::estimatedInnerProduct(Floats(9, 1.0f), nine), 0.0f);
    EXPECT_NE(rabitq::estimatedInnerProduct(Floats(16, 1.0f), nine), 0.0f);
}

TEST(RaBitQTest, HammingIgnoresNormAndScale)
{
    const RaBitQCode a { { 0xF0 }, 1.0f, 0.5f };
    const RaBitQCode b { { 0x0F }, 7.0f, 0.1f };
    EXPECT_EQ(rabitq::hamming(a, b), 8);
    EXPECT_EQ(rabitq::hamming(a, RaBitQCode { { 0xF0, 0 }, 1.0f, 0.5f }), acceleratedistance::kIncomparableDistance);
}

TEST(RaBitQCodeTest, CodedFormRoundTripsAndRequiresEveryKey)
{
    const RaBitQCode code = rabitq::encode(Floats { 0.5f, -0.25f, 0, -1, 2, 3, -4, 5, 6 });
    const nlohmann::json coded = code.toJSON();
    EXPECT_EQ(coded.dump(), R"({"bits":[181,1],"normV":9.555757522583008,"scale":0.3333333432674408})");
    auto decoded = RaBitQCode::fromJSON(coded);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, code);

    for (const char* key : { "bits", "normV", "scale" }) {
        nlohmann::json missing = coded;
        missing.erase(key);
        auto refused = RaBitQCode::fromJSON(missing);
        ASSERT_FALSE(refused) << key;
        EXPECT_NE(refused.error().message.find(key), std::string::npos) << refused.error().message;
    }
    for (const char* bad : { R"({"bits":[256],"normV":1,"scale":1})", R"({"bits":[-1],"normV":1,"scale":1})",
             R"({"bits":[1.5],"normV":1,"scale":1})", R"({"bits":"AQ==","normV":1,"scale":1})",
             R"({"bits":[1],"normV":"1","scale":1})" })
        EXPECT_FALSE(RaBitQCode::fromJSON(nlohmann::json::parse(bad))) << bad;
}

} // namespace
} // namespace kiv::vectorindex
