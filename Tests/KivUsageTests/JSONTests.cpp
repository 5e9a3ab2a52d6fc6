/*
 * Checks JSON output with sorted keys, dates as seconds, bytes through a round trip, and empty
 * results for bad input.
 */
#include "KivUsage/JSON.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::usage;

TEST(JSON, EncoderSortsKeysAndDatesCountFrom2001)
{
    auto encoder = JSON::encoder();
    nlohmann::json record;
    record["zeta"] = 1;
    record["alpha"] = {{"y", true}, {"b", nullptr}};
    EXPECT_EQ(encoder.encode(record), R"({"alpha":{"b":null,"y":true},"zeta":1})");

    // This is the start of 2001 in UTC as Unix time, so a moment 90 seconds later encodes as 90.0.
    // The string "90" is refused.
    auto reference = usage::Clock::from_time_t(978307200);
    EXPECT_EQ(encoder.date(reference + std::chrono::seconds(90)), 90.0);
    auto decoded = JSON::decoder().date(90.0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, reference + std::chrono::seconds(90));
    EXPECT_FALSE(JSON::decoder().date("90"));

    auto bytes = JSON::decoder().data(encoder.data(std::string("\x01\x02\xff", 3)));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("\x01\x02\xff", 3));
    EXPECT_FALSE(JSON::decoder().decode("{not json"));
}
