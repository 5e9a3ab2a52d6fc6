#pragma once

#include "KivProcess/ProcessTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::process {

// What is kept of one output stream: the first `limit` bytes, with a flag when
// more arrived, and each line handed to an optional handler as it completes.
class StreamCapture {
public:
    StreamCapture(std::size_t limit, std::size_t lineLimit, LineHandler handler);

    void append(std::string_view bytes);
    // The stream ended: an unterminated last line is still a line.
    void finish();

    std::string& text() { return m_text; }
    bool truncated() const { return m_truncated; }

private:
    void splitLines();
    void emit(std::string_view line);

    std::size_t m_limit;
    std::size_t m_lineLimit;
    LineHandler m_handler;
    std::string m_text;
    bool m_truncated { false };
    std::string m_partialLine;
};

} // namespace kiv::process
