/*
 * Checks pattern searches over UTF-8 text: ranges come back as byte offsets, malformed bytes
 * survive a replacement, and a search can tell that it ran into the end of the text or was stopped
 * early. Compiling yields either a Regex or an error, and one compiled Regex then serves plain,
 * replacing and bounded searches. The last test covers a separate search that treats composed and
 * decomposed letters as equal.
 */
#include "KivText/CanonicalSearch.h"
#include "KivText/Regex.h"

#include <gtest/gtest.h>

using namespace kiv::text;

TEST(Regex, MatchRangesAreUtf8ByteOffsets)
{
    Regex regex = Regex::compile("caf\\w+", RegexCase::insensitive).value();
    // "日本 " is 7 bytes; the match "CAFÉS" holds a two-byte letter.
    const std::string text = "日本 CAFÉS and cafe";
    // The matches are bytes 7 to 13 and 18 to 22, the end being exclusive, so substr can use them
    // directly. "\w" has to accept "É" for the first one.
    std::vector<MatchRange> matches = regex.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(text.substr(matches[0].begin, matches[0].end - matches[0].begin), "CAFÉS");
    EXPECT_EQ(text.substr(matches[1].begin, matches[1].end - matches[1].begin), "cafe");
    // Astral-plane characters take two UTF-16 units and four bytes.
    EXPECT_EQ(Regex::compile("b", RegexCase::sensitive)->firstMatch("\U0001F600b"), (MatchRange { 4, 5 }));
}

TEST(Regex, CaseInsensitiveMatchingReachesCharacterClasses)
{
    Regex regex = Regex::compile("^I think (?=[A-Z])", RegexCase::insensitive).value();
    // The lookahead meets the small "s" of "so", so ignoring case must apply inside the class as
    // well.
    EXPECT_TRUE(regex.hasMatch("i THINK so"));
    EXPECT_FALSE(Regex::compile("[A-Z]", RegexCase::sensitive)->hasMatch("abc"));
}

TEST(Regex, ReplaceAllKeepsMalformedBytesOutsideMatches)
{
    Regex regex = Regex::compile("x+", RegexCase::sensitive).value();
    Replaced replaced = regex.replaceAll(std::string("a\xff xx b"), "-");
    EXPECT_EQ(replaced.text, std::string("a\xff - b"));
    EXPECT_EQ(replaced.count, 1u);
}

TEST(Regex, ContinuationNeverMatchesTheStartAnchor)
{
    Regex regex = Regex::compile("^Sure!?\\s*", RegexCase::insensitive).value();
    EXPECT_EQ(regex.replaceAll("Sure! Go", "").text, "Go");
    // The same text stays whole because a continuation is not the start of the text, so "^" has
    // nowhere to match.
    EXPECT_EQ(regex.replaceAll("Sure! Go", "", TextPosition::continuation).text, "Sure! Go");
}

TEST(Regex, ReportsWhenASearchReachedTheEnd)
{
    Regex regex = Regex::compile("\\[thinking[^\\]]*\\]", RegexCase::insensitive).value();
    auto touchesEnd = [&](std::string_view text) {
        return regex.replaceAll(text, "", TextPosition::startOfText, EndCheck::report).touchedEnd;
    };
    // Both texts end inside a possible match, which further text could still complete: "a [thin"
    // followed by "king]" would match.
    EXPECT_TRUE(touchesEnd("a [thinking about"));
    EXPECT_TRUE(touchesEnd("a [thin"));
    EXPECT_FALSE(touchesEnd("a [thinking] b. "));
    // Without EndCheck::report the flag stays false even for a text that does reach the end, so
    // false alone proves nothing.
    EXPECT_FALSE(regex.replaceAll("a [thin", "").touchedEnd); // not asked
}

TEST(Regex, BoundedSearchesGiveEveryGroupAndStopAtTheirStepLimit)
{
    // Lines anchor "^" at every line; the group that took no part is empty.
    Regex imports = Regex::compile("^(?:from\\s+(\\S+)|import\\s+(\\S+))", RegexCase::sensitive, RegexAnchors::everyLine).value();
    const std::string text = "from os import path\nimport sys\n";
    auto found = imports.boundedMatches(text, MatchCount::all, 50);
    ASSERT_EQ(found.matches.size(), 2u);
    EXPECT_FALSE(found.timedOut);
    EXPECT_EQ(found.matches[0][1], (MatchRange { 5, 7 }));
    EXPECT_EQ(found.matches[0][2], std::nullopt);
    // The second line begins at byte 20 and "import " takes seven more, so "sys" is 27 to 30. This
    // alternative fills group 2, the other one group 1.
    EXPECT_EQ(found.matches[1][2], (MatchRange { 27, 30 }));
    EXPECT_EQ(imports.boundedMatches(text, MatchCount::all, 50, 20).matches.size(), 1u);
    EXPECT_EQ(imports.boundedMatches(text, MatchCount::first, 50).matches.size(), 1u);

    // Backtracking without end runs into the limit instead of on and on.
    Regex runaway = Regex::compile("(a+)+$", RegexCase::sensitive).value();
    // Forty letters can be divided into runs in 2^39 ways, and the "b" makes "$" fail for each.
    // The empty result must be read together with timedOut, since it does not mean that nothing
    // matches.
    auto stopped = runaway.boundedMatches(std::string(40, 'a') + "b", MatchCount::first, 1);
    EXPECT_TRUE(stopped.timedOut);
    EXPECT_TRUE(stopped.matches.empty());
}

TEST(Regex, BrokenPatternsAreReportedAndLeftOutOfATable)
{
    kiv::Expected<Regex> broken = Regex::compile("(unclosed", RegexCase::sensitive);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message.find("(unclosed"), std::string::npos);

    static std::vector<std::string> reported;
    std::vector<RegexRow> table = compileTable({ { "a", "" }, { "(", "" }, { "b", "x" } }, RegexCase::sensitive,
        [](std::string_view pattern) { reported.emplace_back(pattern); });
    // The broken row is dropped and the rest close up in order, so "b" moves from index 2 to 1 and
    // table indexes need not equal input indexes.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].regex.pattern(), "b");
    EXPECT_EQ(reported, std::vector<std::string> { "(" });
}

TEST(CanonicalSearch, FindsCanonicallyEquivalentFormsOnWholeCharacters)
{
    const std::string decomposed = "x cafe\u0301 y";
    std::optional<MatchRange> found = findCanonicallyEquivalent(decomposed, "caf\u00e9");
    ASSERT_TRUE(found);
    // The range is 2 to 8, six bytes for a five-byte needle, so its length must come from the text
    // searched.
    EXPECT_EQ(decomposed.substr(found->begin, found->end - found->begin), "cafe\u0301");
    // "e" alone is not found inside "é" written as e + combining accent.
    EXPECT_FALSE(findCanonicallyEquivalent("cafe\u0301", "cafe"));
    EXPECT_FALSE(findCanonicallyEquivalent("abc", "abd"));
    EXPECT_EQ(nfc("e\u0301"), "\u00e9");
}
