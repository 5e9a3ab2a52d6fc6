/*
 * Pins down which phrases, tags and excuses are stripped from a reply, first on whole text and
 * then on text arriving in pieces. The central rule is that streaming and then finishing gives the
 * same result as filtering the joined reply, as long as no hold runs out. To keep it, the stream
 * holds back text a pattern may still match, but only up to a time bound or the end of a line. The
 * tests of that bound drive the stream with a clock they move by hand.
 */
#include "KivConfabulation/HallucinationFilter.h"
#include "KivConfabulation/ReplyGuard.h"

#include <gtest/gtest.h>

using namespace kiv::confabulation;

TEST(HallucinationFilter, AllPatternsCompile)
{
    // Adding or removing a pattern means changing this count as well.
    EXPECT_EQ(hallucinationfilter::patternCount(), 43u);
}

TEST(HallucinationFilter, CleanRemovesFillerTagsAndExcuses)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "", "" },
        { "Certainly! Here is the list.", "Here is the list." },
        { "Ok.\nCertainly! Here is the list.", "Ok.\nCertainly! Here is the list." },
        { "I think the sky is blue", "the sky is blue" },
        { "I think 42 is right", "I think 42 is right" },
        { "[thinking: planning]", "" },
        { "A  [searching]  B", "A B" },
        { "Done [saving: notes] saved", "Done saved" },
        { "Before <think>step one\nstep two</think>after", "Before after" },
        { "As an AI, I like it", "I like it" },
        { "Hmm. The canvas is locked right now. Moving on.", "Hmm. The Moving on." },
        { "Let me open it in the canvas for you. Here.", "Here." },
        { "x 【source】 y", "x y" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(hallucinationfilter::clean(input), expected) << input;
}

TEST(HallucinationFilter, CleanFullDropsBlankLinesButKeepsEmptyOnes)
{
    // Of the two lines between First and Second, the one holding only a tag and a space goes and
    // the one that was already empty stays, so one empty line remains.
    EXPECT_EQ(hallucinationfilter::cleanFull("First\n[searching] \n\nSecond"), "First\n\nSecond");
    // Leading newlines fall away in cleanFull but survive clean.
    EXPECT_EQ(hallucinationfilter::cleanFull("\n\nText"), "Text");
    EXPECT_EQ(hallucinationfilter::clean("\n\nText"), "\n\nText");
    EXPECT_EQ(hallucinationfilter::cleanFull("[canvas]\nNext line \n"), "Next line \n");
}

TEST(HallucinationFilter, ContainsHallucination)
{
    // An opening tag with no closing one is enough to count.
    EXPECT_TRUE(hallucinationfilter::containsHallucination("ok <think>"));
    EXPECT_TRUE(hallucinationfilter::containsHallucination("see 【1】"));
    EXPECT_TRUE(hallucinationfilter::containsHallucination("As an AI, no."));
    EXPECT_FALSE(hallucinationfilter::containsHallucination("The ai is a word here."));
    EXPECT_FALSE(hallucinationfilter::containsHallucination(""));
}

namespace {

std::string streamed(const std::vector<std::string>& pieces)
{
    ReplyGuard::Stream stream;
    std::string sent;
    for (const std::string& piece : pieces)
        sent += stream.push(piece);
    // finish gives up whatever is still held; without it the end of a reply could be missing.
    return sent + stream.finish();
}

} // namespace

TEST(ReplyGuard, StreamingGivesTheSameTextAsFilteringTheWholeReply)
{
    const std::vector<std::vector<std::string>> replies {
        { "Certainly! Here", " is the list. ", "It has ", "three items.\n", "Done." },
        { "Sure thing! ", "Of course the answer is 4. ", "Of course! That stays." },
        { "A  [search", "ing: docs", "]  B. ", "Next." },
        { "Fine. <think>plan. ", "more. </th", "ink>Answer. ", "End" },
        { "One. I think ", "So. ", "Two" },
        { "Intro.\n\n", "Canvas is locked\nstill. ", "Next." },
        { "Ask me. ", " Another.  ", "  spaced" },
    };
    for (const std::vector<std::string>& pieces : replies) {
        std::string whole;
        for (const std::string& piece : pieces)
            whole += piece;
        EXPECT_EQ(streamed(pieces), ReplyGuard::filter(whole)) << whole;
    }
}

TEST(ReplyGuard, StreamingReleasesFinishedSentencesBeforeTheEnd)
{
    ReplyGuard::Stream stream;
    // The opener is held together with the words after it until the sentence ends. The next piece
    // brings the full stop, and the sentence comes out without "Certainly! ", along with the start
    // of the next one.
    EXPECT_EQ(stream.push("Certainly! Here is the "), "");
    EXPECT_EQ(stream.push("list. And"), "Here is the list. And");
    // Plain words go on at once, without a sentence's end: no word waits
    // for a phrase it might begin.
    EXPECT_EQ(stream.push(" more words without an end"), " more words without an end");
    EXPECT_EQ(stream.finish(), "");
}

