/*
 * Fixes the results of the text helpers: case mapping, reader's ordering, trimming, counting by
 * perceived character, UTF-8 checking and repair, and splitting. Neighbouring helpers differ in
 * what they count as a blank, a letter or a line break, and the cases are chosen where those
 * answers part. The helpers are called directly and share no state, so each test stands alone.
 */
#include "KivText/Collation.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kiv;

TEST(Text, CaseMappingIsFullUnicodeAndLocaleIndependent)
{
    // The last letter becomes "i" plus a combining dot, so lowercasing can lengthen a text. A
    // Turkish locale would give a plain "i".
    EXPECT_EQ(text::lowercased("ÄPFEL Straße İ"), "äpfel straße i̇");
    EXPECT_EQ(text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(text::capitalizedWords("hello wORLD"), "Hello World");
    EXPECT_EQ(text::caseFolded("Straße"), text::caseFolded("STRASSE"));
    // Folding turns the final capital sigma into "σ", where lowercasing a word would end it in
    // "ς". Folded text is for comparing, not for showing.
    EXPECT_EQ(text::caseFolded("Élodie ΣΊΣΥΦΟΣ"), "élodie σίσυφοσ");
}

// Byte order puts "Zeta" before "alpha"; a reader's order does not, and
// letter case alone makes no difference while accents still do.
TEST(Text, ComparingIgnoringCaseFollowsTheReadersOrder)
{
    EXPECT_LT(text::compareIgnoringCase("alpha", "Zeta"), 0);
    EXPECT_GT(text::compareIgnoringCase("Zeta", "alpha"), 0);
    EXPECT_EQ(text::compareIgnoringCase("ÉCOLE", "école"), 0);
    EXPECT_EQ(text::compareIgnoringCase("Work", "work"), 0);
    EXPECT_NE(text::compareIgnoringCase("résumé", "resume"), 0);
    // Numbers by their value, as a list of "Many 0" to "Many 100" reads.
    std::vector<std::string> many { "Many 100", "Many 10", "many 2", "Many 1", "Many 0" };
    // Only the sign of the result counts. "many 2" lands between 1 and 10 because 2 is less than
    // 10 and its small "m" is ignored; byte order would put it last.
    std::ranges::sort(many, [](const std::string& a, const std::string& b) { return text::compareIgnoringCase(a, b) < 0; });
    EXPECT_EQ(many, (std::vector<std::string> { "Many 0", "Many 1", "many 2", "Many 10", "Many 100" }));
    EXPECT_LT(text::compareIgnoringCase("", "a"), 0);
}

TEST(Text, TrimCountAndPrefixWorkOnUserPerceivedCharacters)
{
    EXPECT_EQ(text::trimmedWhitespace("\u00a0 \n hi there \t\u2003"), "hi there");
    EXPECT_EQ(text::trimmedWhitespace(" \n "), "");
    // "e" + combining acute, and a family emoji joined by zero-width joiners.
    std::string mixed = "e\u0301x\U0001F468\u200D\U0001F469\u200D\U0001F467!";
    // Nine code points make four characters: the accented "e", "x", the joined family and "!". A
    // prefix therefore never cuts the family apart.
    EXPECT_EQ(text::characterCount(mixed), 4u);
    EXPECT_EQ(text::characterPrefix(mixed, 1), "e\u0301");
    EXPECT_EQ(text::characterPrefix(mixed, 3), "e\u0301x\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(text::characterPrefix(mixed, 0), "");
    EXPECT_EQ(text::characterPrefix("ab", 9), "ab");
    EXPECT_EQ(text::shortID("5F1A2B3C-0000-4000-8000-000000000000"), "5F1A2B3C");
    EXPECT_EQ(text::shortID("abc"), "abc");
}

TEST(Text, TrimmingByteSetsKeepsInnerBlanksAndOtherBlanksAtTheEnds)
{
    EXPECT_EQ(text::trimmed(" \t a \t b\t ", text::kSpacesAndTabs), "a \t b");
    // Trimming stops at the first byte outside the set, so the newlines shield the spaces behind
    // them.
    EXPECT_EQ(text::trimmed("\n a \n", text::kSpacesAndTabs), "\n a \n");
    EXPECT_EQ(text::trimmed("\r\n a\f\v", text::kASCIIWhitespace), "a");
    EXPECT_EQ(text::trimmed(" \t ", text::kSpacesAndTabs), "");
    EXPECT_EQ(text::trimmed("", text::kSpacesAndTabs), "");
}

TEST(Text, HorizontalSpaceTrimKeepsLineBreaks)
{
    EXPECT_EQ(text::trimmedHorizontalSpace("\u3000\t\u00a0 a b\u2003\u202f "), "a b");
    // U+2028 counts as a line break and stays, and with it the space in front of it.
    EXPECT_EQ(text::trimmedHorizontalSpace(" \n a \u2028"), "\n a \u2028");
    EXPECT_EQ(text::trimmedHorizontalSpace("\u2009\t"), "");
    // A malformed byte is content here: it is neither dropped nor replaced.
    EXPECT_EQ(text::trimmedHorizontalSpace(" \xff "), "\xff");
}

TEST(Text, Utf8Validity)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    // The rows sit on both sides of each limit. ED 9F BF is U+D7FF and valid, ED A0 80 would be
    // U+D800 and is not; F4 8F BF BF is U+10FFFF, and F4 90 80 80 would be one more. C0 AF spells
    // "/" (2F) in two bytes where one is enough. A NUL is valid UTF-8, although decodedFileText
    // refuses it in a file.
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII and a check mark", "plain \xe2\x9c\x93", true },
        { "largest two-byte", "\xdf\xbf", true },
        { "last before the surrogates", "\xed\x9f\xbf", true },
        { "first after the surrogates", "\xee\x80\x80", true },
        { "largest code point", "\xf4\x8f\xbf\xbf", true },
        { "stray byte", "\xff", false },
        { "lone continuation byte", "\x80", false },
        { "overlong slash in two bytes", "\xc0\xaf", false },
        { "overlong in two bytes", "\xc1\xbf", false },
        { "overlong in three bytes", "\xe0\x80\xaf", false },
        { "overlong in four bytes", "\xf0\x80\x80\xaf", false },
        { "high surrogate", "\xed\xa0\x80", false },
        { "low surrogate", "\xed\xbf\xbf", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte form", "\xf8\x88\x80\x80\x80", false },
        { "truncated two-byte", "a\xc3", false },
        { "truncated three-byte", "\xe2\x9c", false },
        { "truncated four-byte", "\xf0\x9f\x98", false },
        { "truncated in the middle", "\xe2\x9c" "a", false },
        { "NUL inside", std::string("a\0b", 3), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::isValidUtf8(c.bytes), c.valid) << c.what;

    EXPECT_EQ(text::validUtf8("plain ✓"), "plain ✓");
    EXPECT_EQ(text::validUtf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    // The two bytes of a cut character become one replacement character, not two.
    EXPECT_EQ(text::validUtf8("cut \xe2\x9c"), "cut \xEF\xBF\xBD");
    EXPECT_TRUE(text::isValidUtf8(text::validUtf8("\xc0\xaf\xed\xa0\x80")));
    // Numbers in the Unicode sense: Arabic-Indic digits and vulgar fractions too.
    for (std::string_view number : { "42", "\u0664\u0662", "\u00BD" })
        EXPECT_TRUE(text::isAllNumeric(number)) << number;
    for (std::string_view other : { "", "42a", " 42", "\xff" })
        EXPECT_FALSE(text::isAllNumeric(other)) << other;
}

TEST(Text, AsciiLowercasingKeepsEveryOtherByte)
{
    // Bytes of multi-byte characters are all 80 or above, so changing only A to Z cannot damage
    // them.
    EXPECT_EQ(text::asciiLowercased("HeLLo-ÄÖ İ 42"), "hello-ÄÖ İ 42");
}

TEST(Text, SplittingKeepsOrDropsEmptyPiecesAsAsked)
{
    using text::EmptyPieces;
    using Pieces = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        std::string_view separator;
        EmptyPieces empty;
        Pieces pieces;
    };
    // With empty pieces kept, n separators give n + 1 pieces: the four commas of ",a,,b," give
    // five. Empty text therefore gives one empty piece, and none when they are dropped.
    const Case cases[] = {
        { "", ",", EmptyPieces::keep, { "" } },
        { "", ",", EmptyPieces::drop, {} },
        { "a", ",", EmptyPieces::keep, { "a" } },
        { ",a,,b,", ",", EmptyPieces::keep, { "", "a", "", "b", "" } },
        { ",a,,b,", ",", EmptyPieces::drop, { "a", "b" } },
        { "GET / HTTP/1.1\r\nHost: x\r\n", "\r\n", EmptyPieces::keep, { "GET / HTTP/1.1", "Host: x", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::split(c.text, c.separator, c.empty), c.pieces) << '"' << c.text << '"';
    EXPECT_EQ(text::split("a b", ' '), (Pieces { "a", "b" }));
    EXPECT_EQ(text::splitAtAny(" a\t\tb \fc ", " \t\f"), (Pieces { "a", "b", "c" }));

    // A carriage return ending a line belongs to the break; a lone one inside stays.
    EXPECT_EQ(text::lines("one\r\ntwo\n\nthree\r"), (Pieces { "one", "two", "", "three" }));
    EXPECT_EQ(text::lines("a\rb\n"), (Pieces { "a\rb", "" }));
    // The carriage return is taken off before a line is judged empty, otherwise the middle line
    // would survive as "\r".
    EXPECT_EQ(text::lines("one\r\n\r\ntwo", EmptyPieces::drop), (Pieces { "one", "two" }));

    // Every break alone: CR LF leaves an empty piece, as do U+0085 and U+2028.
    EXPECT_EQ(text::piecesBetweenEveryBreak("a\r\nb\xC2\x85" "c\u2028d\n"), (Pieces { "a", "", "b", "c", "d", "" }));
    EXPECT_EQ(text::piecesBetweenEveryBreak(""), (Pieces { "" }));
}
