/*
 * Checks what a model call costs, that the chat's rates match the paid-call ledger's, and how a
 * model without rates is reported. A lookup that misses prices the call at zero and passes the
 * name through a tracker to a publisher, which turns it into an immune event. The publisher is
 * registered for the whole process, so a test that sets one has to clear it again.
 */
#include "KivBrain/Policy/ModelPricing.h"
#include "KivUsage/PaidCallRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::brain {

using namespace chat;
namespace {

TEST(ModelPricingTest, PricesCallsFromTheTable)
{
    struct Case {
        const char* model;
        int64_t input;
        int64_t output;
        double usd;
    };
    // Rates are dollars per million tokens: 2,000 in at $1 is 0.002 and 500 out at $5 is 0.0025,
    // together 0.0045. A negative count is priced as zero; if -5 were multiplied through, the row
    // would come to 14.999985 and fail the tolerance.
    const Case cases[] = {
        { "claude-haiku-4-5", 1'000'000, 1'000'000, 6.0 },
        { "claude-haiku-4-5", 2'000, 500, 0.0045 },
        { "claude-opus-4-7", 1'000, 1'000, 0.09 },
        { "claude-sonnet-4-6", 1'000'000, 0, 3.0 },
        { "claude-opus-4-6-20260115", 0, 1'000'000, 75.0 },
        { "claude-sonnet-4-6", -5, 1'000'000, 15.0 },
        { "claude-sonnet-4-6", 1'000'000, -5, 3.0 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ModelPricing::usd(c.model, c.input, c.output), c.usd, 1e-12) << c.model;
}

TEST(ModelPricingTest, DatedIdsFallBackToTheUndatedRate)
{
    const ModelPricing::Rates haiku { 1.0, 5.0 };
    EXPECT_EQ(ModelPricing::rates("claude-haiku-4-5-20251001"), haiku);
    EXPECT_EQ(ModelPricing::rates("claude-haiku-4-5-20991231"), haiku);
    EXPECT_EQ(ModelPricing::rates("claude-sonnet-4-6-12345678"), (ModelPricing::Rates { 3.0, 15.0 }));
    // Only a hyphen and exactly eight digits count as a date. These have a word, no date, seven
    // digits, a letter in the eighth place, an underscore, and a date with no model before it.
    for (const char* miss : { "claude-sonnet-4-6-latest", "claude-3-5-sonnet", "claude-sonnet-4-6-2025010",
             "claude-sonnet-4-6-2025010x", "claude-sonnet-4-6_20250101", "-20250101", "" })
        EXPECT_EQ(ModelPricing::rates(miss), std::nullopt) << miss;
}

// The chat's pricing and the paid-call ledger keep their own tables; they
// must never price one model differently, and where their rows differ is
// pinned here.
TEST(ModelPricingTest, AgreesWithThePaidCallLedgerWhereBothPriceAModel)
{
    // Models in both tables must have equal rates; the rest are gathered and compared with exact
    // lists below, so a row added to just one table fails here until its list is updated.
    std::vector<std::string> onlyChat;
    for (const auto& [model, rates] : ModelPricing::table()) {
        auto ledger = usage::PaidCallRecorder::rates().find(model);
        if (ledger == usage::PaidCallRecorder::rates().end())
            onlyChat.push_back(model);
        else
            EXPECT_EQ(ledger->second, rates) << model;
    }
    std::vector<std::string> onlyLedger;
    for (const auto& [model, rates] : usage::PaidCallRecorder::rates()) {
        if (!ModelPricing::table().contains(model))
            onlyLedger.push_back(model);
    }
    EXPECT_EQ(onlyChat, (std::vector<std::string> { "claude-haiku-4-5-20251001", "claude-opus-4-8" }));
    EXPECT_EQ(onlyLedger, (std::vector<std::string> { "gpt-4o", "gpt-4o-mini" }));
}

struct Published {
    std::string model;
    int64_t input;
    int64_t output;
    bool operator==(const Published&) const = default;
};

TEST(PricingMissTrackerTest, PublishesEachNameOnceAndTrimsItsMemory)
{
    PricingMissTracker tracker;
    std::vector<Published> published;
    tracker.recordIfNew("before-publisher", 1, 2);
    tracker.setPublisher([&](const std::string& model, int64_t in, int64_t out) { published.push_back({ model, in, out }); });
    tracker.recordIfNew("before-publisher", 1, 2);
    EXPECT_TRUE(published.empty()) << "a miss before the publisher is remembered, never published";

    tracker.recordIfNew("gpt-9", 10, 20);
    tracker.recordIfNew("gpt-9", 30, 40);
    EXPECT_EQ(published, (std::vector<Published> { { "gpt-9", 10, 20 } }));

    // "before-publisher" and "gpt-9" are already remembered, so 30 more names fill the memory to
    // 32. The next name triggers the trim.
    for (int i = 0; i < 30; ++i)
        tracker.recordIfNew("model-" + std::to_string(i), 0, 0);
    EXPECT_EQ(tracker.rememberedCount(), PricingMissTracker::kMaxRemembered);
    tracker.recordIfNew("the-33rd", 0, 0);
    EXPECT_EQ(tracker.rememberedCount(), PricingMissTracker::kRememberedAfterTrim);
    // A different sum from the remembered count: "gpt-9", the 30 models and "the-33rd" were
    // published, "before-publisher" was not.
    EXPECT_EQ(published.size(), 32u);
}

TEST(ModelPricingTest, UnpricedModelCostsNothingAndReachesTheImmuneBusOnce)
{
    // A name already remembered would not be published, so this test needs a model id that no
    // other test prices.
    std::vector<ImmuneEventReport> events;
    ModelPricing::registerMissPublisher(
        ModelPricing::immuneBusPublisher([&](ImmuneEventReport report) { events.push_back(std::move(report)); }));

    EXPECT_EQ(ModelPricing::usd("mystery-model-for-pricing-test", 1200, 34), 0.0);
    EXPECT_EQ(ModelPricing::usd("mystery-model-for-pricing-test", 1, 1), 0.0);
    // The publisher holds a reference to the local events vector, so it must be gone before the
    // test returns.
    ModelPricing::registerMissPublisher(nullptr);

    ASSERT_EQ(events.size(), 1u);
    const ImmuneEventReport& event = events[0];
    EXPECT_EQ(event.source, ImmuneSource::agent);
    EXPECT_EQ(event.severity, ImmuneSeverity::warn);
    EXPECT_EQ(event.kind, "pricing_table_miss");
    EXPECT_EQ(event.message, "ModelPricing has no rates for 'mystery-model-for-pricing-test'. Cost recorded as $0; "
                             "bill will exceed UI estimate. Add the model id to ModelPricing.table.");
    // The counts are those of the first call; the second, with 1 and 1, left no trace.
    EXPECT_EQ(event.context, (std::map<std::string, std::string> {
                                 { "model", "mystery-model-for-pricing-test" },
                                 { "input_tokens", "1200" },
                                 { "output_tokens", "34" },
                             }));
}

} // namespace
} // namespace kiv::brain
