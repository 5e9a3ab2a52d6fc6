/*
 * Checks how the status sections turn raw data into what they show: ages, the brain's replies,
 * instance lists, immune event counters and confidence chips. Replies are built in memory, so no
 * network is involved. Each decoder is given well-formed, oddly typed and failed input, because a
 * bad reply has to end in a plain fallback and not in an error. The texts and colours are then
 * derived from the decoded values.
 */
#include "KivSettingsCore/ImmuneActivity.h"
#include "KivSettingsCore/LiveStatus.h"
#include "KivSettingsCore/SelfHealing.h"
#include "KivSettingsCore/StatusText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace kiv::settings {
namespace {

using namespace std::chrono_literals;

TEST(StatusTextTest, AgesCountWholeUnitsAndAClockAheadReadsZero)
{
    struct Case {
        std::chrono::duration<double> age;
        const char* ago;
        const char* label;
    };
    // Units are cut off, not rounded: 59.9 seconds reads 59s, and 3599 seconds is 59m because 3599
    // / 60 is 59.98. The next unit starts exactly at 60, 3600 and 86400 seconds. A negative age,
    // from a clock that runs ahead, is held at zero.
    const std::vector<Case> cases {
        { 0s, "0s ago", "0s" },
        { 59.9s, "59s ago", "59s" },
        { 60s, "1m ago", "1m" },
        { 3599s, "59m ago", "59m" },
        { 3600s, "1h ago", "1h" },
        { 86399s, "23h ago", "23h" },
        { 86400s, "1d ago", "1d" },
        { -5s, "0s ago", "0s" },
    };
    for (const auto& [age, ago, label] : cases) {
        EXPECT_EQ(ageText(age, " ago"), ago) << age.count();
        EXPECT_EQ(ageText(age), label) << age.count();
    }
    // Infinity cannot be converted to a whole number, so it reads as zero as well.
    EXPECT_EQ(ageText(std::chrono::duration<double>(std::numeric_limits<double>::infinity())), "0s");
}

// Builds the reply of a request that got through, whatever its HTTP status. A request that failed
// altogether is written as std::unexpected in the table below.
LiveStatusSection::Reply answered(int status, std::string body)
{
    return net::DataWithStatus { std::move(body), status };
}

TEST(LiveStatusTest, OnlyA2xxJsonObjectIsOnlineAndFeaturesCountOnlyWhenAllAreTexts)
{
    using Status = LiveStatusSection::BrainStatus;
    struct Case {
        LiveStatusSection::Reply reply;
        Status status;
    };
    // The models are counted whatever their type, so a number, an object and a text make 3. One
    // number among the features sets that count to 0, yet the brain stays online. A "status" field
    // in the body has no influence. Other statuses, text that is not JSON and a top-level array
    // all give the default, offline value.
    const std::vector<Case> cases {
        { answered(200, R"({"features":["a","b"],"availableLocalModels":[1,{"m":2},"x"]})"), { true, 2, 3 } },
        { answered(200, R"({"features":["a",7],"availableLocalModels":{}})"), { true, 0, 0 } },
        { answered(200, R"({"status":"offline"})"), { true, 0, 0 } },
        { answered(503, R"({"features":["a"]})"), {} },
        { answered(200, "<html>up</html>"), {} },
        { answered(200, "[1,2]"), {} },
        { std::unexpected(net::FetchError::absoluteTimeout(5)), {} },
    };
    for (std::size_t index = 0; index < cases.size(); ++index)
        EXPECT_EQ(LiveStatusSection::decodeBrainStatus(cases[index].reply), cases[index].status) << index;
    EXPECT_EQ(LiveStatusSection::statusLine({}, 4242, "0.0.0.0"), "Offline / not reachable on 127.0.0.1:4242.");
    const std::vector<std::pair<std::string_view, std::string_view>> hosts = {
        { "0.0.0.0", "Online · listening on 0.0.0.0:4242, every network interface" },
        { "::", "Online · listening on 0.0.0.0:4242, every network interface" },
        { "192.168.1.20", "Online · listening on 192.168.1.20:4242, that address only" },
        { "fd00::20", "Online · listening on [fd00::20]:4242, that address only" },
        { "127.0.0.1", "Online · listening on 127.0.0.1:4242, this computer only" },
        { "localhost", "Online · listening on 127.0.0.1:4242, this computer only" },
        { "::1", "Online · listening on [::1]:4242, this computer only" },
        { "", "Online · listening on port 4242" },
    };
    for (const auto& [host, line] : hosts)
        EXPECT_EQ(LiveStatusSection::statusLine({ true, 1, 1 }, 4242, host), line) << host;
}

TEST(LiveStatusTest, InstancesWithoutATextIdOrNameAreDroppedAndLooseFieldsFallBack)
{
    // The second entry lacks a name and the third has a numeric id, so both are dropped. The
    // first, fourth and fifth remain and become indexes 0, 1 and 2 below.
    auto instances = LiveStatusSection::decodeInstances(answered(200, R"({"instances":[
        {"id":"cc-1","name":"Left","is_healthy":true,"active_tasks":2,"total_completed":9,
         "last_heartbeat":"2026-12-19T10:00:00.250Z","capabilities":["swift","git"]},
        {"id":"cc-2","is_healthy":true},
        {"id":3,"name":"Numbered"},
        {"id":"cc-4","name":"Skewed","is_healthy":"true","active_tasks":"1","last_heartbeat":"2026-12-19T10:00:00Z"},
        {"id":"cc-5","name":"Odd date","last_heartbeat":"19/12/2026 10:00"}]})"));
    ASSERT_EQ(instances.size(), 3U);
    EXPECT_EQ(instances[0].name, "Left");
    EXPECT_EQ(LiveStatusSection::instanceDot(instances[0]), SystemColor::blue);
    EXPECT_EQ(instances[0].capabilities, (std::vector<std::string> { "swift", "git" }));
    EXPECT_FALSE(instances[1].isHealthy) << "a text is not a Boolean";
    EXPECT_EQ(instances[1].activeTasks, 0);
    EXPECT_EQ(LiveStatusSection::instanceDot(instances[1]), SystemColor::red);
    // The entry without any is_healthy field counts as unhealthy, like the one that holds the text
    // "true".
    EXPECT_EQ(LiveStatusSection::healthyCount(instances), "1 / 3 healthy");

