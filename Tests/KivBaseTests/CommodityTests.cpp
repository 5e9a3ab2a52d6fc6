/*
 * Checks general helpers one at a time: JSON reading and writing, time conversion, UUID text, a
 * queue between threads and a handle that runs a callback when it ends. Each test stands alone,
 * without a fixture or shared state. Many are tables of inputs in which refused input has to come
 * back as an empty or error result. Where threads take part, std::jthread joins at the end of its
 * scope, so a consumer that is never woken would hang the test and not merely fail it.
 */
#include "KivBase/Channel.h"
#include "KivBase/Json.h"
#include "KivBase/Subscription.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <deque>
#include <iomanip>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace kiv {
namespace {

TEST(JsonTest, ParseRefusesDeepNestingBeforeBuildingAnything)
{
    // The message names the full 150000, so the depth is measured to its real peak and not only up
    // to the limit.
    std::string deep(150'000, '[');
    deep += std::string(150'000, ']');
    auto parsed = json::parse(deep);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message.find("nesting depth 150000"), std::string::npos);

    // Brackets inside a string do not count: the real depth is 4, one object and three arrays,
    // however many the string holds.
    EXPECT_TRUE(json::parse(R"({"a":[[["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["]]]})"));
    // The escaped quote does not end the string, so its brackets are skipped too. What remains is
    // object, array, object, which makes 3.
    EXPECT_EQ(json::nestingDepth(R"({"a":"\"[[[","b":[{}]})"), 3u);
    EXPECT_FALSE(json::parse("{\"a\":"));
    // Four bytes against a limit of three: the size is refused though the text is valid JSON.
    EXPECT_FALSE(json::parse("1234", { .maxDepth = 64, .maxBytes = 3 }));
}

// Texts of a megabyte and more take a faster road for their long strings;
// what they parse to must not change.
TEST(JsonTest, LargeTextsParseExactlyAsTheLibraryParsesThem)
{
    const std::string plain(1'200'000, 'Q');
    // The escaped quote sits in the middle, so a search that took the first quote for the end
    // would cut the string in half.
    const std::string escaped = std::string(200'000, 'a') + "\\\"" + std::string(200'000, 'b');
    // A sender's own text that looks like a set-aside marker stays text.
    const std::string forged = std::string("\\u0000") + std::string(36, '0') + ":0";
    struct Case {
        std::string text;
        bool valid;
    };
    // The last three must be refused: a raw tab inside a string, a string that never closes, and
    // 70 arrays inside an object, which is well-formed JSON but nested too deep.
    const std::vector<Case> cases {
        { R"({"invoke":{"channel":"c","payload":")" + plain + R"(","reqId":1}})", true },
        { R"({"a":[")" + plain + R"(",")" + plain.substr(0, 70'000) + R"("],"b":")" + forged + R"("})", true },
        { R"({"escaped":")" + escaped + R"(",")" + std::string(1'000'000, 'k') + R"(":1})", true },
        { R"({"a":")" + plain + R"("})" + "\n", true },
        { R"({"long key )" + plain + R"(":1})", true },
        { R"({"tab":")" + std::string(600'000, 'x') + "\t" + std::string(600'000, 'y') + R"("})", false },
        { R"({"unclosed":")" + plain, false },
        { R"({"deep":)" + std::string(70, '[') + "\"" + plain + "\"" + std::string(70, ']') + "}", false },
    };
    for (const auto& [text, valid] : cases) {
        auto ours = json::parse(text);
        // With exceptions off the library returns a discarded value for bad text. The two results
        // are compared only for valid cases, since the library alone would accept the deep one.
        auto library = json::Value::parse(text, nullptr, false);
        // Only the first 40 characters go into a failure message, because each text is over a
        // megabyte long.
        ASSERT_EQ(ours.has_value(), valid) << text.substr(0, 40);
        if (valid) {
            EXPECT_TRUE(*ours == library) << text.substr(0, 40);
        }
    }
}

TEST(JsonTest, TypedGettersNameTheKeyAndNeverSubstituteDefaults)
{
    auto value = *json::parse(R"({"name":"kiv","count":3,"big":18446744073709551615,"ratio":0.5,"on":true,"none":null})");
    EXPECT_EQ(*json::string(value, "name"), "kiv");
    EXPECT_EQ(*json::integer(value, "count"), 3);
    // The value is the largest unsigned 64-bit number, which a signed one cannot hold, so it is
    // refused and not wrapped or clamped.
    EXPECT_FALSE(json::integer(value, "big"));
    EXPECT_FALSE(json::integer(value, "ratio"));
    EXPECT_DOUBLE_EQ(*json::number(value, "count"), 3.0);
    EXPECT_TRUE(*json::boolean(value, "on"));
    auto wrong = json::string(value, "count");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "Field \"count\" must be a string.");
    EXPECT_EQ(json::string(value, "absent").error().message, "Missing field \"absent\".");
    // There are two layers: the outer result tells whether the read worked, the inner optional
    // whether there is a value. Missing and null both succeed with nothing, while a wrong type is
    // an error.
    EXPECT_FALSE(json::optionalString(value, "absent")->has_value());
    EXPECT_FALSE(json::optionalString(value, "none")->has_value());
    EXPECT_FALSE(json::optionalString(value, "count"));
}

TEST(JsonTest, LooseReadsGiveNothingForMissingNullOrWrongType)
{
    auto value = *json::parse(R"({"s":"kiv","i":-3,"u":18446744073709551615,"f":1.5,"whole":2.0,"b":true,"n":null,"text1":"1"})");
    struct Case {
        std::string_view key;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
        std::optional<bool> flag;
    };
    // Three rows differ from what one might expect. "u" is clamped to INT64_MAX, where
    // json::integer refuses it. "whole" is 2.0, a floating-point value, so it gives no integer.
    // "text1" is a string and is not converted to a number.
    const Case cases[] = {
        { "s", "kiv", {}, {}, {} },
        { "i", {}, -3, -3.0, {} },
        { "u", {}, INT64_MAX, 18446744073709551615.0, {} },
        { "f", {}, {}, 1.5, {} },
        { "whole", {}, {}, 2.0, {} },
        { "b", {}, {}, {}, true },
        { "n", {}, {}, {}, {} },
        { "text1", "1", {}, {}, {} },
        { "absent", {}, {}, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(json::stringIfPresent(value, c.key), c.text);
        EXPECT_EQ(json::integerIfPresent(value, c.key), c.integer);
        EXPECT_EQ(json::numberIfPresent(value, c.key), c.number);
        EXPECT_EQ(json::booleanIfPresent(value, c.key), c.flag);
        const auto* text = json::findString(value, c.key);
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text);
        // The overloads that take the object directly must agree with those that take a Value.
        const auto& members = value.get_ref<const json::Object&>();
        EXPECT_EQ(json::stringIfPresent(members, c.key), c.text);
        EXPECT_EQ(json::findString(members, c.key) != nullptr, c.text.has_value());
    }
    // A value that is not an object gives nothing, even when it contains the very text of the key.
    EXPECT_FALSE(json::stringIfPresent(json::Value::array({ "s" }), "s"));
    EXPECT_FALSE(json::integerIfPresent(json::Value("i"), "i"));
}

TEST(JsonTest, DumpReplacesInvalidUtf8InsteadOfThrowing)
{
    // 0xC3 opens a two-byte sequence that 0x28, the character (, cannot continue. Only the first
    // byte is replaced, by the three bytes of U+FFFD, and the ( stays.
    json::Value value = { { "text", std::string("ok\xC3\x28", 4) } };
    EXPECT_EQ(json::dump(value), "{\"text\":\"ok\xEF\xBF\xBD(\"}");
    EXPECT_EQ(json::dump(json::Value { { "a", 1 } }, json::Layout::pretty), "{\n  \"a\": 1\n}");
}

TEST(JsonTest, CheckedDumpRefusesInvalidUtf8)
{
    json::Value bad = { { "text", std::string("ok\xC3\x28", 4) } };
    EXPECT_FALSE(json::checkedDump(bad));
    EXPECT_FALSE(json::checkedDump(nlohmann::ordered_json(bad)));
    EXPECT_EQ(json::checkedDump(json::Value { { "a", "\u00e9" } }, json::Layout::pretty).value_or(""), "{\n  \"a\": \"\u00e9\"\n}");
    // ordered_json keeps the order of insertion, so b stays ahead of a.
    EXPECT_EQ(json::checkedDump(nlohmann::ordered_json { { "b", 1 }, { "a", 2 } }).value_or(""), "{\"b\":1,\"a\":2}");
}

TEST(TimeTest, FormatsAndParsesIso8601)
{
    auto moment = time::TimePoint(std::chrono::milliseconds(1'765'934'208'123));
    // Without a precision the 123 milliseconds are left out of the text.
    EXPECT_EQ(time::iso8601(moment), "2025-12-17T01:16:48Z");
    EXPECT_EQ(time::iso8601(moment, time::Precision::milliseconds), "2025-12-17T01:16:48.123Z");
    EXPECT_EQ(*time::parseIso8601("2025-12-17T01:16:48.123Z"), moment);
    // This and the next text name the same instant: 02:16 at +01:00 and 19:16 the day before at
    // -0600 are both 01:16 UTC. The colon in the offset is optional.
    EXPECT_EQ(*time::parseIso8601("2025-12-17T02:16:48.123+01:00"), moment);
    EXPECT_EQ(*time::parseIso8601("2025-12-16T19:16:48.123-0600"), moment);
    // A time without an offset is refused, as are impossible dates, a bare date, trailing text and
    // an empty string.
    for (auto bad : { "2025-12-17T01:16:48", "2025-02-30T00:00:00Z", "2025-12-17", "2025-12-17T01:16:48Zjunk", "", "2025-13-01T00:00:00Z" })
        EXPECT_FALSE(time::parseIso8601(bad)) << bad;
}

TEST(TimeTest, YearsTheClockCannotHoldAreAParseErrorNotAWrappedTime)
{
    // Two of these lie in the boundary years 1677 and 2262, of which the clock holds only a part,
    // so a check on the year alone would not do.
    for (auto outside : { "1013-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "0000-01-01T00:00:00Z", "1677-01-01T00:00:00Z", "2262-12-31T00:00:00Z" }) {
        auto parsed = time::parseIso8601(outside);
        ASSERT_FALSE(parsed) << outside;
        EXPECT_NE(parsed.error().message.find("is outside the dates this program can hold"), std::string::npos) << parsed.error().message;
        // The first 19 characters are the date and time without the Z, the form the local parser
        // reads.
        EXPECT_FALSE(time::parseLocalIso8601(std::string(outside).substr(0, 19))) << outside;
    }
    for (auto inside : { "1678-01-01T00:00:00Z", "2261-12-31T23:59:59.999Z", "1970-01-01T00:00:00Z" })
        EXPECT_TRUE(time::parseIso8601(inside)) << inside;
    EXPECT_EQ(time::iso8601(*time::parseIso8601("2261-12-31T23:59:59Z")), "2261-12-31T23:59:59Z");
    EXPECT_EQ(time::iso8601(*time::parseIso8601("1678-01-01T00:00:00Z")), "1678-01-01T00:00:00Z");
}

TEST(TimeTest, FractionalUnixSecondsRoundToTheNearestMillisecond)
{
    const auto milliseconds = [](double seconds) { return time::iso8601(time::fromUnixSeconds(seconds, "seconds").value(), time::Precision::milliseconds); };
    // 1.9996 seconds are 1999.6 milliseconds, which round to 2000 and carry into the seconds.
    // Below, 0.4 milliseconds round down to 0, and -1.5 counts back from 1970.
    EXPECT_EQ(milliseconds(1.9996), "1970-01-01T00:00:02.000Z");
    EXPECT_EQ(milliseconds(0.0004), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(milliseconds(-1.5), "1969-12-31T23:59:58.500Z");
}

TEST(TimeTest, SecondsOutsideTheClocksRangeOrNotFiniteAreAnErrorNamingTheField)
{
    struct Case {
        double seconds;
        bool sinceReferenceDate;
        bool holds;
    };
    // The same number may fit one epoch and not the other, as 2001 starts 978307200 seconds after
    // 1970. 8'245'000'000 since 2001 is 9'223'307'200 since 1970, just under the 9'223'372'036
    // whole seconds that signed 64-bit nanoseconds can hold; 8'246'000'000 becomes 9'224'307'200
    // and is over.
    const std::vector<Case> cases {
        { 888888886400, true, false }, { 9.3e9, false, false }, { -9.3e9, false, false }, { 1e308, false, false }, { -1e300, true, false },
        { std::numeric_limits<double>::infinity(), false, false }, { -std::numeric_limits<double>::infinity(), true, false },
        { std::numeric_limits<double>::quiet_NaN(), true, false }, { 9.2e9, false, true }, { -9.2e9, false, true }, { 0, true, true },
        // Hours before the clock's last moment, counted from 2001, and a day past it.
        { 8'245'000'000, true, true }, { 8'246'000'000, true, false },
    };
    for (const auto& c : cases) {
        auto moment = c.sinceReferenceDate ? time::fromSecondsSinceReferenceDate(c.seconds, "createdAt")
                                           : time::fromUnixSeconds(c.seconds, "createdAt", time::Resolution::clock);
        ASSERT_EQ(moment.has_value(), c.holds) << c.seconds;
        if (!c.holds) {
            EXPECT_TRUE(moment.error().message.starts_with("Field \"createdAt\" holds ")) << moment.error().message;
        }
    }
    EXPECT_EQ(time::fromUnixSeconds(888888886400, "t").error().message,
        "Field \"t\" holds 888888886400 seconds since 1970-01-01, outside the dates this program can hold (1677-09-22 to 2262-04-10).");
    EXPECT_EQ(time::iso8601(time::fromSecondsSinceReferenceDate(0.5, "t").value(), time::Precision::milliseconds), "2001-01-01T00:00:00.500Z");
}

TEST(TimeTest, SecondsReadAndWrittenBackAreTheSameDoubleToTheBit)
{
    // Whole, halves, the clock's own nanoseconds, a fraction no decimal
    // holds exactly, before either epoch, and the issue's Quick Notes stamp.
    for (double seconds : { 1750000001.5, 1750000002.123456789, 86400.0, 788000000.25, 1.0e9 + 0.1, -1.25, -86399.999, 8.2e9 + 0.7 }) {
        auto sinceReference = time::fromSecondsSinceReferenceDate(seconds, "t");
        ASSERT_TRUE(sinceReference) << seconds;
        auto sinceUnix = time::fromUnixSeconds(seconds, "t", time::Resolution::clock);
        ASSERT_TRUE(sinceUnix) << seconds;
        double again = seconds;
        // Each result is fed into the next conversion, so a tiny loss per trip would add up over a
        // thousand rounds.
        for (int round = 0; round < 1000; ++round)
            again = time::secondsSinceReferenceDate(time::fromSecondsSinceReferenceDate(again, "t").value());
        // The bits are compared, so no tolerance hides a change. Seventeen digits are enough to
        // tell any two doubles apart in the message.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(again), std::bit_cast<std::uint64_t>(seconds)) << std::setprecision(17) << seconds << " became " << again;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(time::unixSeconds(*sinceUnix)), std::bit_cast<std::uint64_t>(seconds)) << std::setprecision(17) << seconds;
    }
    // The 978307200 seconds between the two epochs are added to the half second.
    EXPECT_EQ(time::unixSeconds(time::fromSecondsSinceReferenceDate(0.5, "t").value()), 978307200.5);
}

TEST(TimeTest, StartOfLocalDayIsLocalMidnight)
{
    auto now = time::Clock::now();
    auto start = time::startOfLocalDay(now);
    EXPECT_LE(start, now);
    // A local day lasts 25 hours when the clocks go back an hour, so a bound of 24 would fail late
    // on such a day.
    EXPECT_LT(now - start, std::chrono::hours(25));
    EXPECT_EQ(time::localDayString(start), time::localDayString(now));
    EXPECT_EQ(time::startOfLocalDay(start), start);
}

TEST(UuidTest, RandomIsVersionFourAndParseCanonicalises)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto text = Uuid::random().text();
        // Index 14 is the version digit. Index 19 carries the variant bits, which leave only 8, 9,
        // A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(Uuid::parse("0a1b2c3d-0000-4000-8000-00000000abcd")->text(), "0A1B2C3D-0000-4000-8000-00000000ABCD");
    // The first hyphen is replaced by a 0, so the length is still 36 and only a check of the
    // hyphen positions can refuse it.
    EXPECT_FALSE(Uuid::parse("0a1b2c3d00000-4000-8000-00000000abcd"));
}

TEST(ChannelTest, DeliversInOrderThenEndsWhenClosedAndDrained)
{
    Channel<int> channel;
    std::jthread producer([&] {
        for (int i = 0; i < 1000; ++i)
            channel.push(i);
        channel.close();
    });
    int expected = 0;
    // pop waits while the channel is open and empty, and gives nothing once it is closed and
    // drained, so the loop ends by itself after item 999.
    while (auto item = channel.pop())
        EXPECT_EQ(*item, expected++);
    EXPECT_EQ(expected, 1000);
    EXPECT_FALSE(channel.push(1));
}

TEST(ChannelTest, CapacityRefusesAndStopTokenWakesAWaitingConsumer)
{
    Channel<int> bounded(1);
    EXPECT_TRUE(bounded.push(1));
    EXPECT_FALSE(bounded.push(2));

    Channel<int> empty;
    std::stop_source stop;
    // Nothing is pushed to this channel, so only the stop request can end the wait. The result is
    // the same whether the request comes before pop or during it.
    std::jthread consumer([&] { EXPECT_FALSE(empty.pop(stop.get_token())); });
    // The consumer listens to this source and not to the jthread's own, so the join at the end of
    // the scope depends on this call.
    stop.request_stop();
}

TEST(ChannelTest, ReplacingPushKeepsOnlyTheNewestUpdateAndTheOthersInOrder)
{
    Channel<int> channel;
    auto isUpdate = [](int item) { return item >= 100; };
    // 101 removes the waiting 100 and goes to the back, behind 1; 102 then removes 101 and goes
    // behind 2. That leaves 1, 2, 102.
    for (int item : { 100, 1, 101, 2, 102 })
        channel.pushReplacing(item, isUpdate);
    std::vector<int> order;
    while (auto item = channel.tryPop())
        order.push_back(*item);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 102 }));
}

