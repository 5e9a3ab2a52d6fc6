/*
 * Feeds StreamCapture hand-made chunks and checks its two separate results: the text it keeps up
 * to a byte cap, and the lines it passes to a callback. Chunk borders must not show in either, and
 * finish() is needed at the end to hand over a line that has no newline yet.
 */
#include "KivProcess/StreamCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::process {
namespace {

std::vector<std::string> linesOf(const std::vector<std::string>& chunks, std::size_t lineLimit)
{
    std::vector<std::string> lines;
    // A cap of 0 keeps no text, so these cases look at the lines alone.
    StreamCapture capture(0, lineLimit, [&](std::string_view line) { lines.emplace_back(line); });
    for (const auto& chunk : chunks)
        capture.append(chunk);
    capture.finish();
    return lines;
}

TEST(StreamCaptureTest, SplitsLinesAcrossChunksAndCapsEndlessOnes)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::size_t lineLimit;
        std::vector<std::string> lines;
    };
    // A line over the limit is handed out in pieces: with limit 4, "abcdefghij" gives "abcd",
    // "efgh" and "ij". A line of exactly 4 is not followed by an empty piece.
    const Case cases[] = {
        { "split mid line", { "ab", "c\nd", "e\n" }, 100, { "abc", "de" } },
        { "crlf and empty lines", { "a\r\n\r\n\nb\r" }, 100, { "a", "", "", "b" } },
        { "unterminated tail", { "x\ny" }, 100, { "x", "y" } },
        { "nothing", {}, 100, {} },
        { "line at the limit", { "abcd\n" }, 4, { "abcd" } },
        { "long line in pieces", { "abcdefghij\nk" }, 4, { "abcd", "efgh", "ij", "k" } },
        { "endless line", { "abcd", "efgh", "ij" }, 4, { "abcd", "efgh", "ij" } },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(linesOf(entry.chunks, entry.lineLimit), entry.lines) << entry.name;
}

TEST(StreamCaptureTest, KeepsOnlyTheFirstBytesButStillSeesEveryLine)
{
    std::vector<std::string> lines;
    StreamCapture capture(5, 100, [&](std::string_view line) { lines.emplace_back(line); });
    capture.append("one\ntwo\n");
    capture.append("three\n");
    capture.finish();
    // The first five bytes are "one", the newline and "t". The cap cuts the text only; lines go on
    // arriving after it is reached.
    EXPECT_EQ(capture.text(), "one\nt");
    EXPECT_TRUE(capture.truncated());
    EXPECT_EQ(lines, (std::vector<std::string> { "one", "two", "three" }));
}

TEST(StreamCaptureTest, WithATailLimitKeepsHeadMarkerAndTailOfByteSizedChunks)
{
    std::vector<std::string> lines;
    std::string rest;
    // Keeps 4 bytes of head and 3 of tail. With the last callback given, the unterminated "xyz"
    // goes there and not to the line callback.
    StreamCapture capture(4, 1000, [&](std::string_view line) { lines.emplace_back(line); }, 3,
        [&](std::string_view line) { rest = line; });
    std::string_view input = "0123456789\nabcdefgh\nxyz";
    // The view points at the loop variable, so append has to copy the byte before the next round
    // overwrites it.
    for (char byte : input)
        capture.append(std::string_view(&byte, 1));
    capture.finish();
    // A second finish must not report the last line again or add to the text.
    capture.finish();
    EXPECT_EQ(capture.text(), std::string("0123").append(kCutMarker).append("xyz"));
    EXPECT_TRUE(capture.truncated());
    EXPECT_EQ(lines, (std::vector<std::string> { "0123456789", "abcdefgh" }));
    EXPECT_EQ(rest, "xyz");
}

} // namespace
} // namespace kiv::process
