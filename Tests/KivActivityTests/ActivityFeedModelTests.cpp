// The Activity feed model against a feed on a real socket that answers as
// the brain's route does, polled on a hand-driven scheduler.

#include "KivActivityCore/ActivityFeedModel.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Time.h"
#include "KivTestSupport/TestHttpServer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kiv::activity {
namespace {

using namespace std::chrono_literals;

struct FeedEvent {
    std::string id;
    std::string severity;
    std::string message;
};

// The brain's feed as its route serves it: the events after `since`, or the
// whole history when that id is absent or no longer held. A poll can be
// held at the door until the test lets it through.
class FakeFeed {
public:
    FakeFeed()
    {
        server.handle("GET", "/v1/activity/brain-events", [this](const kiv::test::ReceivedRequest& request) {
            std::unique_lock lock(m_mutex);
            ++m_arrived;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_holding; });
            if (m_failing)
                return kiv::test::ScriptedReply { .status = 503, .body = R"({"error":"store unavailable"})" };
            return kiv::test::ScriptedReply { .body = answer(request.target) };
        });
        server.reply("GET", "/v1/memory/stats", { .body = R"({"total_memories":7,"facts_total":3})" });
        server.reply("GET", "/v1/activity/agents", { .body = "[]" });
    }
    // A held request is let go, then no handler is left to use the members
    // declared after the server.
    ~FakeFeed()
    {
        hold(false);
        server.stop();
    }

    void log(int first, int count, std::string severity = "INFO")
    {
        std::lock_guard lock(m_mutex);
        for (int at = first; at < first + count; ++at)
            m_events.push_back({ fmt::format("ID-{}", at), severity, fmt::format("line {}", at) });
    }
    void forget(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(count));
    }
    void hold(bool holding)
    {
        std::lock_guard lock(m_mutex);
        m_holding = holding;
        m_changed.notify_all();
    }
    void fail(bool failing)
    {
        std::lock_guard lock(m_mutex);
        m_failing = failing;
    }
    // Waits until `count` feed requests have come in.
    void awaitArrivals(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_arrived >= count; });
    }
    int arrivals()
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    std::vector<std::string> feedTargets() const
    {
        std::vector<std::string> targets;
        for (const auto& request : server.requests())
            if (request.target.starts_with("/v1/activity/brain-events"))
                targets.push_back(request.target);
        return targets;
    }

    kiv::test::TestHttpServer server;

private:
    std::string answer(const std::string& target) const
    {
        auto at = target.find("since=");
        std::size_t first = 0;
        if (at != std::string::npos) {
            auto since = target.substr(at + 6);
            for (std::size_t index = 0; index < m_events.size(); ++index)
                if (m_events[index].id == since)
                    first = index + 1;
        }
        auto list = nlohmann::json::array();
        for (auto index = first; index < m_events.size(); ++index)
            list.push_back({ { "id", m_events[index].id }, { "severity", m_events[index].severity }, { "message", m_events[index].message },
                { "timestamp", "2027-01-15T08:00:00.000Z" } });
        return nlohmann::json { { "events", list }, { "count", list.size() } }.dump();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<FeedEvent> m_events;
    int m_arrived { 0 };
    bool m_holding { false };
    bool m_failing { false };
};

class ActivityFeedModelTest : public ::testing::Test {
protected:
    ActivityFeedModelTest()
        : model(desktop::InAppGateway([this] { return feed.server.baseUrl(); }, std::nullopt, nullptr), queue, clock)
    {
        model.answered = [this](bool) { ++answers; };
    }

    // Lets the next tick fire and waits for its answer on the main queue.
    void pollOnce()
    {
        auto before = answers;
        clock.advance(ActivityFeedModel::kPollInterval);
        while (answers == before)
            queue.runOne();
    }
    void awaitAnswer()
    {
        auto before = answers;
        while (answers == before)
            queue.runOne();
    }

    FakeFeed feed;
    ManualMainQueue queue;
    ManualScheduler clock;
    int answers { 0 };
    ActivityFeedModel model;
};

TEST_F(ActivityFeedModelTest, ASnapshotThenPollsAfterTheNewestHeldKeepTheNewestTwoThousand)
{
    feed.log(0, 1995);
    model.start();
    awaitAnswer();
    EXPECT_EQ(model.buffer().events().size(), 1995u);
    // The counts wait for the first poll.
    EXPECT_EQ(model.memoryCount(), 0);

    feed.log(1995, 10);
    pollOnce();
    ASSERT_EQ(model.buffer().events().size(), 2000u);
    EXPECT_EQ(model.buffer().events().front().id, "ID-5");
    EXPECT_EQ(model.buffer().events().back().id, "ID-2004");
    EXPECT_EQ(model.memoryCount(), 7);
    EXPECT_EQ(model.factCount(), 3);
    EXPECT_EQ(feed.feedTargets(), (std::vector<std::string> { "/v1/activity/brain-events", "/v1/activity/brain-events?since=ID-1994" }));

    // The feed no longer holds the last seen event and answers its whole
    // history: nothing is held twice.
    feed.forget(2005);
    feed.log(2005, 1);
    pollOnce();
    EXPECT_EQ(model.buffer().events().size(), 2000u);
    EXPECT_EQ(model.buffer().events().back().id, "ID-2005");
    std::set<std::string> ids;
    for (const auto& held : model.buffer().events())
        ids.insert(held.id);
    EXPECT_EQ(ids.size(), 2000u);
}

TEST_F(ActivityFeedModelTest, ASlowPollHoldsTheNextTickAndAFailedOneKeepsTheRows)
{
    feed.log(0, 3);
    model.start();
    awaitAnswer();

    feed.hold(true);
    clock.advance(ActivityFeedModel::kPollInterval);
    feed.awaitArrivals(2);
    // Two more ticks while the poll is still out ask nothing.
    clock.advance(ActivityFeedModel::kPollInterval);
    clock.advance(ActivityFeedModel::kPollInterval);
    feed.log(3, 1);
    feed.hold(false);
    awaitAnswer();
    EXPECT_EQ(feed.arrivals(), 2);
    EXPECT_EQ(model.buffer().events().size(), 4u);

    feed.fail(true);
    pollOnce();
    EXPECT_FALSE(model.reachable());
    EXPECT_EQ(model.buffer().events().size(), 4u);
    feed.fail(false);
    pollOnce();
    EXPECT_TRUE(model.reachable());

    // Stopped, the model asks nothing more however long it waits.
    model.stop();
    auto asked = feed.arrivals();
    clock.advance(10s);
    EXPECT_EQ(feed.arrivals(), asked);
    EXPECT_EQ(clock.pending(), 0u);
}

} // namespace
} // namespace kiv::activity
