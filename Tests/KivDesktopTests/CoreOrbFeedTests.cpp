// What the core orb's page is told: the globals at document start, the
// skip rule in silence, the forty spectrum values, and the tuning as
// numbers only.

#include "KivAvatars/CoreOrbFeed.h"
#include "KivTheme/AudioLevelProviding.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace kiv;
using namespace kiv::desktop;

namespace {

// The levels a voice bridge would hold at one moment.
struct HeldLevels final : theme::AudioLevelProviding {
    // With its defaults a fresh instance is full silence: each level is 0 and the spectrum is
    // empty, so a test sets just the values it is about.
    float now { 0 }, bassLevel { 0 }, midLevel { 0 }, highLevel { 0 }, presenceLevel { 0 };
    std::vector<float> spectrum;

    float level() const override { return now; }
    float bass() const override { return bassLevel; }
    float mid() const override { return midLevel; }
    float high() const override { return highLevel; }
    float presence() const override { return presenceLevel; }
    std::vector<float> bins() const override { return spectrum; }
    void addVisibleView() override { }
    void removeVisibleView() override { }
};

// Puts a comma between the copies but none before the first, which is how the script writes its
// array.
std::string repeated(const std::string& value, int times)
{
    std::string joined;
    for (int i = 0; i < times; ++i)
        joined += (i ? "," : "") + value;
    return joined;
}

// The forty values of a feed's script.
std::vector<std::string> valuesOf(const std::string& script)
{
    // The 16 is the length of the searched text itself, so `open` lands on the first character
    // after the bracket. The search text ends in "Levels=[", so it can't match the single
    // kivAudioLevel assignment that comes earlier in the script.
    auto open = script.find("kivAudioLevels=[") + 16;
    auto close = script.find(']', open);
    std::vector<std::string> values;
    for (auto at = open; at < close;) {
        // The last value has no comma after it inside the brackets, and the next comma in the
        // script belongs to the tuning. Taking the nearer of comma and bracket ends that value at
        // the bracket, and `at` then passes `close` and stops the loop.
        auto comma = std::min(script.find(',', at), close);
        values.push_back(script.substr(at, comma - at));
        at = comma + 1;
    }
    return values;
}

} // namespace

// A feed remembers what it last sent, so the order of the calls matters here. A skip needs both a
// quiet level and hardly any change since then.
TEST(CoreOrbFeed, SendsTheFirstFeedThenSkipsSteadySilenceButNotASteadyLevelOfFiveHundredths)
{
    HeldLevels levels;
    CoreOrbFeed feed;
    auto first = feed.next(levels, {});
    ASSERT_TRUE(first) << "the first feed is always sent";
    EXPECT_EQ(*first, "window.kivAudioLevel=0.0000;window.kivAudioLevels=[" + repeated("0.000", 40)
            + "];window.kivAvatarConfig={explosion:0.400,particleSize:2.650};");
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_FALSE(feed.next(levels, {})) << "steady silence sends nothing more";
    // The last level sent was 0, so 0.009 is a move of less than 0.01 and is skipped, while 0.0101
    // is just past it and is sent.
    levels.now = 0.009f;
    EXPECT_FALSE(feed.next(levels, {})) << "a move below 0.01 is still silence";
    levels.now = 0.0101f;
    ASSERT_TRUE(feed.next(levels, {}));

    // A second feed starts with no memory of the first. Its level never changes over the four
    // ticks, yet each one is sent, because 0.05 is not silence.
    CoreOrbFeed steady;
    levels.now = 0.05f;
    for (int tick = 0; tick < 4; ++tick) {
        // The two ends of the script show the formats: four decimals for the level, three for the
        // tuning.
        auto sent = steady.next(levels, { 0.13, 2.0 });
        ASSERT_TRUE(sent) << "tick " << tick;
        EXPECT_TRUE(sent->starts_with("window.kivAudioLevel=0.0500;")) << *sent;
        EXPECT_TRUE(sent->ends_with("window.kivAvatarConfig={explosion:0.130,particleSize:2.000};")) << *sent;
    }
}

