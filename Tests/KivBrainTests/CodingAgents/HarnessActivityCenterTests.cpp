/*
 * Drives the activity list of coding tasks through a stream hub, with time and the main queue both
 * moved by hand. A test registers a task, publishes lines and ends the channel on the hub, then
 * drains the main queue before reading the entry. Finished entries stay for thirty seconds of
 * scheduler time, so removal is tested by advancing the clock and draining again. The prompt
 * shortening is a static function and is tested without the fixture.
 */
#include "KivBrain/CodingAgents/Queue/HarnessActivityCenter.h"

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv::brain;
using testing::ElementsAre;

namespace {

using Activity = HarnessActivityCenter::Activity;

struct CenterFixture {
    std::shared_ptr<kiv::ManualScheduler> scheduler { std::make_shared<kiv::ManualScheduler>() };
    std::shared_ptr<kiv::ManualMainQueue> mainQueue { std::make_shared<kiv::ManualMainQueue>() };
    std::shared_ptr<ZuraziruStreamHub> hub { ZuraziruStreamHub::create(scheduler) };
    std::shared_ptr<HarnessActivityCenter> center { HarnessActivityCenter::create(mainQueue, scheduler, hub) };

    // Drains first, since hub output reaches the list by way of the main queue. The pointer leads
    // into the centre's own list, so ask again after anything that may change it.
    const Activity* activity(std::string_view id)
    {
        mainQueue->drain();
        for (const auto& entry : center->activities()) {
            if (entry.id == id)
                return &entry;
        }
        return nullptr;
    }

    // Lets the removal scheduled `by` from now run on the main queue.
    void pass(std::chrono::seconds by)
    {
        // The order matters: advancing makes the removal due, and the drain carries it out.
        scheduler->advance(by);
        mainQueue->drain();
    }
};

} // namespace

