#include "KivHttp/SseParser.h"

namespace kiv::http {

std::vector<SseEvent> SseParser::feed(std::string_view bytes)
{
    std::vector<SseEvent> events;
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
        takeLine(m_partialLine, events);
        m_partialLine.clear();
        if (bytes[end] == '\r') {
            if (end + 1 < bytes.size() && bytes[end + 1] == '\n')
                ++end;
            else if (end + 1 == bytes.size())
                m_lastWasCarriageReturn = true;
        }
        bytes.remove_prefix(end + 1);
    }
    return events;
}

void SseParser::takeLine(std::string_view line, std::vector<SseEvent>& events)
{
    if (line.empty()) {
        if (m_hasData)
            events.push_back(SseEvent { std::move(m_eventName), std::move(m_data) });
        m_eventName.clear();
        m_data.clear();
        m_hasData = false;
        return;
    }
    if (line.front() == ':')
        return;
    auto colon = line.find(':');
    auto field = line.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
    }
    if (field == "data") {
        if (m_hasData)
            m_data += '\n';
        m_data.append(value);
        m_hasData = true;
    } else if (field == "event") {
        m_eventName = value;
    }
}

} // namespace kiv::http
