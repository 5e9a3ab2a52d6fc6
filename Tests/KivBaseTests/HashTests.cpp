/*
 * Checks SHA-256 against known digests, and hex text in both directions.
 */
#include "KivBase/Hash.h"

#include <gtest/gtest.h>

namespace kiv::base {
namespace {

TEST(HashTest, Sha256HexMatchesKnownDigests)
{
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256("abc")[0], 0xba);
}

TEST(HashTest, HexRoundTripsAndRefusesMalformedText)
{
    // The length is explicit because the text begins with a zero byte, which would otherwise end
    // it.
    EXPECT_EQ(hexEncode(std::string("\x00\x0a\xff", 3)), "000aff");
    EXPECT_EQ(hexDecode("0aFF"), std::string("\x0a\xff"));
    EXPECT_EQ(hexDecode(""), std::string());
    // Covers odd lengths, foreign digits, and the space, sign and prefix that lenient number
    // parsers accept.
    for (const char* bad : { "a", "0g", "zz", "0a1", " 0", "+1", "0x" })
        EXPECT_FALSE(hexDecode(bad)) << bad;
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('G'), -1);
}

} // namespace
} // namespace kiv::base
