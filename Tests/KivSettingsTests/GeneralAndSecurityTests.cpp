// The General and Security sections' rules: the port text, the release
// check against a real HTTPS server on 127.0.0.1 with its deadline run on a
// hand-driven clock, and the forms the Security lists accept.

#include "KivSettingsCore/GeneralSettings.h"
#include "KivSettingsCore/ReleaseCheck.h"
#include "KivSettingsCore/SecurityLists.h"

#include "KivBase/MainQueue.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::settings {
namespace {

using Kind = ReleaseCheckOutcome::Kind;

TEST(ServerPortSettingTest, OnlyAWholeDecimalInTheUnprivilegedRangeIsAPort)
{
    struct Case {
        std::string text;
        std::optional<std::uint16_t> port;
    };
    // One leading plus and leading zeros are accepted, so "01984" is decimal 1984 and not octal.
    // Spaces are not trimmed on either side. 1023 and 65536 lie just outside the range, and the
    // 20-digit text would overflow a 64-bit integer, so a parser that wrapped round could take it
    // for some port.
    for (const auto& [text, port] : std::vector<Case> { { "1024", 1024 }, { "65535", 65535 }, { "+2000", 2000 }, { "01984", 1984 },
             { "1023", std::nullopt }, { "65536", std::nullopt }, { "-1", std::nullopt }, { "", std::nullopt }, { " 1", std::nullopt },
             { "20 00", std::nullopt }, { "abc", std::nullopt }, { "+", std::nullopt }, { "-", std::nullopt }, { "++2000", std::nullopt },
             { "+-2000", std::nullopt }, { "2000 ", std::nullopt }, { "99999999999999999999", std::nullopt } })
        EXPECT_EQ(ServerPortSetting::parse(text), port) << '"' << text << '"';
}

// Runs release checks against a local TLS server, with time on a clock that moves only when a test
// advances it. The check gets the server's own CA file, without which its certificate would not be
// accepted. Outcomes arrive through the main queue, and start turns that callback into a future a
// test can wait on.
class ReleaseCheckTest : public ::testing::Test {
protected:
    static constexpr const char* kPath = "/repos/qavo-ai/kiv/releases/latest";

    // Built on each call because the server's port is known only while the test runs.
    ReleaseSource source() const { return { .apiHost = "127.0.0.1:" + std::to_string(server.port()), .owner = "qavo-ai", .repository = "kiv" }; }

    std::unique_ptr<ReleaseCheck> makeCheck(std::string installed)
    {
        return std::make_unique<ReleaseCheck>(ReleaseCheck::Dependencies {
            .scheduler = clock, .mainQueue = mainQueue, .caFile = server.caFile(), .installedVersion = std::move(installed) });
    }

    // Starts a check and answers a future of what it found.
    std::future<ReleaseCheckOutcome> start(ReleaseCheck& check)
    {
        // A promise can be moved but not copied. Holding it through a shared pointer lets the
        // callback be copied, and keeps the promise alive after this method has returned.
        auto found = std::make_shared<std::promise<ReleaseCheckOutcome>>();
        auto future = found->get_future();
        // set_value throws on a second call, so a check that reported two outcomes would not pass
        // unnoticed.
        EXPECT_TRUE(check.start(source(), [found](ReleaseCheckOutcome outcome) { found->set_value(std::move(outcome)); }));
        return future;
    }

    ReleaseCheckOutcome run(std::string installed)
    {
        // The check is kept in a local so that it lives until get returns; get blocks until the
        // callback has delivered the outcome.
        auto check = makeCheck(std::move(installed));
        return start(*check).get();
    }

