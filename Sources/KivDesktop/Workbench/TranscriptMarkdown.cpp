/*
 * Turns message prose into rich text in separate steps: bare commands and paths are first put in
 * backticks, then one left-to-right pass turns inline Markdown into tags. The pass keeps a start
 * mark for text not yet written; each construct writes that text out, escaped, before its own
 * output. Link texts and emphasised words go through the same pass again, limited to their own
 * range. A separate function cuts prose into pieces, so that a caller can render them one at a
 * time.
 */
#include "KivWorkbench/TranscriptMarkdown.h"

#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

namespace kiv::workbench {

namespace {

constexpr std::array kOpenableSchemes { std::string_view("http"), std::string_view("https"), std::string_view("mailto") };

// Printable ASCII other than letters, digits and the space: the characters a backslash can escape.
bool isAsciiPunctuation(char c)
{
    return c > 0x20 && c < 0x7f && !std::isalnum(static_cast<unsigned char>(c));
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters, so an underscore
// next to an accented letter is still inside a word. The cast is needed because isalnum is
// undefined for negative values.
bool isWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

// Serves both element text and the href attribute, which is why quotes are escaped as well as
// angle brackets.
void appendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\n':
            out += "<br>";
            break;
        default:
            out += c;
        }
    }
}

class InlineRenderer {
public:
    InlineRenderer(std::string_view text, int codeFontPixels, std::string_view linkColor)
        : m_text(text)
        , m_codeFontPixels(codeFontPixels)
        , m_linkOpening(linkColor.empty() ? std::string("\">") : fmt::format("\" style=\"color:{}\">", linkColor))
    {
    }

    std::string render()
    {
        std::string out;
        renderRange(0, m_text.size(), out);
        return out;
    }

private:
    // Handles the positions from begin up to, but not including, end. Each construct method keeps
    // one contract: it returns the position it was given, having written nothing, or it writes the
    // pending literal text plus its own output and returns the position after what it consumed. In
    // "a *b* c" the star at 2 writes "a ", then "b", and returns 5; the final flush adds " c".
    void renderRange(std::size_t begin, std::size_t end, std::string& out)
    {
        std::size_t literalStart = begin;
        auto flush = [&](std::size_t upTo) {
            appendEscaped(out, m_text.substr(literalStart, upTo - literalStart));
        };
        std::size_t i = begin;
        while (i < end) {
            const char c = m_text[i];
            std::size_t next = i;
            // The escaped character is written at once and skipped, so "\*" gives a star that
            // can't open emphasis. A backslash before a letter, a digit or a space stays as
            // literal text.
            if (c == '\\' && i + 1 < end && isAsciiPunctuation(m_text[i + 1]) && m_text[i + 1] != '\n') {
                flush(i);
                appendEscaped(out, m_text.substr(i + 1, 1));
                next = i + 2;
            } else if (c == '`') {
                next = codeSpan(i, end, literalStart, out);
            } else if (c == '[') {
                next = link(i, end, literalStart, out);
            } else if (c == '<') {
                next = autolink(i, end, literalStart, out);
            } else if (c == '*' || c == '_' || c == '~') {
                next = emphasis(i, end, literalStart, out);
            }
            // Nothing was consumed, so the character joins the pending literal text.
            if (next == i) {
                ++i;
                continue;
            }
            i = next;
            literalStart = next;
        }
        flush(end);
    }

    std::size_t runLength(std::size_t at, std::size_t end, char c) const
    {
        std::size_t n = 0;
        while (at + n < end && m_text[at + n] == c)
            ++n;
        return n;
    }

    void flushTo(std::size_t literalStart, std::size_t upTo, std::string& out) const
    {
        appendEscaped(out, m_text.substr(literalStart, upTo - literalStart));
    }

