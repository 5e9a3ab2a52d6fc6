#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kiv::memory {

// How many rows to fetch for `a` results at `b` rows each: 0 when either is
// not positive, the largest int64_t instead of an overflow.
inline int64_t saturatingProduct(int64_t a, int64_t b)
{
    if (a <= 0 || b <= 0)
        return 0;
    if (a > std::numeric_limits<int64_t>::max() / b)
        return std::numeric_limits<int64_t>::max();
    return a * b;
}

// The cosine similarity of two stored vectors; 0 when they are empty, differ
// in length or one has no length.
inline double cosine(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0;
    double dot = 0;
    double aa = 0;
    double bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    const double denominator = std::sqrt(aa) * std::sqrt(bb);
    return denominator > 0 ? dot / denominator : 0;
}

} // namespace kiv::memory
