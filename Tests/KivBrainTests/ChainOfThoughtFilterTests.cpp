/*
 * Feeds replies to ChainOfThoughtFilter piece by piece and checks what comes back. consume holds a
 * reply's opening while it could still turn out to be leaked reasoning, then either releases it or
 * drops the whole reply, and flush hands over what is still held. The fixture's filter logs to a
 * temporary file that diagnostics reads back.
 */
#include "KivBrain/Chat/Roads/ChainOfThoughtFilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace kiv::brain {

using namespace chat;
namespace {

class ChainOfThoughtFilterTest : public testing::Test {
protected:
    std::string diagnostics()
    {
        // The filter writes through this same FILE, so its output is flushed and the position
        // moved back from the end before reading.
        std::fflush(m_log.get());
        std::rewind(m_log.get());
        std::string text;
        char buffer[256];
        while (size_t read = std::fread(buffer, 1, sizeof buffer, m_log.get()))
            text.append(buffer, read);
        return text;
    }

    // Declared before m_filter, which takes the raw pointer when it is built and is destroyed
    // first, so the file outlives its user.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_log { std::tmpfile(), std::fclose };
    ChainOfThoughtFilter m_filter { m_log.get() };
};

TEST_F(ChainOfThoughtFilterTest, AHeadIsHeldOnlyWhileItCanStillOpenLikeALeak)
{
    EXPECT_EQ(m_filter.consume("Hello "), "Hello ") << "no leak opens with it";
    EXPECT_EQ(m_filter.consume("there!"), "there!");
    EXPECT_EQ(m_filter.flush(), "");

    ChainOfThoughtFilter held(nullptr);
    EXPECT_EQ(held.consume("I"), "") << "\"i should\" and others open like this";
    EXPECT_EQ(held.consume(" can"), "I can");
    EXPECT_FALSE(held.wasSuppressed());

    ChainOfThoughtFilter pending(nullptr);
    EXPECT_EQ(pending.consume("The user"), "");
    EXPECT_EQ(pending.flush(), "The user");
    EXPECT_EQ(pending.consume(" more"), " more") << "flush while pending passes the rest through";
    EXPECT_FALSE(pending.wasSuppressed());
}

TEST_F(ChainOfThoughtFilterTest, LeakingFirstLineSuppressesTheWholeReply)
{
    // The line feed completes the first line and gets it judged; the same words without one stay
    // held until flush.
    EXPECT_EQ(m_filter.consume("let me check\n"), "");
    EXPECT_TRUE(m_filter.wasSuppressed());
    EXPECT_EQ(m_filter.consume("The answer is 4."), "");
    EXPECT_EQ(m_filter.flush(), "");
    EXPECT_EQ(diagnostics(), "[CoTFilter] suppressed leak: let me check \u2026\n");
}

TEST_F(ChainOfThoughtFilterTest, LongGreetingIsReleasedAtOnce)
{
    const std::string greeting = "Good morning! " + std::string(66, 'x');
    ASSERT_EQ(greeting.size(), 80u);
    EXPECT_EQ(m_filter.consume(greeting.substr(0, 40)), greeting.substr(0, 40));
    EXPECT_EQ(m_filter.consume(greeting.substr(40)), greeting.substr(40));
    EXPECT_EQ(m_filter.consume("next"), "next");
    EXPECT_EQ(diagnostics(), "");
}

TEST_F(ChainOfThoughtFilterTest, LoggedHeadIsCutAtSixtyCharacters)
{
    const std::string head = "The user wants \u00e9" + std::string(70, 'y');
    EXPECT_EQ(m_filter.consume(head), "");
    // Fifteen ASCII characters, one é and 44 y make 60 characters but 61 bytes in UTF-8, so the
    // cut counts characters.
    const std::string expectedHead = "The user wants \u00e9" + std::string(44, 'y');
    EXPECT_EQ(diagnostics(), "[CoTFilter] suppressed leak: " + expectedHead + "\u2026\n");
}

TEST_F(ChainOfThoughtFilterTest, ShortLeakWithoutLineFeedIsNeverJudged)
{
    EXPECT_EQ(m_filter.consume("let me check"), "");
    EXPECT_EQ(m_filter.flush(), "let me check");
    EXPECT_FALSE(m_filter.wasSuppressed());
}

TEST(ChainOfThoughtFilterHeadTest, RecognisesLeakOpenings)
{
    struct Case {
        const char* text;
        bool leak;
    };
    // Leading white space and letter case do not matter, and a head of nothing but white space is
    // no leak.
    const Case cases[] = {
        { "\n\nPlan: do it", true },
        { "Step 10 is done", true },
        { "I'll be there", false },
        { "  LOOKING AT THE conversation", true },
        { "Wait \u2014 what", true },
        { "1. First", true },
        { "Sure, here it is", false },
        { " \n\t", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChainOfThoughtFilter::headIsLeak(c.text), c.leak) << c.text;
}

} // namespace
} // namespace kiv::brain
