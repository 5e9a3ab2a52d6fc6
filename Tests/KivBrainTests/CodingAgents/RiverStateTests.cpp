// The river file: the chat's last turns in the coding agent's memory folder,
// written only in developer mode, and fed by every stored turn of the
// running program.

#include "../RunningBrain.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/CodingAgentAssembly.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivBrain/CodingAgents/River/RiverState.h"
#include "KivConversation/ConversationStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kiv::brain::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 1800000000 seconds after the epoch is 2027-01-15 08:00:00 UTC, so one minute later the file
// header must read 08:01:00.000Z. A fixed start keeps ages and header times exact.
const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));

// A river in a temporary home with a clock that moves only when a test changes `now`. The lambda
// holds this object's address, so a River must stay where it was built. `home` and `now` are
// declared before `state` because its constructor uses the home path and its clock reads `now`.
struct River {
    kiv::test::TempDir home;
    std::chrono::system_clock::time_point now { start };
    RiverState state { home.path(), [this] { return now; } };

    // The empty marker file is what turns writing on; without it turns are still kept in memory,
    // as the snapshot checks in the long-turn test rely on.
    void unlock() { std::ofstream(home.file(".kiv-dev-unlock")) << ""; }
    // A missing file reads as empty text, so a check for some content fails plainly instead of
    // dereferencing nothing.
    std::string file() { return base::readFile(state.liveFilePath()).value_or(""); }
    // Stamps the turn with the current `now`, so a test moves the clock before speaking, not
    // after.
    void say(RiverTurn::Role role, std::string text, std::optional<std::string> agent = std::nullopt)
    {
        state.record({ role, std::move(agent), std::move(text), now });
    }
};

