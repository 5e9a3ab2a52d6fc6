// A text file as other programs write it: its encoding read from its mark,
// the mark dropped, and bytes that do not decode, or are no text at all,
// refused rather than guessed.

#include "KivText/Encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv::text {
namespace {

// A result without a value means the bytes were refused, while an accepted file with nothing in it
// gives an empty string. The row holding a mark alone depends on that difference.
TEST(DecodedFileTextTest, MarksChooseTheEncodingAndBytesThatDoNotDecodeAreRefused)
{
    struct Case {
        const char* what;
        // Rows with zero bytes are built with an explicit length, because a bare literal would end
        // at its first NUL.
        std::string bytes;
        std::optional<std::string> text;
    };
    // NUL is judged after decoding: little-endian "G" is the bytes 47 00 and passes, but a 00 00
    // unit is refused. The surrogate row joins D83D and DE00 into U+1F600. Literals are split
    // where the next letter, such as "e" or "E", would be read as part of the hex escape.
    const std::vector<Case> cases {
        { "plain UTF-8", "Grüße", "Grüße" },
        { "UTF-8 behind its mark", "\xEF\xBB\xBFGrüße", "Grüße" },
        { "UTF-16 little-endian (Notepad's \"Unicode\")", std::string("\xFF\xFE" "G\0r\0\xFC\0\xDF\0" "e\0", 12), "Grüße" },
        { "UTF-16 big-endian", std::string("\xFE\xFF" "\0G\0r\0\xFC\0\xDF" "\0e", 12), "Grüße" },
        { "UTF-16 with a surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "😀" },
        { "a mark alone", "\xFF\xFE", "" },
        { "UTF-16 cut inside a unit", std::string("\xFF\xFE" "G\0r", 5), std::nullopt },
        { "UTF-16 with a lone surrogate", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), std::nullopt },
        { "Latin-1 without a mark", "Gr\xFC\xDF" "e", std::nullopt },
        { "UTF-8 mark before invalid bytes", "\xEF\xBB\xBFGr\xFC", std::nullopt },
        { "a zip archive named .txt", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10), std::nullopt },
        { "an empty zip archive", std::string("PK\x05\x06", 4) + std::string(18, '\0'), std::nullopt },
        { "a zip's magic before ASCII alone", std::string("PK\x03\x04notes", 9), std::nullopt },
        { "an ELF program", std::string("\x7F" "ELF\x02\x01\x01", 7), std::nullopt },
        { "ASCII with a NUL byte", std::string("abc\0def", 7), std::nullopt },
        { "UTF-16 holding a NUL character", std::string("\xFF\xFE" "a\0\0\0", 6), std::nullopt },
        { "text that begins like an archive's name", "PK is a zip's mark", "PK is a zip's mark" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodedFileText(c.bytes), c.text) << c.what;
}

} // namespace
} // namespace kiv::text
