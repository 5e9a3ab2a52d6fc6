/*
 * Turns a float vector into one sign bit per component plus its norm, and compares such codes by
 * an estimated inner product or by Hamming distance, leaving the arithmetic to acceleratedistance.
 */
#include "KivVectorIndex/RaBitQ.h"

#include "KivVectorIndex/AccelerateDistance.h"

#include <cmath>
#include <vector>

namespace kiv::vectorindex::rabitq {

namespace {

constexpr size_t kBitsPerByte = 8;

bool bitIsSet(const std::vector<uint8_t>& bits, size_t index)
{
    return (bits[index / kBitsPerByte] >> (index % kBitsPerByte)) & 1u;
}

} // namespace

RaBitQCode encode(std::span<const float> v)
{
    RaBitQCode code;
    if (v.empty())
        return code;
    // Rounds up to whole bytes: 10 components take (10 + 7) / 8 = 2 bytes. Bits 10 to 15 stay 0
    // and later read as -1, so a query's zero padding is what keeps them out of the estimate.
    code.bits.assign((v.size() + kBitsPerByte - 1) / kBitsPerByte, 0);
    code.scale = 1.0f / std::sqrt(static_cast<float>(v.size()));
    const float squares = acceleratedistance::sumOfSquares(v);
    if (squares == 0.0f)
        return code;
    code.normV = std::sqrt(squares);
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] >= 0.0f)
            code.bits[i / kBitsPerByte] |= static_cast<uint8_t>(1u << (i % kBitsPerByte));
    }
    return code;
}

float estimatedInnerProduct(std::span<const float> query, const RaBitQCode& code)
{
    if (query.size() != code.bits.size() * kBitsPerByte || code.normV == 0.0f)
        return 0.0f;
    std::vector<float> signs(query.size());
    for (size_t i = 0; i < signs.size(); ++i)
        signs[i] = bitIsSet(code.bits, i) ? 1.0f : -1.0f;
    return (code.normV * code.scale) * acceleratedistance::dot(query, signs);
}

int64_t hamming(const RaBitQCode& a, const RaBitQCode& b)
{
    return acceleratedistance::hamming(a.bits, b.bits);
}

} // namespace kiv::vectorindex::rabitq
