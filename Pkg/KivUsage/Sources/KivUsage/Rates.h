#pragma once

#include <algorithm>
#include <cstdint>

namespace kiv::usage {

// US-dollar prices of a cloud model's tokens, per million. Every price table
// of the program holds these.
struct Rates {
    static constexpr double kTokensPerMillion = 1'000'000.0;

    double inputPerMillion { 0 };
    double outputPerMillion { 0 };

    bool operator==(const Rates&) const = default;

    // The cost of a call; negative counts count as zero.
    double usd(int64_t inputTokens, int64_t outputTokens) const
    {
        const double input = static_cast<double>(std::max<int64_t>(0, inputTokens));
        const double output = static_cast<double>(std::max<int64_t>(0, outputTokens));
        return input / kTokensPerMillion * inputPerMillion + output / kTokensPerMillion * outputPerMillion;
    }
};

} // namespace kiv::usage