    // Lies 60 seconds after the first heartbeat and 60.25 after the second, so both read 1m. The
    // third date is not in ISO 8601 form and shows a dash.
    const auto now = *time::parseIso8601("2026-12-19T10:01:00.250Z");
    EXPECT_EQ(LiveStatusSection::heartbeatText(instances[0], now), "last heartbeat 1m ago") << "with fractions";
    EXPECT_EQ(LiveStatusSection::heartbeatText(instances[1], now), "last heartbeat 1m ago") << "without fractions";
    EXPECT_EQ(LiveStatusSection::heartbeatText(instances[2], now), "last heartbeat —");

    // An element that is not an object discards the whole list, while an object with a missing
    // field is dropped alone. A status of 500 discards a body that would otherwise decode.
    EXPECT_TRUE(LiveStatusSection::decodeInstances(answered(200, R"({"instances":[{"id":"a","name":"b"},7]})")).empty());
    EXPECT_TRUE(LiveStatusSection::decodeInstances(answered(500, R"({"instances":[{"id":"a","name":"b"}]})")).empty());
}

// Kind and message are fixed because the counters are tested by severity and triage alone.
immune::ImmuneEvent event(immune::ImmuneSeverity severity, immune::ImmuneTriage triage)
{
    return immune::ImmuneEvent::make({ .severity = severity, .kind = "probe", .message = "m", .triage = triage });
}

TEST(ImmuneActivityTest, ErrorsCountFromSeverityErrorAndTheAlarmFollowsTheWholeWindow)
{
    using enum immune::ImmuneSeverity;
    using Triage = immune::ImmuneTriage;
    // Two events of severity error and one critical make the 3 errors; info and warn add only to
    // the total of 5.
    std::vector events { event(info, Triage::logged), event(warn, Triage::pending), event(error, Triage::repaired),
        event(critical, Triage::escalated), event(error, Triage::dispatched) };
    EXPECT_EQ(immuneactivity::count(events, true), (immuneactivity::Counters { 5, 3, 1, 1, true }));
    // The alarm is passed in separately from the events, so it stays on even when the shown list
    // is empty.
    EXPECT_EQ(immuneactivity::count({}, true), (immuneactivity::Counters { .alarm = true })) << "an escalation beyond the shown events";
    EXPECT_EQ(immuneactivity::attemptLine(0), "");
    EXPECT_EQ(immuneactivity::attemptLine(1), "attempt 1");
    EXPECT_NE(immuneactivity::emptyText(true), immuneactivity::emptyText(false));
}

TEST(SelfHealingTest, TheChipRoundsHalvesAwayAndColoursByTheUnroundedScore)
{
    using selfhealing::Chip;
    struct Case {
        double score;
        Chip chip;
    };
    // The text is rounded but the colour is chosen from the raw score: 0.698 reads 70% yet stays
    // yellow, because green starts at 0.7. Likewise 0.4999 reads 50% but is orange. 0.125 is
    // exactly 12.5 percent and goes up to 13, where rounding halves to even would give 12. NaN has
    // no percentage and takes the lowest colour.
    const std::vector<Case> cases {
        { 0.698, { "70%", SystemColor::yellow } },
        { 0.7, { "70%", SystemColor::green } },
        { 0.5, { "50%", SystemColor::yellow } },
        { 0.4999, { "50%", SystemColor::orange } },
        { 0.125, { "13%", SystemColor::orange } },
        { 0, { "0%", SystemColor::orange } },
        { std::nan(""), { "—", SystemColor::orange } },
    };
    for (const auto& [score, chip] : cases)
        EXPECT_EQ(selfhealing::confidenceChip(score), chip) << score;
    EXPECT_EQ(selfhealing::categoryHeading(selfhealing::ProposalCategory::strategic), "KIV IMPROVEMENT");
    EXPECT_EQ(selfhealing::categoryColor(selfhealing::ProposalCategory::strategic), SystemColor::mint);
}

} // namespace
} // namespace kiv::settings
