#pragma once

#include "KivProcess/ProcessTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::process {

// What is kept of one output stream: the first `limit` bytes (and, with a
// tail limit, the last `tailLimit` bytes after a marker), with a flag when
// more arrived, and each line handed to an optional handler as it completes.
// Work is linear in the bytes received, however they are chunked.
class StreamCapture {
public:
    StreamCapture(std::size_t limit, std::size_t lineLimit, LineHandler handler, std::size_t tailLimit = 0, LineHandler restHandler = {});

    void append(std::string_view bytes);
    // The stream ended: an unterminated last line is still a line, and a
    // kept tail joins the text.
    void finish();

    std::string& text() { return m_text; }
    bool truncated() const { return m_truncated; }
    // Bytes received beyond the kept head.
    std::size_t droppedBytes() const { return m_dropped; }

private:
    void splitLines();
    void emit(std::string_view line);

    void keepTail(std::string_view bytes);

    std::size_t m_limit;
    std::size_t m_lineLimit;
    std::size_t m_tailLimit;
    LineHandler m_handler;
    LineHandler m_restHandler;
    std::string m_text;
    std::string m_tail;
    bool m_truncated { false };
    std::size_t m_dropped { 0 };
    bool m_finished { false };
    std::string m_partialLine;
    // Bytes of m_partialLine already searched for a line break.
    std::size_t m_scanned { 0 };
};

} // namespace kiv::process