// Bins are passed through only when there are exactly forty. Any other count falls back to values
// made from the four bands.
TEST(CoreOrbFeed, SendsFortyBinsAsTheyAreAndMakesFortyValuesFromTheBandsOtherwise)
{
    HeldLevels levels;
    levels.now = 0.3f;
    // The extra 0.0004 disappears when three decimals are written: bin 1 holds 0.0104 and reads
    // 0.010, bin 39 holds 0.3904 and reads 0.390.
    for (int i = 0; i < 40; ++i)
        levels.spectrum.push_back(0.01f * static_cast<float>(i) + 0.0004f);
    CoreOrbFeed feed;
    auto values = valuesOf(*feed.next(levels, {}));
    ASSERT_EQ(values.size(), 40u);
    EXPECT_EQ(values[0], "0.000");
    EXPECT_EQ(values[1], "0.010");
    EXPECT_EQ(values[39], "0.390");

    // Sixty-four bins are not forty, so their 0.9 must show up nowhere in the result.
    levels.spectrum.assign(64, 0.9f);
    levels.bassLevel = 0.5f;
    levels.midLevel = 0;
    levels.highLevel = -0.2f;
    levels.presenceLevel = 1.0f;
    auto made = CoreOrbFeed::spectrum(levels.now, levels);
    ASSERT_EQ(made.size(), 40u);
    // Each made value is its band times 1 + (n - 0.5) * 0.2, with n between 0 and 1. For the first
    // value n is 0, which gives 0.5 * 0.9 = 0.45; for the second n is about 0.4754, which gives
    // about 0.4975.
    EXPECT_NEAR(made[0], 0.45f, 1e-6);
    EXPECT_NEAR(made[1], 0.5f * (1 + (31153.0f / 65535 - 0.5f) * 0.2f), 1e-6);
    // The factor runs from 0.9 to 1.1, so a value strays from its band by a tenth of it at most:
    // 0.05 around a bass of 0.5, and 0.1 around a presence of 1.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(made[i], 0.5f, 0.05f + 1e-6f) << i;
    for (int i = 10; i < 30; ++i)
        EXPECT_EQ(made[i], 0.0f) << "a band at 0 or below gives zeros, " << i;
    for (int i = 30; i < 40; ++i)
        EXPECT_NEAR(made[i], 1.0f, 0.1f + 1e-6f) << i;
    // The level has to move away from the 0.3 sent before or be loud enough, since `next` is
    // dereferenced without a check and a skipped feed would have no script.
    levels.now = 0.5f;
    values = valuesOf(*feed.next(levels, {}));
    EXPECT_EQ(values[0], "0.450");
    EXPECT_EQ(values[1], "0.498");
    EXPECT_EQ(CoreOrbFeed::spectrum(0.3f, levels), made) << "the same pattern on every feed, whatever the level above 0.06";

    // An empty spectrum takes the same path as one of the wrong length.
    levels.spectrum.clear();
    EXPECT_EQ(CoreOrbFeed::spectrum(0.5f, levels), made);
    // The level passed in decides this, not the one held in `levels`, which is still 0.5. The
    // bands are also unchanged, so the zeros come from the level alone.
    EXPECT_EQ(CoreOrbFeed::spectrum(0.06f, levels), std::vector<float>(40, 0.0f)) << "at 0.06 or less, zeros";
}

// The page runs these strings as script, so a value that is not finite must not reach it as the
// text "nan" or "inf".
TEST(CoreOrbFeed, SendsTheTuningAsNumbersAndNonFiniteOnesAsZero)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(CoreOrbFeed::configScript({ nan, -infinity }), "window.kivAvatarConfig={explosion:0.000,particleSize:0.000};");
    EXPECT_EQ(CoreOrbFeed::configScript({ 1.23456, 12 }), "window.kivAvatarConfig={explosion:1.235,particleSize:12.000};");
    HeldLevels levels;
    // The bad values go in by each route at once: the level, the forty bins that are otherwise
    // passed through, and the tuning.
    levels.now = std::numeric_limits<float>::quiet_NaN();
    levels.spectrum.assign(40, std::numeric_limits<float>::infinity());
    CoreOrbFeed feed;
    auto sent = feed.next(levels, { infinity, 2 });
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->find("nan"), std::string::npos) << *sent;
    EXPECT_EQ(sent->find("inf"), std::string::npos) << *sent;
    // Before the first feed the page has an empty array, not forty zeros. The tuning here equals
    // the default one the first feed sends, 0.400 and 2.650, so that feed does not change the
    // look.
    EXPECT_EQ(CoreOrbFeed::documentStartScript(), "(function() {\n    window.kivAudioLevel = 0;\n    window.kivAudioLevels = [];\n"
                                                  "    window.kivAudioBridge = true;\n"
                                                  "    window.kivAvatarConfig = { explosion: 0.4, particleSize: 2.65 };\n})();");
}
