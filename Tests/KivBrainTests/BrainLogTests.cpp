/*
 * Checks what the brain's log writes and publishes, along with the settings and error texts of the
 * same library. A message is scrubbed of prompts and keys, printed with a [Brain.LEVEL] prefix and
 * put into an activity feed as an event. Tests of that path use a captured log with its own feed,
 * the redaction cases call the static function directly, and one test goes through the log shared
 * by the whole process. Environment variables are set for a scope only, so that one case does not
 * colour the next.
 */
#include "KivBrain/ActivityFeed.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/BrainError.h"
#include "KivBrain/BrainLog.h"

#include "CapturedBrainLog.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <thread>

using namespace kiv::brain;

// A quoted value is replaced whole, up to the first quote that is not escaped: in "ends in \\" the
// backslash is itself escaped, so the quote after it does close the value. The space after a key's
// colon is dropped in the scrubbed text.
TEST(BrainLog, RedactionPatterns)
{
    // Twenty characters are the fewest that count as a key in the middle of a text. With 19 and
    // more text after it the value stays; with 19 at the very end it is redacted, as the rest may
    // have been cut off. The prefix must also start a word, so "desk-" is left alone.
    const std::string key20 = "abcdefghij0123456789";
    struct Case {
        std::string input;
        std::string expected;
    };
    // Bearer tokens follow the same pattern with a limit of eight: abcdefgh is redacted, abcdefg
    // only where the text ends. The case with $1 and \0 shows that characters special to
    // replacement templates pass through unchanged.
    const Case cases[] = {
        { R"({"system": "you are \"kiv\"", "x":1})", R"({"system":"<redacted>", "x":1})" },
        { R"({"messages":[{"role":"user"}],"n":2})", R"({"messages":[<redacted>],"n":2})" },
        // Cut at the first closing bracket, even inside a string.
        { R"({"messages":["a]b","c"],"n":2})", R"({"messages":[<redacted>]b","c"],"n":2})" },
        { R"({"prompt":"draw a cat"})", R"({"prompt":"<redacted>"})" },
        { R"({"content":"he said \"hi\" twice","after":true})", R"({"content":"<redacted>","after":true})" },
        { R"({"content":"ends in \\","x":1})", R"({"content":"<redacted>","x":1})" },
        // A value the end of the text cuts short is scrubbed too: a bounded
        // log message may end inside one.
        { R"({"content":"never closed \"})", R"({"content":"<redacted>")" },
        { "Authorization: Bearer abcdefg", "Authorization: Bearer <redacted>" },
        { "Authorization: Bearer abcdefg end", "Authorization: Bearer abcdefg end" },
        { "Authorization: Bearer abcdefgh", "Authorization: Bearer <redacted>" },
        { "Bearer\tA.b-c_d.e-f rest", "Bearer <redacted> rest" },
        { "key sk-" + key20 + " end", "key <key-redacted> end" },
        { "pk-" + key20, "<key-redacted>" },
        { "(api-" + key20 + ")", "(<key-redacted>)" },
        { "sk-" + key20.substr(1), "<key-redacted>" },
        { "sk-" + key20.substr(1) + " end", "sk-" + key20.substr(1) + " end" },
        { "desk-" + key20, "desk-" + key20 },
        { "no secrets $1 \\0 here", "no secrets $1 \\0 here" },
        // Kiv's own examples are written out as they stand; the same text
        // inside someone's quoted value is no example of Kiv's.
        { R"(messages is empty: send at least one message, for example {"role":"user","content":"Hello"})",
            R"(messages is empty: send at least one message, for example {"role":"user","content":"Hello"})" },
        { R"(missing key "messages"; send one such as {"messages":[{"role":"user","content":"Hello"}]} and {"content":"pin 4711"})",
            R"(missing key "messages"; send one such as {"messages":[{"role":"user","content":"Hello"}]} and {"content":"<redacted>"})" },
        { R"({"content":"pin 4711 {"role":"user","content":"Hello"}"})", R"({"content":"<redacted>"role":"user","content":"<redacted>"}"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrainLog::redact(c.input), c.expected) << c.input;
}

TEST(BrainLog, LongPromptBodyIsStillScrubbed)
{
    // Past ICU's default backtracking limit, which would stop the match.
    const std::string body(1024 * 1024, 'x');
    // The value ends in escaped quotes, so the match must pass over them to the real closing one.
    // That n is still there shows it stopped in time.
    const std::string redacted = BrainLog::redact(R"({"prompt":")" + body + R"(\"q\"","n":1})");
    EXPECT_EQ(redacted, R"({"prompt":"<redacted>","n":1})");

    // However the engine copes with a body made of escapes, its text must not
    // come through.
    std::string escapes;
    // Each turn adds a backslash and an n, which makes 1,200,000 characters in 600,000 escapes.
    for (int i = 0; i < 600000; ++i)
        escapes += "\\n";
    const std::string scrubbed = BrainLog::redact(R"({"content":")" + escapes + R"(the-secret"})");
    // Asks only that the secret is gone and leaves the exact text open, since the engine may give
    // up on such a body and be handled in another way.
    EXPECT_EQ(scrubbed.find("the-secret"), std::string::npos);
}