TEST(ChannelTest, BatchConsumerTakesTheWholeBacklogAndWaitsWithoutTaking)
{
    Channel<int> channel;
    for (int item : { 1, 2, 3 })
        channel.push(item);
    // Items are already waiting, so this returns at once despite the hour, and it leaves them all
    // for takeAll.
    EXPECT_TRUE(channel.waitFor(std::stop_token {}, std::chrono::hours(1)));
    EXPECT_EQ(channel.takeAll(), (std::deque<int> { 1, 2, 3 }));
    EXPECT_TRUE(channel.takeAll().empty());

    // Three ways to get false follow: a stop already requested, a timeout of zero, and a channel
    // that is closed and empty. The two with an hour's timeout must not wait it out.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(channel.waitFor(stop.get_token(), std::chrono::hours(1)));
    EXPECT_FALSE(channel.waitFor(std::stop_token {}, std::chrono::milliseconds(0)));
    channel.close();
    EXPECT_FALSE(channel.waitFor(std::stop_token {}, std::chrono::hours(1)));
}

TEST(SubscriptionTest, EndsExactlyOnceWhenDroppedResetOrAssignedOver)
{
    // The callbacks add 1, 10 and 100, so the sum shows which of them ran and how often; 111 means
    // each ran once.
    int ended = 0;
    {
        Subscription first([&] { ++ended; });
        Subscription moved(std::move(first));
        EXPECT_FALSE(first.active());
        EXPECT_TRUE(moved.active());
        // The callback moved on with the subscription, so resetting the emptied one runs nothing.
        first.reset();
        EXPECT_EQ(ended, 0);
        // Assigning over a live subscription ends the one it held, which adds the 1.
        moved = Subscription([&] { ended += 10; });
        EXPECT_EQ(ended, 1);
        moved.reset();
        // The second reset finds nothing left to end, so the sum stays at 11.
        moved.reset();
        EXPECT_EQ(ended, 11);
        // Left active on purpose of the last check: leaving the scope ends it and adds the 100.
        moved = Subscription([&] { ended += 100; });
    }
    EXPECT_EQ(ended, 111);
}

} // namespace
} // namespace kiv
