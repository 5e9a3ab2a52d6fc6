#include "KivHttp/LineSplitter.h"

namespace kiv::http {

std::vector<std::string> LineSplitter::feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        // The LF of a CRLF split across two chunks ends no second line.
        if (m_lastWasCarriageReturn && bytes.front() == '\n')
            bytes.remove_prefix(1);
        m_lastWasCarriageReturn = false;
        auto end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            m_partialLine.append(bytes);
            break;
        }
        m_partialLine.append(bytes.substr(0, end));
        lines.push_back(std::move(m_partialLine));
        m_partialLine.clear();
        if (bytes[end] == '\r') {
            if (end + 1 < bytes.size() && bytes[end + 1] == '\n')
                ++end;
            else if (end + 1 == bytes.size())
                m_lastWasCarriageReturn = true;
        }
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> LineSplitter::finish()
{
    m_lastWasCarriageReturn = false;
    if (m_partialLine.empty())
        return std::nullopt;
    std::string line = std::move(m_partialLine);
    m_partialLine.clear();
    return line;
}

} // namespace kiv::http
