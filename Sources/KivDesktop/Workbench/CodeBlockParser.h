#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::workbench {

// A message cut into prose and fenced code. Prose is trimmed of surrounding
// white space; code keeps its lines as written, joined with line feeds.
struct Segment {
    enum class Kind { text, code };
    Kind kind { Kind::text };
    std::string language;
    std::string text;

    friend bool operator==(const Segment&, const Segment&) = default;
};

class CodeBlockParser {
public:
    // A fence is a line that begins with three backticks, with no indentation;
    // the rest of an opening fence line, trimmed, is the language. A block
    // that never closes (a reply still streaming) is code to the end; a block
    // of blank lines and blank prose make no segment. Never fails.
    static std::vector<Segment> parse(std::string_view text);
};

// The segments of a text that grows at its end, as a streamed reply does:
// what can no longer change is kept, and only the open tail is parsed again.
// Any other change parses the whole text again.
class GrowingSegments {
public:
    const std::vector<Segment>& update(std::string_view text);
    const std::vector<Segment>& segments() const { return m_segments; }
    // How many leading segments the last update kept from the one before.
    std::size_t keptCount() const { return m_keptCount; }

private:
    std::string m_text;
    std::vector<Segment> m_segments;
    // Segments before this index are final; parsing resumes at m_tailStart.
    std::size_t m_finalCount { 0 };
    std::size_t m_tailStart { 0 };
    std::size_t m_keptCount { 0 };
};

} // namespace kiv::workbench