    kiv::test::TestHttpServer server { kiv::test::Transport::tls };
    ManualScheduler clock;
    ThreadMainQueue mainQueue;
};

TEST_F(ReleaseCheckTest, ANewerNumericTagIsOfferedAndEveryOtherReplyIsUpToDateOrAFailure)
{
    struct Case {
        std::string name;
        kiv::test::ScriptedReply reply;
        std::string installed;
        Kind kind;
        std::string message;
    };
    // Builds the smallest release reply with a tag. The name is put into the JSON unescaped, so it
    // must hold no quote or backslash.
    auto tag = [](const std::string& name) { return kiv::test::ScriptedReply { .body = R"({"tag_name":")" + name + R"(","name":"Kiv"})" }; };
    // Versions are compared number by number: 1.10 beats 1.9 because 10 is more than 9, "2" beats
    // 1.9.9 on its first number, and a missing part counts as zero, so 1.4 equals 1.4.0. A leading
    // v or V is dropped, also from the message. An installed "dev" is up to date whatever the tag.
    // A reply that cannot be read as a version gives one and the same failure text, and so does
    // the last body, whose filler alone is 1,048,576 characters.
    std::vector<Case> cases {
        { "newer", tag("v2.0.0"), "1.9.9", Kind::available, "2.0.0 available" },
        { "numeric, not textual", tag("v1.10"), "1.9", Kind::available, "1.10 available" },
        { "capital V, shorter tag", tag("V2"), "1.9.9", Kind::available, "2 available" },
        { "equal", tag("v1.4.2"), "1.4.2", Kind::upToDate, "You're up to date." },
        { "equal with a zero more", tag("1.4"), "1.4.0", Kind::upToDate, "You're up to date." },
        { "older", tag("v1.3.9"), "1.4", Kind::upToDate, "You're up to date." },
        { "a developer build", tag("v99.0"), "dev", Kind::upToDate, "You're up to date." },
        { "not a version", tag("rev2"), "1.0", Kind::failed, "Could not check for updates." },
        { "a pre-release suffix", tag("v2.0.0-beta"), "1.0", Kind::failed, "Could not check for updates." },
        { "no tag", { .body = R"({"name":"Kiv"})" }, "1.0", Kind::failed, "Could not check for updates." },
        { "a number for a tag", { .body = R"({"tag_name":2})" }, "1.0", Kind::failed, "Could not check for updates." },
        { "an array", { .body = R"([{"tag_name":"v2.0.0"}])" }, "1.0", Kind::failed, "Could not check for updates." },
        { "not found", { .status = 404, .body = R"({"message":"Not Found"})" }, "1.0", Kind::failed, "Could not check for updates." },
        { "over the cap", { .body = R"({"tag_name":"v2.0.0","x":")" + std::string(1'048'576, 'a') + "\"}" }, "1.0", Kind::failed,
            "Could not check for updates." },
    };
    for (const auto& testCase : cases) {
        // Sets this case's reply for the same path before the check runs. The server lives through
        // the whole loop, so its list of requests grows by one for each case.
        server.reply("GET", kPath, testCase.reply);
        auto outcome = run(testCase.installed);
        EXPECT_EQ(outcome.kind, testCase.kind) << testCase.name;
        EXPECT_EQ(outcome.message(), testCase.message) << testCase.name;
    }
    auto requests = server.requests();
    // One request for each case: a developer build asks too, and a failed check is not tried
    // again.
    ASSERT_EQ(requests.size(), cases.size());
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(requests[0].target, kPath);
    // The request is anonymous: no credential is sent along.
    EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(ReleaseCheckTest, AReplyThatStallsFailsAtTheTwentySecondDeadlineOfTheClock)
{
    // The stalled ending keeps the exchange from completing although the body holds a valid newer
    // tag, so only the deadline can end this check.
    server.reply("GET", kPath, { .body = R"({"tag_name":"v2.0.0"})", .ending = kiv::test::ReplyEnding::stall });
    auto check = makeCheck("1.0");
    auto found = start(*check);
    // The clock may move only once the request has reached the server. Advancing earlier could let
    // the deadline strike before there is a stalled reply to test.
    while (server.requests().empty())
        std::this_thread::yield();
    EXPECT_TRUE(check->isChecking());
    // A refused start returns false and leaves the running check and its callback as they were.
    EXPECT_FALSE(check->start(source(), [](ReleaseCheckOutcome) {})) << "one check at a time";
    // At 19 seconds the deadline has not come, and waiting zero milliseconds only asks whether an
    // outcome is there. Two more seconds make 21, past the limit of 20.
    clock.advance(std::chrono::seconds(19));
    EXPECT_EQ(found.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(std::chrono::seconds(2));
    // Blocks in real time, since the outcome still has to come through the main queue after the
    // clock has moved.
    auto outcome = found.get();
    EXPECT_EQ(outcome.message(), "Could not check for updates.");
}

TEST(ReleaseSourceTest, APartThatWouldLeadTheRequestElsewhereMakesNoAddress)
{
    ReleaseSource standard;
    EXPECT_EQ(standard.latestReleaseURL(), "https://api.github.com/repos/qavo-ai/kiv/releases/latest");
    EXPECT_EQ(standard.releasePageURL(), "https://github.com/qavo-ai/kiv/releases/latest");
    // Each source spoils one part: a path and query inside the host, a user name before the real
    // host, a port that is not a number, a slash in the owner, and a repository of two dots that
    // would climb a level. Pasted into a URL unchecked, these would change its host or path.
    for (auto source : { ReleaseSource { .apiHost = "evil.example/x?", .owner = "o", .repository = "r" },
             ReleaseSource { .apiHost = "user@evil.example", .owner = "o", .repository = "r" },
             ReleaseSource { .apiHost = "host:notaport", .owner = "o", .repository = "r" },
             ReleaseSource { .apiHost = "api.github.com", .owner = "o/../x", .repository = "r" },
             ReleaseSource { .apiHost = "api.github.com", .owner = "o", .repository = ".." } })
        EXPECT_FALSE(source.latestReleaseURL()) << source.apiHost << " " << source.owner << " " << source.repository;
}

TEST(SecurityListsTest, OriginsTakeOnlyTheBrowsersFormPathsMustBeAbsoluteAndEntriesAreTrimmed)
{
    struct Case {
        SecurityList list;
        std::vector<std::string> before;
        std::string typed;
        std::vector<std::string> after;
        std::string refusal;
    };
    // The list most origin cases start from. A refused entry must hand back exactly this list.
    const std::vector<std::string> listed { "http://localhost:5173" };
    const std::string origin(kOriginForm);
    // Input is trimmed before it is checked. An origin must have the exact form a browser sends,
    // so even a bare trailing slash is refused. An origin already listed changes nothing and is no
    // refusal, but the comparison is exact, so LOCALHOST is added beside localhost. Sandbox paths
    // keep duplicates where commands do not, and "~" is not expanded, so "~/Projects" counts as
    // relative.
    std::vector<Case> cases {
        { SecurityList::corsOrigins, {}, " http://localhost:5173\n", listed, "" },
        { SecurityList::corsOrigins, listed, "https://example.com", { "http://localhost:5173", "https://example.com" }, "" },
        { SecurityList::corsOrigins, listed, "http://[::1]:8080", { "http://localhost:5173", "http://[::1]:8080" }, "" },
        { SecurityList::corsOrigins, listed, "http://localhost:5173", listed, "" },
        { SecurityList::corsOrigins, listed, "http://LOCALHOST:5173", { "http://localhost:5173", "http://LOCALHOST:5173" }, "" },
        { SecurityList::corsOrigins, listed, "*", listed, origin },
        { SecurityList::corsOrigins, listed, "null", listed, origin },
        { SecurityList::corsOrigins, listed, "http://localhost:5173/", listed, origin },
        { SecurityList::corsOrigins, listed, "https://example.com/app", listed, origin },
        { SecurityList::corsOrigins, listed, "https://user@example.com", listed, origin },
        { SecurityList::corsOrigins, listed, "https://example.com:0", listed, origin },
        { SecurityList::corsOrigins, listed, "ftp://example.com", listed, origin },
        { SecurityList::corsOrigins, listed, "https://", listed, origin },
        { SecurityList::sandboxPaths, { "/srv/a" }, "/srv/a", { "/srv/a", "/srv/a" }, "" },
        { SecurityList::sandboxPaths, {}, "  /home/me/Projects ", { "/home/me/Projects" }, "" },
        { SecurityList::sandboxPaths, {}, "Projects", {}, std::string(kPathForm) },
        { SecurityList::sandboxPaths, {}, "~/Projects", {}, std::string(kPathForm) },
        { SecurityList::allowedCommands, { "git" }, "git ", { "git" }, "" },
        { SecurityList::allowedCommands, { "git" }, "npm run build", { "git", "npm run build" }, "" },
    };
    for (const auto& testCase : cases) {
        auto addition = addEntry(testCase.list, testCase.before, testCase.typed);
        EXPECT_EQ(addition.entries, testCase.after) << testCase.typed;
        EXPECT_EQ(addition.refusal, testCase.refusal) << testCase.typed;
        // Refused and empty are separate answers: text that was typed but not accepted does not
        // set nothingTyped.
        EXPECT_FALSE(addition.nothingTyped) << testCase.typed;
    }
    // Blank input is reported through nothingTyped, so a caller can pass over it without showing
    // an error.
    EXPECT_TRUE(addEntry(SecurityList::allowedCommands, { "git" }, " \t").nothingTyped);
    // Removal goes by value and takes out every equal entry. As a path list may hold the same path
    // twice, one removal clears both.
    EXPECT_EQ(removeEntry({ "/a", "/b", "/a", "/c" }, "/a"), (std::vector<std::string> { "/b", "/c" }));
}

} // namespace
} // namespace kiv::settings
