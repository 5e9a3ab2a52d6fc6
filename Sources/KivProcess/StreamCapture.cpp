/*
 * Splits a stream that arrives in arbitrary chunks into a bounded text and a sequence of lines.
 * append() fills the head, passes the overflow to the tail buffer and, if there is a handler,
 * queues the bytes for splitLines(). finish() must be called at the end to join the tail to the
 * text and hand out the last unterminated line.
 */
#include "KivProcess/StreamCapture.h"

#include <algorithm>

namespace kiv::process {

StreamCapture::StreamCapture(std::size_t limit, std::size_t lineLimit, LineHandler handler, std::size_t tailLimit, LineHandler restHandler)
    : m_limit(limit)
    , m_lineLimit(std::max<std::size_t>(lineLimit, 1))
    , m_tailLimit(tailLimit)
    , m_handler(std::move(handler))
    , m_restHandler(std::move(restHandler))
{
}

void StreamCapture::append(std::string_view bytes)
{
    // With a limit of 10 and 8 bytes held, room is 2: of 5 new bytes, 2 join the head and 3 count
    // as dropped. The min keeps the subtraction from wrapping below zero.
    auto room = m_limit - std::min(m_limit, m_text.size());
    if (bytes.size() > room) {
        m_truncated = true;
        m_dropped += bytes.size() - room;
        keepTail(bytes.substr(room));
    }
    m_text.append(bytes.substr(0, room));
    if (!m_handler)
        return;
    // Lines are cut from all bytes, including those the text no longer keeps.
    m_partialLine.append(bytes);
    splitLines();
}

// The tail buffer may grow to twice its limit before the front is dropped,
// so each byte is moved a bounded number of times.
void StreamCapture::keepTail(std::string_view bytes)
{
    if (m_tailLimit == 0)
        return;
    m_tail.append(bytes);
    // With a limit of 100, 150 bytes held and 60 added make 210, so the first 110 go.
    if (m_tail.size() >= 2 * m_tailLimit)
        m_tail.erase(0, m_tail.size() - m_tailLimit);
}

void StreamCapture::splitLines()
{
    std::size_t start = 0;
    while (start < m_partialLine.size()) {
        // Bytes searched by an earlier call are skipped, so a long line arriving in small chunks
        // is not scanned again from its start.
        auto end = m_partialLine.find('\n', std::max(start, m_scanned));
        std::string_view rest(m_partialLine.data() + start, m_partialLine.size() - start);
        if (end == std::string::npos) {
            // An endless line must not grow without bound; it goes out in pieces.
            if (rest.size() < m_lineLimit) {
                m_scanned = m_partialLine.size() - start;
                m_partialLine.erase(0, start);
                return;
            }
            emit(rest.substr(0, m_lineLimit));
            start += m_lineLimit;
            continue;
        }
        auto length = end - start;
        // With a line limit of 4, "abcdef" and its line break go out as "abcd" and "ef".
        if (length > m_lineLimit) {
            emit(rest.substr(0, m_lineLimit));
            start += m_lineLimit;
            continue;
        }
        auto line = rest.substr(0, length);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        emit(line);
        start = end + 1;
    }
    m_partialLine.erase(0, start);
    m_scanned = 0;
}

void StreamCapture::finish()
{
    // m_finished keeps a second call from adding the marker and tail again.
    if (!m_finished && m_truncated && m_tailLimit > 0) {
        std::string_view tail(m_tail);
        if (tail.size() > m_tailLimit)
            tail.remove_prefix(tail.size() - m_tailLimit);
        m_text.append(kCutMarker);
        m_text.append(tail);
        m_tail.clear();
    }
    m_finished = true;
    if (!m_handler || m_partialLine.empty())
        return;
    std::string_view line(m_partialLine);
    if (line.back() == '\r')
        line.remove_suffix(1);
    if (m_restHandler)
        m_restHandler(line);
    else
        emit(line);
    m_partialLine.clear();
}

void StreamCapture::emit(std::string_view line)
{
    m_handler(line);
}

} // namespace kiv::process