    // A run of backticks up to the next run of the same length; the text
    // between is code as it stands. Unmatched, the run is literal.
    std::size_t codeSpan(std::size_t at, std::size_t end, std::size_t literalStart, std::string& out)
    {
        const auto open = runLength(at, end, '`');
        for (std::size_t j = at + open; j < end;) {
            if (m_text[j] != '`') {
                ++j;
                continue;
            }
            const auto close = runLength(j, end, '`');
            if (close == open) {
                auto code = m_text.substr(at + open, j - at - open);
                // One space is dropped from each side, which lets code begin or end with a
                // backtick: "`` `a` ``" shows "`a`". Code made only of spaces keeps them all.
                if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' && code.find_first_not_of(' ') != std::string_view::npos)
                    code = code.substr(1, code.size() - 2);
                flushTo(literalStart, at, out);
                out += fmt::format("<span style=\"font-family:monospace;font-size:{}px\">", m_codeFontPixels);
                appendEscaped(out, code);
                out += "</span>";
                return j + close;
            }
            j += close;
        }
        // Literal: skip the whole run so its backticks open nothing later.
        flushTo(literalStart, at, out);
        appendEscaped(out, m_text.substr(at, open));
        return at + open;
    }

    // "[text](destination)"; a destination may be in angle brackets and may
    // be followed by a quoted title, which is dropped.
    std::size_t link(std::size_t at, std::size_t end, std::size_t literalStart, std::string& out)
    {
        int depth = 0;
        std::size_t close = std::string_view::npos;
        for (std::size_t j = at; j < end; ++j) {
            // The escaped character is stepped over, so "\]" does not close the text.
            if (m_text[j] == '\\') {
                ++j;
                continue;
            }
            if (m_text[j] == '`') {
                j += runLength(j, end, '`') - 1;
                continue;
            }
            // Brackets may nest. In "[a [b] c](…)" the depth goes 1, 2, 1, 0, so the last bracket
            // closes the text. The opening bracket itself is counted first, so depth is at least 1
            // before any closing one.
            if (m_text[j] == '[')
                ++depth;
            else if (m_text[j] == ']' && --depth == 0) {
                close = j;
                break;
            }
        }
        if (close == std::string_view::npos || close + 1 >= end || m_text[close + 1] != '(')
            return at;
        // The search runs over the whole text, so a match at or past end is refused: it lies
        // outside the range being rendered.
        const auto destinationEnd = m_text.find(')', close + 2);
        if (destinationEnd == std::string_view::npos || destinationEnd >= end)
            return at;
        auto inside = text::trimmed(m_text.substr(close + 2, destinationEnd - close - 2), " ");
        std::string_view destination = inside;
        if (destination.starts_with('<')) {
            const auto angle = destination.find('>');
            if (angle == std::string_view::npos)
                return at;
            destination = destination.substr(1, angle - 1);
        } else if (const auto space = destination.find_first_of(" \t\n"); space != std::string_view::npos) {
            destination = destination.substr(0, space);
        }
        // A refused link is written exactly as it stood, its text and destination included, and
        // skipped as a whole. Returning the start instead would let the markers inside it be
        // rendered.
        if (destination.find_first_of(" \t\n<>") != std::string_view::npos || !isOpenableLink(destination)) {
            flushTo(literalStart, at, out);
            appendEscaped(out, m_text.substr(at, destinationEnd + 1 - at));
            return destinationEnd + 1;
        }
        flushTo(literalStart, at, out);
        out += "<a href=\"";
        appendEscaped(out, destination);
        out += m_linkOpening;
        // The link's text may hold code or emphasis; stopping at close keeps a marker in it from
        // pairing with one after the link.
        renderRange(at + 1, close, out);
        out += "</a>";
        return destinationEnd + 1;
    }

    // "<https://…>" and "<mailto:…>".
    std::size_t autolink(std::size_t at, std::size_t end, std::size_t literalStart, std::string& out)
    {
        const auto close = m_text.find('>', at + 1);
        if (close == std::string_view::npos || close >= end)
            return at;
        auto destination = m_text.substr(at + 1, close - at - 1);
        if (destination.empty() || destination.find_first_of(" \t\n<") != std::string_view::npos || !isOpenableLink(destination))
            return at;
        flushTo(literalStart, at, out);
        out += "<a href=\"";
        appendEscaped(out, destination);
        out += m_linkOpening;
        appendEscaped(out, destination);
        out += "</a>";
        return close + 1;
    }

