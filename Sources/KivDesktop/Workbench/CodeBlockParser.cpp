/*
 * Cuts a message into prose and code line by line, and spares a growing message from being parsed
 * again in full. parseFrom() serves both uses: CodeBlockParser::parse() runs it from the start,
 * while GrowingSegments::update() resumes it at the last tail start and joins the result to the
 * segments already final. That join holds because finalCount and tailStart move together, and only
 * where no prose or code is pending.
 */
#include "KivWorkbench/CodeBlockParser.h"

#include "KivText/Text.h"

namespace kiv::workbench {

namespace {

constexpr std::string_view kFence = "```";

struct ParseResult {
    std::vector<Segment> segments;
    // Segments before this index cannot change whatever is appended.
    std::size_t finalCount { 0 };
    // A line start from which a fresh parse gives the segments from finalCount on.
    std::size_t tailStart { 0 };
};

// Parses `text` from the line start `from` with nothing pending.
ParseResult parseFrom(std::string_view text, std::size_t from)
{
    ParseResult result;
    result.tailStart = from;
    bool inCode = false;
    std::string language;
    std::string prose;
    std::string code;
    bool hasProse = false;
    bool hasCode = false;
    auto flushProse = [&] {
        auto trimmed = text::trimmedWhitespace(prose);
        if (!trimmed.empty())
            result.segments.push_back({ Segment::Kind::text, {}, std::move(trimmed) });
        prose.clear();
        hasProse = false;
    };
    auto closeCode = [&] {
        if (!text::trimmedWhitespace(code).empty())
            result.segments.push_back({ Segment::Kind::code, language, code });
        code.clear();
        hasCode = false;
        inCode = false;
    };
    // The flag tells "no line yet" from "one blank line": a blank line followed by "a" must give a
    // line feed and then "a", which a test for an empty string would lose.
    auto append = [](std::string& to, bool& has, std::string_view line) {
        if (has)
            to += '\n';
        to += line;
        has = true;
    };

    std::size_t start = from;
    for (;;) {
        const auto end = text.find('\n', start);
        const bool terminated = end != std::string_view::npos;
        const auto line = text.substr(start, terminated ? end - start : std::string_view::npos);
        const bool fence = line.starts_with(kFence);
        if (!inCode && fence) {
            // The prose before an opening fence is settled, but the block isn't, so the tail
            // starts at the fence line itself and a later parse reads the language again.
            flushProse();
            result.finalCount = result.segments.size();
            result.tailStart = start;
            language = std::string(text::trimmed(line.substr(kFence.size()), " \t"));
            inCode = true;
        } else if (!inCode) {
            append(prose, hasProse, line);
        } else if (fence) {
            closeCode();
            // A closing line still being written is tail: what follows it
            // belongs to the same line until a line feed ends it.
            if (terminated) {
                // For "a\n```\nb\n```\n" this leaves two final segments and a tail start of 12,
                // just past the last line feed.
                result.finalCount = result.segments.size();
                result.tailStart = end + 1;
            }
        } else {
            append(code, hasCode, line);
        }
        if (!terminated)
            break;
        start = end + 1;
    }
    // Prose is flushed when a block opens, so at most one of these two last steps adds a segment.
    if (inCode)
        closeCode();
    flushProse();
    return result;
}

} // namespace

std::vector<Segment> CodeBlockParser::parse(std::string_view text)
{
    return parseFrom(text, 0).segments;
}

const std::vector<Segment>& GrowingSegments::update(std::string_view text)
{
    // Text equal to the last one also counts as growing; only its tail is parsed again.
    const bool grows = text.size() >= m_text.size() && text.starts_with(m_text) && !m_text.empty();
    const std::size_t from = grows ? m_tailStart : 0;
    const std::size_t kept = grows ? m_finalCount : 0;
    auto tail = parseFrom(text, from);
    // Drops the segments of the open tail, which the new parse supplies afresh.
    m_segments.resize(kept);
    for (auto& segment : tail.segments)
        m_segments.push_back(std::move(segment));
    // The parse counts final segments from its own start, so the kept ones are added; its tail
    // start is already an offset into the whole text.
    m_finalCount = kept + tail.finalCount;
    m_tailStart = tail.tailStart;
    m_keptCount = kept;
    m_text.assign(text);
    return m_segments;
}

} // namespace kiv::workbench
