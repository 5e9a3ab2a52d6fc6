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
        std::fflush(m_log.get());
        std::rewind(m_log.get());
        std::string text;
        char buffer[256];
        while (size_t read = std::fread(buffer, 1, sizeof buffer, m_log.get()))
            text.append(buffer, read);
        return text;
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_log { std::tmpfile(), std::fclose };
    ChainOfThoughtFilter m_filter { m_log.get() };
};

TEST_F(ChainOfThoughtFilterTest, ShortReplyIsHeldUntilFlush)
{
    EXPECT_EQ(m_filter.consume("Hello "), "");
    EXPECT_EQ(m_filter.consume("there!"), "");
    EXPECT_EQ(m_filter.flush(), "Hello there!");
    EXPECT_EQ(m_filter.flush(), "");
    EXPECT_EQ(m_filter.consume(" more"), " more") << "flush while pending passes the rest through";
    EXPECT_FALSE(m_filter.wasSuppressed());
}

TEST_F(ChainOfThoughtFilterTest, LeakingFirstLineSuppressesTheWholeReply)
{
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
    EXPECT_EQ(m_filter.consume(greeting.substr(0, 40)), "");
    EXPECT_EQ(m_filter.consume(greeting.substr(40)), greeting);
    EXPECT_EQ(m_filter.consume("next"), "next");
    EXPECT_EQ(diagnostics(), "");
}

TEST_F(ChainOfThoughtFilterTest, LoggedHeadIsCutAtSixtyCharacters)
{
    const std::string head = "The user wants \u00e9" + std::string(70, 'y');
    EXPECT_EQ(m_filter.consume(head), "");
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
