/*
 * Checks the cost worked out from a model id and token counts, and the reading of those counts
 * from the reply bodies of two providers.
 */
#include "KivUsage/PaidCallRecorder.h"

#include <gtest/gtest.h>

using kiv::usage::PaidCallRecorder;

// Rates are per token and ids must match exactly: a dated id or one in capitals costs 0. For
// claude-haiku-4-5 the input of -5 counts as 0, so the 5.0 comes from the million output tokens
// alone.
TEST(PaidCallRecorder, PricesByExactModelIdWithNegativeCountsAsZero)
{
    struct Case {
        const char* model;
        int64_t input;
        int64_t output;
        double usd;
    };
    const Case cases[] = {
        {"gpt-4o-mini", 1'000'000, 1'000'000, 0.75},
        {"claude-opus-4-7", 2'000, 500, 0.0675},
        {"claude-haiku-4-5", -5, 1'000'000, 5.0},
        {"claude-sonnet-4-6", 1'000'000, 0, 3.0},
        {"claude-sonnet-4-20250514", 1'000'000, 1'000'000, 0.0},
        {"GPT-4O", 1'000'000, 1'000'000, 0.0},
        {"gpt-4o", 0, 0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(PaidCallRecorder::usd(c.model, c.input, c.output), c.usd, 1e-12) << c.model;
    EXPECT_EQ(PaidCallRecorder::rates().size(), 6u);
}

// Both parsers read each body, so each must give zeros for the other's field names. Fractions are
// cut toward zero (12.9 gives 12, -3.7 gives -3), numbers too large stop at INT64_MAX, and
// strings, null or a wrong shape give 0.
TEST(PaidCallRecorder, ParsesUsageFromWholeBodies)
{
    using Counts = PaidCallRecorder::TokenCounts;
    struct Case {
        const char* body;
        Counts anthropic;
        Counts openAI;
    };
    const Case cases[] = {
        {R"({"usage":{"input_tokens":12,"output_tokens":34}})", {12, 34}, {0, 0}},
        {R"({"usage":{"input_tokens":12.9}})", {12, 0}, {0, 0}},
        {R"({"usage":{"input_tokens":-3.7,"output_tokens":"5"}})", {-3, 0}, {0, 0}},
        {R"({"usage":{"prompt_tokens":7,"completion_tokens":3,"total_tokens":10,"prompt_tokens_details":{"cached_tokens":2}}})", {0, 0}, {7, 3}},
        {R"({"usage":{"input_tokens":1e300,"output_tokens":18446744073709551615}})", {INT64_MAX, INT64_MAX}, {0, 0}},
        {R"([1,2])", {0, 0}, {0, 0}},
        {"", {0, 0}, {0, 0}},
        {R"({"id":"x"})", {0, 0}, {0, 0}},
        {R"({"usage":[1]})", {0, 0}, {0, 0}},
        {R"({"usage":{"input_tokens":null}})", {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaidCallRecorder::parseAnthropicUsage(c.body), c.anthropic) << c.body;
        EXPECT_EQ(PaidCallRecorder::parseOpenAIUsage(c.body), c.openAI) << c.body;
    }
}