// Scrubbing comes before both printing and publishing, so the feed holds the same redacted text as
// the output. The prefix is for the output alone; an event keeps its severity in a field of its
// own.
TEST(BrainLog, EmitPrintsPrefixedScrubbedLineAndPublishesIt)
{
    kiv::brain::test::CapturedBrainLog captured(Verbosity::quiet);
    captured.log().emit(Severity::warn, "token Bearer abcdefghijk used");
    captured.log().emit(Severity::error, "boom");

    EXPECT_EQ(captured.output(), "[Brain.WARN] token Bearer <redacted> used\n[Brain.ERROR] boom\n");
    const auto events = captured.feed().snapshot();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].severity, Severity::warn);
    EXPECT_EQ(events[0].message, "token Bearer <redacted> used");
    EXPECT_EQ(events[1].message, "boom");
    EXPECT_NE(events[0].id, events[1].id);
}

// A sort of line that repeats is written up to its burst and counted
// beyond it; the count is told once its time has come, with the next line.
TEST(BrainLog, AFoldedSortIsWrittenUpToItsBurstAndTheRestIsCountedAndTold)
{
    kiv::brain::test::CapturedBrainLog captured(Verbosity::quiet);
    // "tasks queued" names the sort that is counted and "Zuraziru/Q" the area; both return in the
    // line that tells the count. With a burst of 30, tasks 0 to 29 are written and 30 to 39 are
    // only counted.
    for (int task = 0; task < 40; ++task)
        captured.log().emitFolded(Severity::info, "tasks queued", "Zuraziru/Q", "[Zuraziru/Q] Task enqueued: " + std::to_string(task));
    const auto written = [&] {
        const auto output = captured.output();
        return static_cast<std::size_t>(std::ranges::count(output, '\n'));
    };
    EXPECT_EQ(written(), 30u) << captured.output();
    // Holding lines back is silent at first. This relies on the loop ending well within the time a
    // count is held.
    EXPECT_EQ(captured.output().find("not written one by one"), std::string::npos);

    // Past the time a held count waits, the next line of any sort tells it first.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    captured.log().emit(Severity::info, "[Gateway] GET /v1/health from 127.0.0.1");
    const auto output = captured.output();
    const auto told = output.find("[Brain.INFO] [Zuraziru/Q] 10 more lines of tasks queued not written one by one\n");
    EXPECT_NE(told, std::string::npos) << output;
    EXPECT_LT(told, output.find("[Gateway] GET /v1/health")) << output;
    // Thirty from the burst, one that tells the count and the health line itself make 32.
    EXPECT_EQ(written(), 32u);
}

// The level is tested before the message is built, so a costly debug text costs nothing in quiet
// mode. A dropped line reaches neither the output nor the feed.
TEST(BrainLog, DebugOnlyWhenVerboseAndMessageBuiltLazily)
{
    kiv::brain::test::CapturedBrainLog quiet(Verbosity::quiet);
    bool evaluated = false;
    quiet.log().emitDebug([&] {
        evaluated = true;
        return std::string("hidden");
    });
    EXPECT_FALSE(evaluated);
    // A level passed along from elsewhere keeps the rule too.
    quiet.log().emit(Severity::debug, "hidden as well");
    EXPECT_EQ(quiet.output(), "");
    EXPECT_TRUE(quiet.feed().snapshot().empty());

    kiv::brain::test::CapturedBrainLog verbose(Verbosity::verbose);
    verbose.log().emitDebug([] { return std::string("shown"); });
    EXPECT_EQ(verbose.output(), "[Brain.DEBUG] shown\n");
    EXPECT_EQ(verbose.feed().snapshot().size(), 1u);
}

// Only "1" and "true" switch it on here, the latter in upper or lower case. Nothing is trimmed, so
// a leading space already makes the value quiet.
TEST(BrainLog, VerbosityFromEnvironment)
{
    const std::pair<const char*, Verbosity> cases[] = {
        { "1", Verbosity::verbose },
        { "TRUE", Verbosity::verbose },
        { "true", Verbosity::verbose },
        { "yes", Verbosity::quiet },
        { " 1", Verbosity::quiet },
        { "0", Verbosity::quiet },
        { "", Verbosity::quiet },
    };
    for (const auto& [value, expected] : cases) {
        // Made anew on each turn, so a value is withdrawn before the next one is set.
        kiv::test::ScopedEnv env("KIV_LOG_VERBOSE", value);
        EXPECT_EQ(BrainLog::verbosityFromEnvironment(), expected) << '"' << value << '"';
    }
}

