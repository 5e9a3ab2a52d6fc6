/*
 * Checks that bytes and Base64 text convert both ways for known pairs, and that malformed text is
 * refused.
 */
#include "KivBase/Base64.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(Base64, RoundTripsKnownVectors)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The last pair needs its explicit length of 2, since a plain C string would end at the zero
    // byte.
    for (const auto& [bytes, text] : std::vector<Case> {
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff", 2), "AP8="}}) {
        EXPECT_EQ(base::base64Encode(bytes), text);
        auto decoded = base::base64Decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64, RejectsMalformedText)
{
    for (std::string bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg="})
        EXPECT_FALSE(base::base64Decode(bad)) << bad;
}
