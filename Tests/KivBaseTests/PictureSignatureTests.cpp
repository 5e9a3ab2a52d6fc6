#include "KivBase/PictureSignature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kiv;

// Each kind by its first bytes, and the near misses: a PNG signature cut
// short, a RIFF file that is a WAV, a RIFF header too short to name its form.
TEST(PictureSignature, NamesTheMediaTypeFromTheFirstBytesAlone)
{
    struct Case {
        std::string bytes;
        std::optional<std::string_view> mediaType;
    };
    const Case cases[] = {
        { std::string("\x89PNG\r\n\x1a\n", 8), "image/png" },
        { std::string("\x89PNG\r\n", 6), std::nullopt },
        { "\xFF\xD8\xFF\xE0", "image/jpeg" },
        { "GIF87a", "image/gif" },
        { "GIF89a\x01\0", "image/gif" },
        { "GIF90a", std::nullopt },
        { std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp" },
        { std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt },
        { std::string("RIFF\x10\0\0\0WEB", 11), std::nullopt },
        { "<!doctype html><title>502 Bad Gateway</title>", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::pictureMediaType(c.bytes), c.mediaType) << c.bytes;
        EXPECT_EQ(base::startsAsPicture(c.bytes), c.mediaType.has_value()) << c.bytes;
    }
}
