/*
 * Checks the two steps between a reply and its sound: cleaning the text and speaking it with
 * espeak-ng. Cleaning is compared with exact strings. The synthesiser tests run the real library,
 * so they need its voice data, and they mostly compare order and length, not samples.
 */
#include "KivVoice/EspeakSynthesizer.h"
#include "KivVoice/SpeechCleaner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::voice {
namespace {

struct CleaningCase {
    std::string input;
    std::string expected;
};

TEST(SpeechCleanerTest, StripsMarkupAndRespellsNames)
{
    // Many rows mark where a rule stops. Four hash signs are stripped but five stay, `[reading:`
    // must be in lower case, and "Kiv" is respelled even inside a word while "Vee" must stand
    // alone. A removed bracket leaves the spaces on both sides, hence the double ones.
    const std::vector<CleaningCase> cases {
        { "**a** *b* _c_ `d`", "a b c d" },
        { "***bold italic*** __under__ ~~gone~~", "bold italic under gone" },
        { "```python\nprint(1)\n```", "print(1)" },
        { "#### T", "T" },
        { "##### T", "##### T" },
        { "intro\n# Heading\nbody", "intro\nHeading\nbody" },
        { "see [label](https://x.example/a) now", "see label now" },
        { "- a\n1. b", "a\nb" },
        { "above\n---\nbelow", "above\n\nbelow" },
        { "x [\u2713 done] y", "x  y" },
        { "x [\u2717 failed] y", "x  y" },
        { "a [reading: f] b", "a  b" },
        { "a [Reading: f] b", "a [Reading: f] b" },
        { "one\n\n\n\ntwo", "one\n\ntwo" },
        { "Kiv KIV kiv", "Keev Keev Keev" },
        { "askiv", "asKeev" },
        { "Vee said hi to Veer", "Vello said hi to Veer" },
        { "2*3*4 snake_case_name", "2*3*4 snake_case_name" },
        { "  \n \n ", "" },
    };
    for (const auto& row : cases)
        EXPECT_EQ(cleanForSpeech(row.input), row.expected) << row.input;
}

TEST(EspeakSynthesizerTest, MapsTheRateScaleToWordsPerMinute)
{
    // The scale is multiplied by 350 and kept between 80 and 450: 0.52 gives 182, 0 is raised to
    // 80, and 5 would give 1750 but stops at 450.
    EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(0.5f), 175);
    EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(0.52f), 182);
    EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(0.0f), 80);
    EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(1.0f), 350);
    EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(5.0f), 450);
}

TEST(EspeakSynthesizerTest, SpeaksWithWordEventsAndFallsBackToTheDefaultVoice)
{
    auto speech = EspeakSynthesizer::synthesize("Hello there world", "", 0.5f);
    ASSERT_TRUE(speech);
    EXPECT_GT(speech->sampleRate, 0);
    EXPECT_GT(speech->samples.size(), 1000u);
    // One event for each word.
    ASSERT_EQ(speech->words.size(), 3u);
    EXPECT_LT(speech->words[0].textPosition, speech->words[1].textPosition);
    EXPECT_LE(speech->words[0].audioMilliseconds, speech->words[2].audioMilliseconds);

    // An unknown identifier speaks in the default voice rather than failing.
    auto unknown = EspeakSynthesizer::synthesize("Hello", "no-such-voice", 0.5f);
    ASSERT_TRUE(unknown);

    // A faster rate gives shorter audio for the same text.
    auto slow = EspeakSynthesizer::synthesize("This sentence is spoken twice", "en-us", 0.3f);
    auto fast = EspeakSynthesizer::synthesize("This sentence is spoken twice", "en-us", 1.0f);
    ASSERT_TRUE(slow && fast);
    // By the mapping tested above, these are about 105 and 350 words a minute.
    EXPECT_LT(fast->samples.size(), slow->samples.size());

    auto wav = EspeakSynthesizer::synthesizeWAV("Hi", "en-us", 0.5f);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    // The header alone takes 44 bytes, so anything longer holds samples.
    EXPECT_GT(wav->size(), 44u);
    EXPECT_FALSE(EspeakSynthesizer::synthesize("", "en-us", 0.5f));
}

} // namespace
} // namespace kiv::voice
