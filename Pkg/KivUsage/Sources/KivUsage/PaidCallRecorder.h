#pragma once

#include "KivUsage/Rates.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::usage {

class TokenTracker;
class UsageStore;

// Prices one paid cloud model call and writes it to the usage ledger.
struct PaidCallRecorder {
    using Rates = usage::Rates;

    struct TokenCounts {
        int64_t input { 0 };
        int64_t output { 0 };
        bool operator==(const TokenCounts&) const = default;
    };

    // US dollars per million tokens, keyed by exact model id.
    static const std::map<std::string, Rates, std::less<>>& rates();

    // Unknown models cost nothing; negative counts count as zero.
    static double usd(std::string_view model, int64_t inputTokens, int64_t outputTokens);

    // Writes the row with the counts as given and the cost from usd().
    static void record(UsageStore& store, std::string_view source, std::string_view model, int64_t inputTokens, int64_t outputTokens,
        const std::optional<std::string>& agentId, const std::optional<std::string>& chatId);

    // Counts the call's tokens for `agentId` ("unknown" when empty) in the
    // token dashboard; negative counts count as zero.
    static void countTokens(TokenTracker& tracker, std::string_view agentId, std::string_view model, int64_t inputTokens, int64_t outputTokens);

    // Token counts of a whole response body; zeros for whatever is unreadable.
    static TokenCounts parseAnthropicUsage(std::string_view body);
    static TokenCounts parseOpenAIUsage(std::string_view body);
};

} // namespace kiv::usage
