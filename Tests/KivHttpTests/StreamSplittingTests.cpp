/*
 * Feeds the same byte streams to the line, SSE and NDJSON splitters in pieces of several sizes and
 * expects the same result for every size. cutEvery makes the pieces, and a fresh splitter for each
 * size keeps leftovers of one run out of the next. What feed returns is collected across pieces
 * and compared at the end; for the two line-based splitters, finish then hands out the
 * unterminated tail. A separate table checks how one SSE line is parsed into a field.
 */
#include "KivHttp/LineSplitter.h"
#include "KivHttp/NdjsonSplitter.h"
#include "KivHttp/SseParser.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::http {
namespace {

// Cuts `bytes` into pieces of `size` bytes (the whole text when size is 0).
std::vector<std::string> cutEvery(std::string_view bytes, std::size_t size)
{
    // Size 0 would never advance the loop below, so it is answered here with the text in one
    // piece.
    if (size == 0)
        return { std::string(bytes) };
    std::vector<std::string> pieces;
    // substr stops at the end of the text, so the last piece may be shorter: 7 bytes cut by 3 give
    // 3, 3 and 1.
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pieces.emplace_back(bytes.substr(at, size));
    return pieces;
}

// "é" is C3 A9, "😀" is F0 9F 98 80: piece sizes 1, 2 and 3 cut inside both.
const std::vector<std::size_t> kPieceSizes = { 0, 1, 2, 3, 5, 7 };

// No case calls anything but feed, so each expected event must come out as soon as its blank line
// has been fed. The CR case ends on a bare CR: a parser that waited to see whether an LF follows
// would lose the event "y\nz".
TEST(SseParser, EventsArriveWholeHoweverTheBytesAreCut)
{
    struct Case {
        const char* name;
        std::string stream;
        std::vector<SseEvent> expected;
    };
    const std::vector<Case> cases = {
        { "LF, multi-line data, named event",
            "event: delta\ndata: h\xC3\xA9llo\ndata: w\xF0\x9F\x98\x80rld\n\n",
            { { "delta", "h\xC3\xA9llo\nw\xF0\x9F\x98\x80rld" } } },
        { "CRLF line ends",
            "event: a\r\ndata: 1\r\n\r\ndata: 2\r\n\r\n",
            { { "a", "1" }, { "", "2" } } },
        { "CR line ends",
            "data: x\r\rdata: y\rdata: z\r\r",
            { { "", "x" }, { "", "y\nz" } } },
        { "comments and unknown fields ignored, no space after the colon kept",
            ": keep-alive\n\nid: 7\nretry: 10\ndata:tight\ndata:  two spaces\n\n",
            { { "", "tight\n two spaces" } } },
        { "an event without data is not handed out, and its name does not leak",
            "event: ping\n\ndata: after\n\n",
            { { "", "after" } } },
        { "a bare data field is an empty line",
            "data\ndata\n\n",
            { { "", "\n" } } },
        { "an unfinished event at the end is held back",
            "data: done\n\ndata: half",
            { { "", "done" } } },
    };
    for (const auto& testCase : cases) {
        for (auto size : kPieceSizes) {
            SCOPED_TRACE(std::string(testCase.name) + ", pieces of " + std::to_string(size));
            SseParser parser;
            std::vector<SseEvent> events;
            for (const auto& piece : cutEvery(testCase.stream, size)) {
                for (auto& event : parser.feed(piece)) {
                    // Checked before the move below, which may leave event.data empty. A character
                    // cut between two pieces has to be whole again by now.
                    EXPECT_TRUE(text::isValidUtf8(event.data));
                    events.push_back(std::move(event));
                }
            }
            EXPECT_EQ(events, testCase.expected);
        }
    }
}

TEST(LineSplitter, EveryLineEndCountsOnceHoweverTheBytesAreCut)
{
    // A CRLF cut between its two bytes must still end only one line.
    const std::string stream = "a\r\nb\rc\n\r\n\n\xC3\xA9\r\r\n\xF0\x9F\x98\x80 tail";
    const std::vector<std::string> expected = { "a", "b", "c", "", "", "\xC3\xA9", "" };
    for (auto size : kPieceSizes) {
        SCOPED_TRACE("pieces of " + std::to_string(size));
        LineSplitter splitter;
        std::vector<std::string> lines;
        for (const auto& piece : cutEvery(stream, size)) {
            for (auto& line : splitter.feed(piece))
                lines.push_back(std::move(line));
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(splitter.finish(), std::optional<std::string>("\xF0\x9F\x98\x80 tail"));
        // The first finish has emptied the splitter, so the tail is handed out only once.
        EXPECT_EQ(splitter.finish(), std::nullopt);
    }
}

TEST(SseParser, FieldsOfSingleLines)
{
    struct Case {
        std::string_view line;
        std::optional<SseField> expected;
    };
    // The name ends at the first colon, so "event: a: b" keeps its second colon in the value. Just
    // one space after the colon is dropped. A line without a colon is a field with an empty value,
    // while a comment or an empty line is no field at all.
    const std::vector<Case> cases = {
        { "data: {\"a\":1}", SseField { "data", "{\"a\":1}" } },
        { "data:tight", SseField { "data", "tight" } },
        { "data:  two", SseField { "data", " two" } },
        { "event: a: b", SseField { "event", "a: b" } },
        { "data", SseField { "data", "" } },
        { ": comment", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.line));
        EXPECT_EQ(SseParser::parseField(testCase.line), testCase.expected);
    }
}

TEST(NdjsonSplitter, LinesArriveWholeHoweverTheBytesAreCut)
{
    // The empty CRLF line and the line of two blanks are both left out of the result, unlike in
    // LineSplitter, which reports empty lines. The last object has no line end, so only finish
    // returns it.
    const std::string stream = "{\"a\":\"\xC3\xA9\"}\n\r\n  \n{\"b\":2}\r\n{\"c\":\"\xF0\x9F\x98\x80\"}\n{\"last\":true}";
    const std::vector<std::string> expected = { "{\"a\":\"\xC3\xA9\"}", "{\"b\":2}", "{\"c\":\"\xF0\x9F\x98\x80\"}" };
    for (auto size : kPieceSizes) {
        SCOPED_TRACE("pieces of " + std::to_string(size));
        NdjsonSplitter splitter;
        std::vector<std::string> lines;
        for (const auto& piece : cutEvery(stream, size)) {
            for (auto& line : splitter.feed(piece)) {
                EXPECT_TRUE(text::isValidUtf8(line));
                lines.push_back(std::move(line));
            }
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(splitter.finish(), std::optional<std::string>("{\"last\":true}"));
        EXPECT_EQ(splitter.finish(), std::nullopt);
    }
}

} // namespace
} // namespace kiv::http