TEST(ReplyGuard, AReplyWithoutFullStopsStreamsWordByWordAndStillMatchesTheWholeReply)
{
    std::vector<std::string> pieces;
    for (int index = 0; index < 30; ++index)
        pieces.push_back("word" + std::to_string(index) + " ");
    ReplyGuard::Stream stream;
    std::string whole;
    // Counts the pushes that returned some text. Thirty pieces must give thirty, so not one was
    // held back whole.
    std::size_t shownEachTime = 0;
    for (const auto& piece : pieces) {
        whole += piece;
        if (!stream.push(piece).empty())
            ++shownEachTime;
    }
    EXPECT_EQ(shownEachTime, pieces.size()) << "a piece of the reply waited";

    // Where a tag or bracket opened, or a phrase has matched and may go on,
    // the text from its start waits for more, and the whole comes out as
    // filtering the whole reply gives.
    const std::vector<std::vector<std::string>> replies {
        { "All set and ", "the canvas is locked", " again. ", "Done" },
        { "Here you go ", "[search", "ing the web] ", "found it" },
        { "Plain words ", "hi I can't update the canvas", " right now. ", "sorry" },
        { "Thinking ", "<thi", "nk>plan</think>", "Answer" },
    };
    for (const auto& reply : replies) {
        std::string text;
        for (const auto& piece : reply)
            text += piece;
        EXPECT_EQ(streamed(reply), ReplyGuard::filter(text)) << text;
    }
    ReplyGuard::Stream waiting;
    // "the canvas is" could still become "the canvas is locked", yet it goes out at once, since an
    // unfinished phrase does not hold text.
    EXPECT_EQ(waiting.push("All set and the canvas is"), "All set and the canvas is");
    // The push is split at the bracket: the words before it leave, and "[search" stays until the
    // next piece closes the tag, which then vanishes whole.
    EXPECT_EQ(waiting.push(" ready [search"), " ready ");
    EXPECT_EQ(waiting.push("ing: docs]"), "");
    EXPECT_EQ(waiting.finish(), "");
}

// The hold is bounded: text a pattern could still match is let go once it
// has waited the bound, by the filter's own clock, or fills a line.
TEST(ReplyGuard, HeldTextIsLetGoAfterTheBoundOrAtTheEndOfALine)
{
    // The stream reads this variable through the lambda, so time passes only when the test moves
    // it and nothing has to sleep.
    auto now = std::chrono::steady_clock::time_point {};
    ReplyGuard::Stream stream([&now] { return now; });
    EXPECT_EQ(stream.push("[search"), "");
    // One millisecond short of the bound the text is still held; at exactly the bound the next
    // push releases it, unfiltered and joined with the new piece.
    now += HallucinationStreamFilter::holdBound - std::chrono::milliseconds(1);
    EXPECT_EQ(stream.push("ing"), "");
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(stream.push(" the web"), "[searching the web");
    EXPECT_EQ(stream.push(" and [search"), " and ");
    // The clock has not moved since this hold began: the newline alone ends it.
    EXPECT_EQ(stream.push("ing\nmore"), "[searching\nmore");
    EXPECT_EQ(stream.finish(), "");
}

// A reader waiting for the next piece learns when the held text comes due
// and takes it then, though no piece came.
TEST(ReplyGuard, HeldTextComesDueAtTheBoundWithoutAnotherPiece)
{
    auto now = std::chrono::steady_clock::time_point {} + std::chrono::seconds(1);
    ReplyGuard::Stream stream([&now] { return now; });
    EXPECT_EQ(stream.heldUntil(), std::nullopt);
    EXPECT_EQ(stream.push("All set and the [canvas"), "All set and the ");
    ASSERT_TRUE(stream.heldUntil());
    // The due time counts from the push that opened the hold.
    EXPECT_EQ(*stream.heldUntil(), now + HallucinationStreamFilter::holdBound);
    now += HallucinationStreamFilter::holdBound - std::chrono::milliseconds(1);
    // Asking too early returns nothing and leaves the text held, so it can still be taken a
    // millisecond later. Once taken, it is not given a second time.
    EXPECT_EQ(stream.releaseOverdue(), "");
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(stream.releaseOverdue(), "[canvas");
    EXPECT_EQ(stream.heldUntil(), std::nullopt);
    EXPECT_EQ(stream.releaseOverdue(), "");
}
