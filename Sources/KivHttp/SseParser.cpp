/*
 * Complete lines from m_lines drive a small state machine: field lines fill the pending event, and
 * a blank line hands it out. Pending state survives between feed calls, so an event may span
 * several chunks.
 */
#include "KivHttp/SseParser.h"

namespace kiv::http {

std::vector<SseEvent> SseParser::feed(std::string_view bytes)
{
    std::vector<SseEvent> events;
    for (const auto& line : m_lines.feed(bytes))
        takeLine(line, events);
    return events;
}

std::optional<SseField> SseParser::parseField(std::string_view line)
{
    if (line.empty() || line.front() == ':')
        return std::nullopt;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return SseField { line, {} };
    auto value = line.substr(colon + 1);
    if (value.starts_with(' '))
        value.remove_prefix(1);
    return SseField { line.substr(0, colon), value };
}

void SseParser::takeLine(std::string_view line, std::vector<SseEvent>& events)
{
    if (line.empty()) {
        // An event name without any data line is dropped here.
        if (m_hasData)
            events.push_back(SseEvent { std::move(m_eventName), std::move(m_data) });
        // A moved-from string has an unspecified value, so both are cleared explicitly.
        m_eventName.clear();
        m_data.clear();
        m_hasData = false;
        return;
    }
    const auto field = parseField(line);
    if (!field)
        return;
    if (field->name == "data") {
        // The flag, not m_data.empty(), decides this, so an empty first data line still counts:
        // "data:" then "data: b" gives "\nb".
        if (m_hasData)
            m_data += '\n';
        m_data.append(field->value);
        m_hasData = true;
    } else if (field->name == "event") {
        m_eventName = field->value;
    }
}

} // namespace kiv::http
