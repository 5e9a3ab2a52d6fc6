// The streaming status line's phrases and deck, timed by a hand-driven clock.

#include "KivDesktop/Chat/StreamingPhrases.h"
#include "KivDesktop/Chat/StreamingWhimsyDeck.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kiv::desktop::test {
namespace {

// Checks the table of phrases by itself, then the deck that draws from it. Time moves when a test
// calls advance on the ManualScheduler, whose result the tests read as the number of changes that
// fell due. A deck draws cards while it runs, and its phrase stays put between changes and while
// it is stopped.
TEST(StreamingWhimsyTest, ThePhrasesAreDistinctEndInAnEllipsisAndNameTheProductAsKiv)
{
    const auto& phrases = streamingPhrases();
    EXPECT_EQ(phrases.front(), "Creating\u2026");
    EXPECT_EQ(phrases.back(), "If I can predict the next word, am I telling the future\u2026");
    std::set<std::string_view> distinct(phrases.begin(), phrases.end());
    EXPECT_EQ(distinct.size(), kStreamingPhraseCount);
    int namingKiv = 0;
    for (auto phrase : phrases) {
        EXPECT_TRUE(phrase.ends_with("\u2026")) << phrase;
        namingKiv += phrase.find("Kiv") != std::string_view::npos ? 1 : 0;
    }
    EXPECT_EQ(namingKiv, 77);
}

TEST(StreamingWhimsyTest, OverOneDeckEveryPhraseShowsOnceAndANewDeckNeverRepeatsTheCurrentPhrase)
{
    ManualScheduler clock;
    StreamingWhimsyDeck deck(clock);
    const auto& phrases = streamingPhrases();
    // fromUtf8 gets only data() and reads up to a null, so every phrase has to be null-terminated.
    auto shownText = [&] { return QStringLiteral("\u00B7 ") + QString::fromUtf8(phrases[static_cast<std::size_t>(deck.phraseIndex())].data()); };
    EXPECT_EQ(deck.text(), shownText());

    deck.setRunning(true);
    std::set<int> shown;
    for (std::size_t change = 0; change < kStreamingPhraseCount; ++change) {
        int before = deck.phraseIndex();
        EXPECT_EQ(clock.advance(StreamingWhimsyDeck::kChangeInterval - std::chrono::milliseconds(1)), 0);
        EXPECT_EQ(clock.advance(std::chrono::milliseconds(1)), 1);
        EXPECT_NE(deck.phraseIndex(), before);
        EXPECT_TRUE(deck.text().startsWith(QStringLiteral("\u00B7 ")));
        shown.insert(deck.phraseIndex());
    }
    // As many distinct phrases as changes means that none came twice.
    EXPECT_EQ(shown.size(), kStreamingPhraseCount);
    EXPECT_EQ(deck.cardsLeft(), 0u);
    // The refill after the last card does not repeat it.
    int last = deck.phraseIndex();
    clock.advance(StreamingWhimsyDeck::kChangeInterval);
    EXPECT_NE(deck.phraseIndex(), last);
}

TEST(StreamingWhimsyTest, HiddenTheLineStopsAndShownAgainWaitsAFullIntervalFromThen)
{
    ManualScheduler clock;
    StreamingWhimsyDeck deck(clock);
    deck.setRunning(true);
    clock.advance(std::chrono::seconds(6));
    int phrase = deck.phraseIndex();
    deck.setRunning(false);
    EXPECT_EQ(clock.advance(std::chrono::seconds(30)), 0);
    EXPECT_EQ(deck.phraseIndex(), phrase);

    deck.setRunning(true);
    // With the 6 seconds run before the stop this makes 12, so a timer that had kept the earlier
    // part would have fired by now. The change comes between 6 and 7 seconds after the restart.
    clock.advance(std::chrono::seconds(6));
    EXPECT_EQ(deck.phraseIndex(), phrase);
    clock.advance(std::chrono::seconds(1));
    EXPECT_NE(deck.phraseIndex(), phrase);

    // Two lines keep their own decks.
    StreamingWhimsyDeck other(clock);
    other.setRunning(true);
    EXPECT_EQ(other.cardsLeft(), kStreamingPhraseCount);
    // One change has taken one card from this deck, while starting the other took none.
    EXPECT_EQ(deck.cardsLeft(), kStreamingPhraseCount - 1);
}

} // namespace
} // namespace kiv::desktop::test