    // A run of one to three '*' or '_' (two '~') that a run of the same
    // length closes: the markers go, the words keep the body font. An
    // underscore inside a word ("snake_case") is no marker.
    std::size_t emphasis(std::size_t at, std::size_t end, std::size_t literalStart, std::string& out)
    {
        const char marker = m_text[at];
        const auto open = runLength(at, end, marker);
        if (open > 3 || (marker == '~' && open != 2))
            return at;
        // An opening run must be followed directly by a non-space, so "2 * 3" keeps its star.
        const auto afterOpen = at + open;
        if (afterOpen >= end || std::isspace(static_cast<unsigned char>(m_text[afterOpen])))
            return at;
        if (marker == '_' && at > 0 && isWordCharacter(m_text[at - 1]))
            return at;
        // Starting one past the first character means there is at least one character between the
        // runs.
        for (std::size_t j = afterOpen + 1; j < end; ++j) {
            if (m_text[j] == '`') {
                // Backtick runs are stepped over; the loop's own increment makes up for the minus
                // one.
                j += runLength(j, end, '`') - 1;
                continue;
            }
            if (m_text[j] != marker)
                continue;
            const auto close = runLength(j, end, marker);
            const bool precededBySpace = std::isspace(static_cast<unsigned char>(m_text[j - 1]));
            const bool intraword = marker == '_' && j + close < end && isWordCharacter(m_text[j + close]);
            // A closing run must have the same length, follow a non-space and, for an underscore,
            // not run into a word.
            if (close == open && !precededBySpace && !intraword) {
                flushTo(literalStart, at, out);
                renderRange(afterOpen, j, out);
                return j + close;
            }
            // A run that doesn't fit is skipped whole, so part of it can't count as a shorter one:
            // in "*a **b*" the two stars at 3 are passed over and the star at 6 closes.
            j += close - 1;
        }
        return at;
    }

    std::string_view m_text;
    int m_codeFontPixels;
    // What closes a link's opening tag: its colour, when one was given.
    std::string m_linkOpening;
};

} // namespace

// Works line by line and puts the line feeds back between the lines, so their number stays the
// same.
std::string wrapBareEvidenceLines(std::string_view text)
{
    std::string out;
    bool first = true;
    for (auto line : text::split(text, '\n')) {
        if (!first)
            out += '\n';
        first = false;
        const auto trimmed = text::trimmed(line, " \t");
        if (line.find('`') != std::string_view::npos || trimmed.empty()) {
            out += line;
            continue;
        }
        const bool shell = trimmed.starts_with("$ ") || trimmed.starts_with("% ");
        bool wrap = shell;
        // The first character is left out of the slash search: "/etc/hosts" still has a slash and
        // is wrapped, "/etc" has none and is not. Paths must hold no space.
        if (trimmed.find(' ') == std::string_view::npos && (trimmed.starts_with('/') || trimmed.starts_with("~/")))
            wrap = trimmed.substr(1).find('/') != std::string_view::npos || shell;
        if (!wrap) {
            out += line;
            continue;
        }
        // A non-empty trimmed line has a first non-blank character, so the search always finds
        // one. Blanks at the end of the line are not kept.
        out += line.substr(0, line.find_first_not_of(" \t"));
        out += '`';
        out += trimmed;
        out += '`';
    }
    return out;
}

bool isOpenableLink(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    // The scheme is compared in lower case, so "HTTPS" passes too.
    const auto scheme = text::asciiLowercased(url.substr(0, colon));
    for (auto allowed : kOpenableSchemes)
        if (scheme == allowed)
            return url.size() > colon + 1;
    return false;
}

std::string renderInlineMarkdown(std::string_view text, int codeFontPixels, std::string_view linkColor)
{
    // pre-wrap keeps every run of spaces and tabs; lines still wrap.
    return "<div style=\"white-space:pre-wrap\">" + InlineRenderer(text, codeFontPixels, linkColor).render() + "</div>";
}

// The pieces are views into prose, which must outlive them; joined together they give it back
// exactly. "a\n\n\nb" becomes "a\n\n\n" and "b".
std::vector<std::string_view> proseChunks(std::string_view prose)
{
    std::vector<std::string_view> chunks;
    std::size_t start = 0;
    for (;;) {
        auto blank = prose.find("\n\n", start);
        if (blank == std::string_view::npos)
            break;
        auto end = blank;
        while (end < prose.size() && prose[end] == '\n')
            ++end;
        // Line feeds at the very end start no new piece: "a\n\n" stays whole. While a text still
        // grows, its last piece therefore stays open.
        if (end == prose.size())
            break;
        chunks.push_back(prose.substr(start, end - start));
        start = end;
    }
    // Empty prose still yields one empty piece.
    if (start < prose.size() || chunks.empty())
        chunks.push_back(prose.substr(start));
    return chunks;
}

} // namespace kiv::workbench