TEST(BrainLog, SharedWarnPrintsOnStandardOutput)
{
    // Capturing has to begin before the line is emitted, since the shared log writes straight to
    // standard output.
    testing::internal::CaptureStdout();
    BrainLog::shared().emit(Severity::warn, "x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Brain.WARN] x\n");
    // Looks at the last event only, because the shared feed may hold events from other tests in
    // the same process.
    EXPECT_EQ(ActivityFeed::shared().snapshot().back().message, "x");
}

TEST(Severity, RawValuesRoundTripExactly)
{
    for (Severity severity : { Severity::error, Severity::warn, Severity::info, Severity::debug })
        EXPECT_EQ(severityFromRawValue(severityRawValue(severity)), severity);
    EXPECT_EQ(severityRawValue(Severity::warn), "WARN");
    // Matching is exact in case and length, so near spellings give no severity instead of a guess.
    EXPECT_FALSE(severityFromRawValue("warn"));
    EXPECT_FALSE(severityFromRawValue("WARNING"));
}

TEST(BrainConfig, EnvironmentReadsTreatEmptyAsUnset)
{
    {
        // An empty variable behaves as if it were not there: the host falls back to its default
        // and the optional values hold nothing. The block ends these settings before the same
        // variables are set again below.
        kiv::test::ScopedEnv bind("KIV_BIND_HOST", "");
        kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "");
        kiv::test::ScopedEnv suno("SUNO_API_KEY", "");
        EXPECT_EQ(BrainConfig::bindHost(), "0.0.0.0");
        EXPECT_FALSE(BrainConfig::gatewayToken());
        EXPECT_FALSE(BrainConfig::sunoAPIKey());
    }
    kiv::test::ScopedEnv bind("KIV_BIND_HOST", "127.0.0.1");
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "t0k");
    EXPECT_EQ(BrainConfig::bindHost(), "127.0.0.1");
    EXPECT_EQ(BrainConfig::gatewayToken(), "t0k");
    // The wildcard addresses are for listening, not for calling, so dialHost turns each into the
    // loopback address of its own family and leaves a concrete address as it is. An IPv6 host gets
    // brackets to keep its colons apart from the port's.
    EXPECT_EQ(BrainConfig::baseURL(BrainConfig::dialHost("0.0.0.0"), BrainConfig::port), "http://127.0.0.1:1984");
    EXPECT_EQ(BrainConfig::baseURL(BrainConfig::dialHost("10.9.9.2"), BrainConfig::port), "http://10.9.9.2:1984");
    EXPECT_EQ(BrainConfig::baseURL(BrainConfig::dialHost("::"), BrainConfig::port), "http://[::1]:1984");
    EXPECT_EQ(BrainConfig::port, 1984);
}

TEST(BrainConfig, RuntimeMCPTokenIsStableAndWellFormed)
{
    const std::string& token = BrainConfig::runtimeMCPToken();
    EXPECT_EQ(token, BrainConfig::runtimeMCPToken());
    // A UUID of 36 characters, hyphens included, followed by 32 more hex digits without hyphens:
    // 36 + 32 = 68.
    ASSERT_EQ(token.size(), 68u);
    // Hyphens may stand only at the four UUID positions, and letters must be upper case. The cast
    // is needed because the character tests are undefined for negative values.
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(token[i], '-') << i;
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(token[i])) && !std::islower(static_cast<unsigned char>(token[i]))) << i;
    }
    EXPECT_EQ(token[14], '4'); // version 4
    EXPECT_NE(kiv::Uuid::random().text(), kiv::Uuid::random().text());
}

// description() opens with the area and toError() passes that same text on as its message, while
// cause() leaves the area off.
TEST(BrainError, Descriptions)
{
    EXPECT_EQ(BrainError::invalidPort(0).description(), "Brain: invalid gateway port 0");
    EXPECT_EQ(BrainError::listenerFailed("boom").description(), "Brain: gateway listener failed: boom");
    EXPECT_EQ(BrainError::portInUse(1984).description(), "Brain: port 1984 is already in use");
    EXPECT_EQ(BrainError::alreadyRunning().description(), "Brain: already running");
    EXPECT_EQ(BrainError::portInUse(1984).toError().message, "Brain: port 1984 is already in use");
    // The log names the area once: the cause goes under "Brain".
    EXPECT_EQ(BrainError::portInUse(1984).cause(), "port 1984 is already in use");
    EXPECT_EQ(BrainError::listenerFailed("boom").cause(), "gateway listener failed: boom");
}
