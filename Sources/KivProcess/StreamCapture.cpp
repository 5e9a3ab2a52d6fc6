#include "KivProcess/StreamCapture.h"

#include <algorithm>

namespace kiv::process {

StreamCapture::StreamCapture(std::size_t limit, std::size_t lineLimit, LineHandler handler)
    : m_limit(limit)
    , m_lineLimit(std::max<std::size_t>(lineLimit, 1))
    , m_handler(std::move(handler))
{
}

void StreamCapture::append(std::string_view bytes)
{
    auto room = m_limit - std::min(m_limit, m_text.size());
    if (bytes.size() > room)
        m_truncated = true;
    m_text.append(bytes.substr(0, room));
    if (!m_handler)
        return;
    m_partialLine.append(bytes);
    splitLines();
}

void StreamCapture::splitLines()
{
    std::size_t start = 0;
    while (start < m_partialLine.size()) {
        auto end = m_partialLine.find('\n', start);
        std::string_view rest(m_partialLine.data() + start, m_partialLine.size() - start);
        if (end == std::string::npos) {
            // An endless line must not grow without bound; it goes out in pieces.
            if (rest.size() < m_lineLimit)
                break;
            emit(rest.substr(0, m_lineLimit));
            start += m_lineLimit;
            continue;
        }
        auto length = end - start;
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
}

void StreamCapture::finish()
{
    if (!m_handler || m_partialLine.empty())
        return;
    std::string_view line(m_partialLine);
    if (line.back() == '\r')
        line.remove_suffix(1);
    emit(line);
    m_partialLine.clear();
}

void StreamCapture::emit(std::string_view line)
{
    m_handler(line);
}

} // namespace kiv::process
