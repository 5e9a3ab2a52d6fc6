#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {

struct SseEvent {
    // The "event:" name; empty when the stream gave none.
    std::string event {};
    // The "data:" lines of the event joined with "\n".
    std::string data {};

    bool operator==(const SseEvent&) const = default;
};

// Turns a server-sent event stream, fed in byte chunks cut anywhere, into
// whole events. Lines may end in CR, LF or CRLF; a blank line ends an event;
// lines starting with ":" are comments. An event is only handed out once its
// blank line arrived, so no event ends inside a split character.
class SseParser {
public:
    std::vector<SseEvent> feed(std::string_view bytes);

private:
    void takeLine(std::string_view line, std::vector<SseEvent>& events);

    std::string m_partialLine;
    bool m_lastWasCarriageReturn { false };
    std::string m_eventName;
    std::string m_data;
    bool m_hasData { false };
};

} // namespace kiv::http
