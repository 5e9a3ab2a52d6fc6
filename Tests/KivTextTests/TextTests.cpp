#include "KivText/Text.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(Text, CaseMappingIsFullUnicodeAndLocaleIndependent)
{
    EXPECT_EQ(text::lowercased("ÄPFEL Straße İ"), "äpfel straße i̇");
    EXPECT_EQ(text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(text::capitalizedWords("hello wORLD"), "Hello World");
    EXPECT_EQ(text::caseFolded("Straße"), text::caseFolded("STRASSE"));
    EXPECT_EQ(text::caseFolded("Élodie ΣΊΣΥΦΟΣ"), "élodie σίσυφοσ");
}

TEST(Text, TrimCountAndPrefixWorkOnUserPerceivedCharacters)
{
    EXPECT_EQ(text::trimmedWhitespace("\u00a0 \n hi there \t\u2003"), "hi there");
    EXPECT_EQ(text::trimmedWhitespace(" \n "), "");
    // "e" + combining acute, and a family emoji joined by zero-width joiners.
    std::string mixed = "e\u0301x\U0001F468\u200D\U0001F469\u200D\U0001F467!";
    EXPECT_EQ(text::characterCount(mixed), 4u);
    EXPECT_EQ(text::characterPrefix(mixed, 1), "e\u0301");
    EXPECT_EQ(text::characterPrefix(mixed, 3), "e\u0301x\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(text::characterPrefix(mixed, 0), "");
    EXPECT_EQ(text::characterPrefix("ab", 9), "ab");
}

TEST(Text, Utf8Validity)
{
    EXPECT_TRUE(text::isValidUtf8("plain ✓"));
    EXPECT_TRUE(text::isValidUtf8(""));
    EXPECT_FALSE(text::isValidUtf8("\xff"));
    EXPECT_FALSE(text::isValidUtf8("\xe2\x9c"));
    EXPECT_FALSE(text::isValidUtf8("\xc0\xaf"));

    EXPECT_EQ(text::validUtf8("plain ✓"), "plain ✓");
    EXPECT_EQ(text::validUtf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::validUtf8("cut \xe2\x9c"), "cut \xEF\xBF\xBD");
    EXPECT_TRUE(text::isValidUtf8(text::validUtf8("\xc0\xaf\xed\xa0\x80")));
}

TEST(Text, AsciiLowercasingKeepsEveryOtherByte)
{
    EXPECT_EQ(text::asciiLowercased("HeLLo-ÄÖ İ 42"), "hello-ÄÖ İ 42");
}