TEST(RiverStateTest, TheFileKeepsTheLastThirtyTurnsWithTheirHeadsAndAges)
{
    River river;
    river.unlock();
    // The folder name is the home path with each slash turned into a dash: /tmp/a becomes -tmp-a,
    // leading dash included.
    auto slug = river.home.path();
    std::ranges::replace(slug, '/', '-');
    EXPECT_EQ(river.state.liveFilePath(), fmt::format("{}/.claude/projects/{}/memory/session_river_live.md", river.home.path(), slug));
    river.say(RiverTurn::Role::user, "first words", "vello");
    river.now += 60s;
    river.say(RiverTurn::Role::assistant, "an answer");
    auto text = river.file();
    EXPECT_THAT(text, testing::StartsWith("# River \u2014 live tail (auto-written)\n\n> **Last flush:** 2027-01-15T08:01:00.000Z\n"
                                          "> **Turns retained:** 2 (cap 30)\n"));
    // The first turn was said 60 seconds before the flush, hence 1m. A user turn keeps the user's
    // heading even though an agent was passed with it, and an assistant turn without an agent
    // falls back to "agent".
    EXPECT_THAT(text, HasSubstr("---\n\n**Brenn** \u00b7 1m ago\n\nfirst words\n\n---\n\n**agent** \u00b7 just now\n\nan answer\n\n---\n\n"));

    // Turns 3 to 31 add 29 to the two already there, 31 in all: one over the cap, so exactly the
    // oldest is dropped and "an answer" becomes the front.
    for (int turn = 3; turn <= 31; ++turn)
        river.say(RiverTurn::Role::assistant, fmt::format("turn {}", turn), "vello");
    text = river.file();
    EXPECT_THAT(text, HasSubstr("> **Turns retained:** 30 (cap 30)\n"));
    EXPECT_THAT(text, Not(HasSubstr("first words")));
    EXPECT_THAT(text, HasSubstr("**vello** \u00b7 just now\n\nturn 31\n\n---\n\n"));
    EXPECT_EQ(river.state.snapshot().front().text, "an answer");

    // The mask drops special bits such as setgid, leaving 0600 for the file and 0700 for its
    // folder: the owner alone can read the chat.
    EXPECT_EQ(fs::status(river.state.liveFilePath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(river.state.liveFilePath()).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Reset clears both copies, the file on disk and the turns in memory.
    river.state.reset();
    EXPECT_FALSE(fs::exists(river.state.liveFilePath()));
    EXPECT_TRUE(river.state.snapshot().empty());
}

TEST(RiverStateTest, LongTurnsKeepTheirLastCharacters)
{
    River river;
    // One user-perceived character of three bytes: an e with a combining accent.
    const std::string accented = "e\u0301";
    // 1,200 characters here are 2,400 code points and 3,600 bytes, so a limit counted in either of
    // those would already cut this text.
    std::string whole;
    for (int i = 0; i < 1200; ++i)
        whole += accented;
    river.say(RiverTurn::Role::user, whole);
    EXPECT_EQ(river.state.snapshot().back().text, whole) << "1,200 characters stay whole";
    // At 1,201 characters the single X at the head goes. The omission mark is put in front of the
    // 1,200 kept characters and does not use up any of them.
    river.say(RiverTurn::Role::user, "X" + whole);
    EXPECT_EQ(river.state.snapshot().back().text, "\u2026(truncated, head omitted)\u2026\n" + whole);
}

TEST(RiverStateTest, RelativeAgesAndTheDeveloperMarker)
{
    struct Case {
        std::chrono::seconds age;
        std::string text;
    };
    // Each unit is tried just below and at its start, and ages round down: 3599 seconds are 59
    // whole minutes, 86399 are 23 whole hours. A turn stamped five seconds in the future counts as
    // just now.
    for (const auto& c : std::vector<Case> { { -5s, "just now" }, { 59s, "just now" }, { 60s, "1m ago" }, { 3599s, "59m ago" }, { 3600s, "1h ago" },
             { 86399s, "23h ago" }, { 86400s, "1d ago" } })
        EXPECT_EQ(RiverState::formatRelative(start - c.age, start), c.text) << c.age.count();

    River river;
    river.say(RiverTurn::Role::user, "not in developer mode");
    EXPECT_FALSE(fs::exists(fs::path(river.state.liveFilePath()).parent_path())) << "nothing is written, no folder made";
    // With the folder made by hand, only the absent marker can keep the second turn from replacing
    // the file's content.
    fs::create_directories(fs::path(river.state.liveFilePath()).parent_path());
    std::ofstream(river.state.liveFilePath()) << "kept";
    river.say(RiverTurn::Role::user, "still not");
    EXPECT_EQ(river.file(), "kept") << "an existing file is left alone";
}

TEST(RiverStateWiringTest, EveryStoredTurnOfTheRunningProgramReachesTheFile)
{
    kiv::test::TempDir home;
    // HOME has to point at the temporary folder before the program is built, so that the marker
    // created below lies in the home the program uses.
    kiv::test::ScopedEnv homeVariable { "HOME", home.path() };
    RunningBrain running;
    auto& river = *running.brain->context().foreman->codingAgents->river;
    // The desktop's chat records its turns in a store on the brain's turn bus.
    auto store = conversation::ConversationStore::create(running.data.path(),
        conversation::StoreOptions { .bus = running.brain->context().chat->turnEvents.get() });
    ASSERT_TRUE(store.has_value());
    auto conversation = (*store)->createConversation("chat");
    ASSERT_TRUE(conversation.has_value());
    // An ASSERT inside the lambda leaves only the lambda; after a failed append the wait below
    // runs out and stops the test.
    auto append = [&](conversation::Role role, std::string text) {
        conversation::Turn turn { Uuid::random(), conversation->id, role, std::move(text) };
        // Ninety seconds back reads as 1m ago and goes on doing so until the age reaches 120,
        // which leaves a slow run about thirty seconds.
        turn.createdAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 90;
        turn.agentId = "vello";
        ASSERT_TRUE((*store)->appendTurn(turn).has_value());
    };
    // The feed writes on a thread of its own: wait, boundedly, for it to take the turns.
    auto recorded = [&river](std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (river.snapshot().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // The loop ends at `count` or more, but the result demands equality, so a surplus turn
        // fails as well as a missing one.
        return river.snapshot().size() == count;
    };

    append(conversation::Role::user, "before the marker");
    ASSERT_TRUE(recorded(1));
    EXPECT_FALSE(fs::exists(river.liveFilePath()));

    // The marker appears while the program runs and takes effect without a restart. The next write
    // also brings in the turn recorded before it.
    std::ofstream(home.file(".kiv-dev-unlock")) << "";
    // The system turn is stored ahead of the assistant's, so the wait for the later one gives it
    // its chance to show up.
    append(conversation::Role::system, "never recorded");
    append(conversation::Role::assistant, "after the marker");
    ASSERT_TRUE(recorded(2));
    auto text = base::readFile(river.liveFilePath()).value_or("");
    EXPECT_THAT(text, HasSubstr("**Brenn** \u00b7 1m ago\n\nbefore the marker"));
    EXPECT_THAT(text, HasSubstr("**vello** \u00b7 1m ago\n\nafter the marker"));
    EXPECT_THAT(text, Not(HasSubstr("never recorded")));
}

} // namespace
} // namespace kiv::brain::test