TEST(HarnessActivityCenterTests, DisplayPromptIsTheFirstNonEmptyLineCutAt80Characters)
{
    const std::string eighty(80, 'a');
    std::string eightyAccents;
    // Each of these 81 characters takes two bytes, so a cut at 80 characters falls at byte 160.
    // Counting bytes instead would cut after 40.
    for (int i = 0; i < 81; ++i)
        eightyAccents += "é";
    struct Case {
        std::string prompt;
        std::string shown;
    };
    // The line and paragraph separators (U+2028, U+2029) and next line (U+0085) end a line just as
    // \n and \r do. Exactly 80 characters stay whole, and the 81st brings the ellipsis. A prompt
    // with no non-empty line comes back unchanged.
    const Case cases[] = {
        { "\n\n  Title\nmore", "Title" },
        { "\r\n\t Fix the build \t\r\nthen test", "Fix the build" },
        { "\xE2\x80\xA8" "after a line separator\xE2\x80\xA9" "next", "after a line separator" },
        { "\xC2\x85" "after next line", "after next line" },
        { eighty, eighty },
        { eighty + "b", eighty + "…" },
        { eightyAccents, eightyAccents.substr(0, 160) + "…" },
        { "", "" },
        { "\n\r\n", "\n\r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HarnessActivityCenter::displayPrompt(c.prompt), c.shown) << c.prompt;
}

TEST(HarnessActivityCenterTests, FollowsTheTaskOutputKeepsTheLast16LinesAndFinishesOnTheEndLine)
{
    CenterFixture f;
    int notifications = 0;
    std::vector<Activity> seen;
    auto observing = f.center->addObserver([&](const std::vector<Activity>& list) {
        ++notifications;
        seen = list;
    });
    f.hub->publish("T1", "before registration");
    f.center->registerTask("T1", "\n\n  Title\nmore", "vello");
    // A second registration of a known id adds no entry and leaves the first prompt and caller in
    // place.
    f.center->registerTask("T1", "again", "other");
    for (int i = 1; i <= 17; ++i)
        f.hub->publish("T1", "line " + std::to_string(i));
    const auto* entry = f.activity("T1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(f.center->activities().size(), 1u);
    EXPECT_EQ(entry->prompt, "Title");
    EXPECT_EQ(entry->caller, "vello");
    EXPECT_TRUE(entry->isLive);
    ASSERT_EQ(entry->tail.size(), HarnessActivityCenter::tailCap);
    EXPECT_EQ(entry->tail.front(), "line 2");
    EXPECT_EQ(entry->tail.back(), "line 17");
    EXPECT_EQ(seen, f.center->activities());

    // The summary as the hub ends the channel: "[done] " and the text unchanged.
    f.hub->publish("T1", "not [done] yet");
    f.hub->finish("T1", " text ");
    entry = f.activity("T1");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isLive);
    // The end line becomes the trimmed summary and is not added to the tail.
    EXPECT_EQ(entry->summary, "text");
    EXPECT_EQ(entry->tail.back(), "not [done] yet");
    EXPECT_GT(notifications, 2);

    // One second short of the grace period the entry is still there; the next second removes it
    // and the observer is handed an empty list.
    f.pass(std::chrono::seconds(29));
    EXPECT_NE(f.activity("T1"), nullptr);
    f.pass(std::chrono::seconds(1));
    EXPECT_EQ(f.activity("T1"), nullptr);
    EXPECT_TRUE(seen.empty());

    // Dropping the handle ends the notifications.
    observing.reset();
    const int before = notifications;
    f.center->registerTask("T2", "next", "vello");
    EXPECT_EQ(notifications, before);
}

TEST(HarnessActivityCenterTests, SummaryComesFromTheEndLineOrIsAbsent)
{
    struct Case {
        std::string summary; // as the task's writer gives it
        std::optional<std::string> shown;
    };
    // A summary that is blank after trimming counts as absent, not as an empty string.
    const Case cases[] = {
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "  ran 4s  ", "ran 4s" },
    };
    for (const auto& c : cases) {
        CenterFixture f;
        f.center->registerTask("T", "p", "c");
        f.hub->publish("T", "output");
        f.hub->finish("T", c.summary);
        const auto* entry = f.activity("T");
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->isLive);
        EXPECT_EQ(entry->summary, c.shown) << c.summary;
    }

    // "[done]" straight before a text, as another writer may publish it.
    CenterFixture f;
    f.center->registerTask("T", "p", "c");
    f.hub->publish("T", "[done]finished");
    EXPECT_EQ(f.activity("T")->summary, "finished");
}

TEST(HarnessActivityCenterTests, ChannelEndingWithoutEndLineFinishesWithoutSummaryAndUnknownIdsChangeNothing)
{
    CenterFixture f;
    f.center->registerTask("T", "p", "c");
    f.hub->publish("T", "half way");
    // Finishing an id that was never registered must not create an entry; the size check at the
    // end covers this.
    f.center->markFinished("unknown", "x");
    // Stopping the hub closes the channel without an end line, which ends the task but gives no
    // summary.
    f.hub->stop();
    const auto* entry = f.activity("T");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isLive);
    EXPECT_EQ(entry->summary, std::nullopt);
    EXPECT_THAT(entry->tail, ElementsAre("half way"));
    EXPECT_EQ(f.center->activities().size(), 1u);
}

TEST(HarnessActivityCenterTests, AnEntryFinishedByTheQueueKeepsTakingLinesAndGoesAfterItsFirstFinish)
{
    CenterFixture f;
    f.center->registerTask("T", "p", "c");
    f.center->markFinished("T", "answered");
    f.scheduler->advance(std::chrono::seconds(10));
    f.hub->publish("T", "late line");
    // The entry is already finished, yet the channel's own end still applies: its blank summary
    // replaces "answered".
    f.hub->finish("T", "");
    const auto* entry = f.activity("T");
    ASSERT_NE(entry, nullptr);
    EXPECT_THAT(entry->tail, ElementsAre("late line"));
    EXPECT_EQ(entry->summary, std::nullopt);
    // Thirty seconds after the first finish, not the second.
    f.pass(std::chrono::seconds(20));
    EXPECT_EQ(f.activity("T"), nullptr);
}
