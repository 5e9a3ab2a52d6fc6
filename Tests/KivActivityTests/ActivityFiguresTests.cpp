// The Activity view's figures over held events: the buffer's trimming and
// de-duplication, the severity filter and search, and the statuses and
// panel lines read from the wording of logged messages.

#include "KivActivityCore/ActivityBuffer.h"
#include "KivActivityCore/ActivityPanels.h"
#include "KivActivityCore/ActivityStatus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::activity {
namespace {

using namespace std::chrono_literals;

// A fixed clock, equal to 2027-01-15T08:00:00Z, so that ages can be placed a second either side of
// a time limit without depending on when the tests run.
const time::TimePoint kNow = time::fromUnixSeconds(1'800'000'000, "now").value();

// The age is subtracted from kNow, so a larger age means an older event. The static counter gives
// each call an id of its own.
ActivityEvent event(std::string message, Severity severity = Severity::info, std::chrono::seconds age = 0s)
{
    static int next = 0;
    return makeEvent(fmt::format("E-{}", ++next), severity, std::move(message), kNow - age);
}

// Ids run from `first` to `first + count - 1`, so overlapping ranges give equal ids, which the
// de-duplication test relies on. All events share one timestamp; their order is their position in
// the vector.
std::vector<ActivityEvent> numbered(int first, int count)
{
    std::vector<ActivityEvent> events;
    for (int at = first; at < first + count; ++at)
        events.push_back(makeEvent(fmt::format("ID-{}", at), Severity::info, fmt::format("line {}", at), kNow));
    return events;
}

// Keeps the order of the rows, so comparing the result checks the order as well as the selection.
std::vector<std::string> messages(const std::vector<const ActivityEvent*>& events)
{
    std::vector<std::string> texts;
    for (const auto* held : events)
        texts.push_back(held->message);
    return texts;
}

TEST(ActivityBufferTest, APollKeepsTheNewestTwoThousandAndSkipsEventsAlreadyHeld)
{
    ActivityBuffer buffer;
    buffer.replaceAll(numbered(0, 1995));
    // 1995 held and 10 new make 2005, so the oldest five, ID-0 to ID-4, are trimmed and ID-5 comes
    // to the front.
    EXPECT_EQ(buffer.append(numbered(1995, 10)), 10u);
    ASSERT_EQ(buffer.events().size(), 2000u);
    EXPECT_EQ(buffer.events().front().id, "ID-5");
    EXPECT_EQ(buffer.lastSeenID(), "ID-2004");

    // The feed evicted the last seen event and answers its whole history again.
    EXPECT_EQ(buffer.append(numbered(0, 2006)), 1u);
    EXPECT_EQ(buffer.events().size(), 2000u);
    EXPECT_EQ(buffer.events().back().id, "ID-2005");

    // A snapshot is held untrimmed; an empty poll trims nothing.
    buffer.replaceAll(numbered(0, 5000));
    EXPECT_EQ(buffer.append({}), 0u);
    EXPECT_EQ(buffer.events().size(), 5000u);
    buffer.replaceAll({});
    // An empty snapshot leaves no id to ask after.
    EXPECT_EQ(buffer.lastSeenID(), std::nullopt);
}

TEST(ActivityBufferTest, TheFilterAndTheTrimmedCaseInsensitiveSearchPickTheListedEvents)
{
    std::vector<ActivityEvent> held { event("foo failed", Severity::error), event("FOO is fine"), event("Foo warned", Severity::warn),
        event("bar failed", Severity::error), event("foo debug detail", Severity::debug), event("Stra\u00dfe closed") };
    struct Case {
        SeverityFilter filter;
        std::string search;
        std::vector<std::string> listed;
    };
    // A search of blanks only lists the same as an empty one. The severity filter picks one exact
    // level, not that level and above: info leaves out the warning and the errors. Filter and
    // search must both match, so "debug" under info finds nothing, as the line with that word has
    // debug severity. "STRASSE" finds the line with the sharp s, which needs full case folding;
    // lowering single letters would not turn that letter into "ss".
    const Case cases[] {
        { SeverityFilter::all, "", { "foo failed", "FOO is fine", "Foo warned", "bar failed", "foo debug detail", "Stra\u00dfe closed" } },
        { SeverityFilter::all, "   \t ", { "foo failed", "FOO is fine", "Foo warned", "bar failed", "foo debug detail", "Stra\u00dfe closed" } },
        { SeverityFilter::all, "  Foo ", { "foo failed", "FOO is fine", "Foo warned", "foo debug detail" } },
        { SeverityFilter::error, "  Foo ", { "foo failed" } },
        { SeverityFilter::warn, "", { "Foo warned" } },
        { SeverityFilter::info, "", { "FOO is fine", "Stra\u00dfe closed" } },
        { SeverityFilter::info, "STRASSE", { "Stra\u00dfe closed" } },
        { SeverityFilter::info, "debug", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages(filteredEvents(held, c.filter, c.search)), c.listed) << filterLabel(c.filter) << " '" << c.search << "'";

    // Labels are matched with their exact case.
    EXPECT_EQ(filterFromLabel("Errors"), SeverityFilter::error);
    EXPECT_EQ(filterFromLabel("errors"), std::nullopt);
}

TEST(ActivityBufferTest, TheListShowsTheNewestTwoHundredFiftyNewestFirst)
{
    // The rows point into `held`, so it has to outlive them. Of ID-0 to ID-299 the newest 250 are
    // ID-299 down to ID-50.
    auto held = numbered(0, 300);
    auto rows = shownRows(filteredEvents(held, SeverityFilter::all, ""));
    ASSERT_EQ(rows.size(), kShownRows);
    EXPECT_EQ(rows.front()->id, "ID-299");
    EXPECT_EQ(rows.back()->id, "ID-50");
}

TEST(ActivityBufferTest, AFeedReplyIsReadIntoEventsAndABrokenOneIsAnError)
{
    // The two events differ on purpose: one timestamp has a fraction of a second and the other has
    // none, and the capital "Y" shows that foldedMessage is made during parsing.
    auto events = parseBrainEvents(
        R"({"count":2,"events":[{"id":"A","severity":"WARN","message":"x","timestamp":"2027-01-15T08:00:00.250Z"},)"
        R"({"id":"B","severity":"DEBUG","message":"Y","timestamp":"2027-01-15T08:00:01Z"}]})");
    ASSERT_TRUE(events) << events.error().message;
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].severity, Severity::warn);
    EXPECT_EQ((*events)[1].foldedMessage, "y");
    EXPECT_EQ(time::iso8601((*events)[0].timestamp, time::Precision::milliseconds), "2027-01-15T08:00:00.250Z");

    // One fault each: an array where the object should be, an unknown severity, a missing message,
    // and text that is not JSON. A single bad event makes the whole reply an error; it is not
    // skipped.
    for (const auto* broken : { "[]", R"({"events":[{"id":"A","severity":"LOUD","message":"x","timestamp":"2027-01-15T08:00:00Z"}]})",
             R"({"events":[{"id":"A","severity":"INFO","timestamp":"2027-01-15T08:00:00Z"}]})", "not json" })
        EXPECT_FALSE(parseBrainEvents(broken)) << broken;
}

// An unknown title gives a default row, so a renamed service shows up as a failed comparison. The
// mesh summary is left at its default, which the panel shows as off.
ServiceRow serviceRow(const std::vector<ActivityEvent>& events, std::string_view title, std::span<const HarnessActivity> harness = {})
{
    for (auto& row : servicesPanel(events, harness, {}, kNow))
        if (row.title == title)
            return row;
    return {};
}

TEST(ActivityStatusTest, TheServiceRowsReadTheirStatusFromTheLoggedWording)
{
    const std::string online = "Brain online \u2014 gateway listening on 127.0.0.1:1984 (local callers dial 127.0.0.1)";
    struct Case {
        const char* what;
        std::vector<ActivityEvent> events;
        std::string_view title;
        ServiceRow row;
    };
    // Events are listed oldest first. The start-up line counts for an hour (3599s is online, 3660s
    // is idle), but its text stays as the detail afterwards. A chatstream error counts for ten
    // minutes (599s is an error, 601s is not) and only until a newer start-up line. For Ollama the
    // wording decides and not the severity: "not detected" is a warning though logged as info, and
    // must not pass for "detected". Its newest line settles the row, so a detection 10s old
    // overrides an error 400s old.
    const Case cases[] {
        { "start-up line within the hour", { event(online, Severity::info, 3599s) }, "Gateway", { "Gateway", ServiceStatus::online, online } },
        { "start-up line older than the hour", { event(online, Severity::info, 3660s) }, "Gateway", { "Gateway", ServiceStatus::idle, online } },
        { "empty buffer", {}, "Gateway", { "Gateway", ServiceStatus::idle, "No gateway event in the current buffer" } },
        { "a recent chatstream error after the start-up line",
            { event(online, Severity::info, 900s), event("chatstream failed to answer", Severity::error, 599s) }, "Gateway",
            { "Gateway", ServiceStatus::error, "chatstream failed to answer" } },
        { "a start-up line after the error", { event("chatstream failed to answer", Severity::error, 300s), event(online, Severity::info, 60s) },
            "Gateway", { "Gateway", ServiceStatus::online, online } },
        { "an old or mild chatstream line",
            { event("ChatStream stalled", Severity::error, 601s), event("ChatStream slow", Severity::warn, 10s) }, "Gateway",
            { "Gateway", ServiceStatus::idle, "ChatStream slow" } },
        { "a listening line wins the detail over a newer chat line",
            { event("gateway listening on x"), event("[ChatStream] turn") }, "Gateway", { "Gateway", ServiceStatus::online, "gateway listening on x" } },
        { "no local model server", { event("[Ollama] not detected \u2014 local models unavailable") }, "Ollama",
            { "Ollama", ServiceStatus::warning, "[Ollama] not detected \u2014 local models unavailable" } },
        { "a local model server found", { event("[Ollama] detected at http://127.0.0.1:11434"), event("[Ollama] running with 3 models available") },
            "Ollama", { "Ollama", ServiceStatus::online, "[Ollama] running with 3 models available" } },
        { "nothing of the model server", {}, "Ollama", { "Ollama", ServiceStatus::idle, "No Ollama event in the current buffer" } },
        // The probe's newest change is the row, whatever older line the hour holds.
        { "the model server stopped after it was found",
            { event("Brain: Ollama detected at http://127.0.0.1:11434", Severity::info, 300s),
                event("Brain: warn: Ollama unreachable at http://127.0.0.1:11434", Severity::warn, 80s) },
            "Ollama", { "Ollama", ServiceStatus::warning, "Brain: warn: Ollama unreachable at http://127.0.0.1:11434" } },
        { "the model server back after an error",
            { event("Brain: warn: Ollama unreachable at http://127.0.0.1:11434", Severity::warn, 500s),
                event("Ollama chat failed: connection refused", Severity::error, 400s), event("Brain: Ollama detected at http://127.0.0.1:11434", Severity::info, 10s) },
            "Ollama", { "Ollama", ServiceStatus::online, "Brain: Ollama detected at http://127.0.0.1:11434" } },
        { "an error after the model server was found",
            { event("Brain: Ollama detected at http://127.0.0.1:11434", Severity::info, 300s), event("Ollama chat failed: model gone", Severity::error, 20s) },
            "Ollama", { "Ollama", ServiceStatus::error, "Ollama chat failed: model gone" } },
        { "the mesh off, whatever is logged", { event("mesh peer online") }, "Mesh",
            { "Mesh", ServiceStatus::idle, "Off; turn it on with the mesh switch in World, or have it start with Kiv in Settings \u2192 Mesh" } },
        { "no coding-agent work", {}, "Zuraziru", { "Zuraziru", ServiceStatus::idle, "0 visible task(s)" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(serviceRow(c.events, c.title), c.row) << c.what;

    using State = MeshSummary::State;
    // The mesh row is taken by its position, the fourth, so a change in the order of the services
    // breaks these two checks.
    EXPECT_EQ(servicesPanel({}, {}, { State::running, 2, 3 }, kNow)[3], (ServiceRow { "Mesh", ServiceStatus::online, "Running; 2 of 3 known peer(s) online" }));
    EXPECT_EQ(servicesPanel({}, {}, { State::failed }, kNow)[3].status, ServiceStatus::error);
    EXPECT_EQ(meshStatusRows({ State::running })[0].status, ServiceStatus::online);

    // Tasks that are not live are counted in the detail but leave the row idle; one live task
    // among the three is enough to turn it online.
    std::vector<HarnessActivity> harness(3);
    EXPECT_EQ(serviceRow({}, "Zuraziru", harness), (ServiceRow { "Zuraziru", ServiceStatus::idle, "3 visible task(s)" }));
    harness[1].isLive = true;
    EXPECT_EQ(serviceRow({}, "Zuraziru", harness).status, ServiceStatus::online);
}

TEST(ActivityStatusTest, TheConnectorsAreOnlineForFiveHundredSecondsAndKeepTheirLastLine)
{
    // The two ages lie one second either side of the 500s limit, so the first row is online and
    // the second idle while both keep their line as the detail. "Repairing" counts for the pairing
    // row because the word is found inside it.
    auto rows = connectorsPanel({ { event("Repairing the index", Severity::info, 499s), event("iCloud SYNC done", Severity::info, 501s) } }, {}, kNow);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (ServiceRow { "Phone Pairing", ServiceStatus::online, "Repairing the index" }));
    EXPECT_EQ(rows[1], (ServiceRow { "Sync", ServiceStatus::idle, "iCloud SYNC done" }));
    EXPECT_EQ(rows[2], (ServiceRow { "Desktop TTS", ServiceStatus::idle, "No recent TTS activity" }));
    EXPECT_EQ(rows[3], (ServiceRow { "Zuraziru Bridge", ServiceStatus::idle, "0 visible task(s)" }));
}

TEST(ActivityPanelsTest, TheMemoryAndRouterPanelsPickTheirLines)
{
    std::vector<ActivityEvent> held;
    for (int at = 0; at < 12; ++at)
        held.push_back(event(fmt::format("ZuZ pass {}", at)));
    // Newer than all the "ZuZ pass" lines, so it would come first in the panel if the match
    // ignored case.
    held.push_back(event("zuz and recall in lower case"));
    for (int at = 0; at < 15; ++at)
        held.push_back(event(fmt::format("[Brain.INFO] [ChatStreamRoute] routing decision: tier=local n={}", at), Severity::warn));
    // Speaks of routing without being a decision; it must not raise the 15 below to 16.
    held.push_back(event("routed to nowhere"));

    auto zuz = zuzEvents(held);
    ASSERT_EQ(zuz.size(), kZuZRows);
    // Newest first and cut to kZuZRows: of passes 0 to 11, the eight from 11 down to 4 remain.
    EXPECT_EQ(zuz.front()->message, "ZuZ pass 11");
    EXPECT_EQ(zuz.back()->message, "ZuZ pass 4");

    auto decisions = routerDecisions(held);
    ASSERT_EQ(decisions.size(), 15u);
    // The bracketed tags go wherever they stand in the line, each with one of the spaces beside
    // it, so "a [ChatStream] b" becomes "a b" with no double space.
    EXPECT_EQ(cleanedRoutingLine(decisions.front()), "routing decision: tier=local n=14");
    EXPECT_EQ(cleanedRoutingLine("plain line"), "plain line");
    EXPECT_EQ(cleanedRoutingLine("a [ChatStream] b [ChatStream] c"), "a b c");
}

TEST(ActivityPanelsTest, TheStreamsTileTakesTheFirstNumberAfterTheExactMarker)
{
    struct Case {
        std::vector<std::string> lines;
        std::optional<std::string> value;
    };
    // The number has to follow the marker with nothing but spaces between, so "loaded 1,204" gives
    // no value while three spaces before 7 do no harm. In the third case the newest line has the
    // marker in the wrong case, and the 3 in the older line is not used in its place.
    const Case cases[] {
        { { "\u2713 StreamStore: 42 entries loaded" }, "42" },
        { { "StreamStore: loaded 1,204 rows" }, std::nullopt },
        { { "StreamStore: 3", "streamstore: 5" }, std::nullopt },
        { { "StreamStore:   7  open" }, "7" },
        { { "nothing here" }, std::nullopt },
    };
    for (const auto& c : cases) {
        std::vector<ActivityEvent> held;
        for (const auto& line : c.lines)
            held.push_back(event(line));
        EXPECT_EQ(metricValue(held, "StreamStore:"), c.value) << c.lines.back();
    }
    // Zero is shown as a dash, and larger counts have no thousands separator.
    EXPECT_EQ(countOrDash(0), "\u2014");
    EXPECT_EQ(countOrDash(1234), "1234");
}

TEST(ActivityPanelsTest, TheCodingAgentListIsReadFromTheRoute)
{
    // An empty list is a valid answer with no tasks, not an error.
    auto none = parseHarnessActivities("[]");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto one = parseHarnessActivities(R"([{"id":"T1","prompt":"Fix it","caller":"kiv","startedAt":820454400,"tail":["a","b"],"isLive":true}])");
    ASSERT_TRUE(one) << one.error().message;
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().tail.back(), "b");
    // A missing summary is allowed and stays empty.
    EXPECT_EQ(one->front().summary, std::nullopt);
    // A single object is refused even though it looks like one entry; the route's answer has to be
    // an array.
    EXPECT_FALSE(parseHarnessActivities(R"({"id":"T1"})"));
}

} // namespace
} // namespace kiv::activity
