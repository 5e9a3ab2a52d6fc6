#pragma once

#include "KivHttp/LineSplitter.h"

#include <optional>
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

// One field line of an event stream: the name before the first colon and the
// value after it, one leading space removed. A line without a colon is a
// field with an empty value.
struct SseField {
    std::string_view name;
    std::string_view value;

    bool operator==(const SseField&) const = default;
};

// Turns a server-sent event stream, fed in byte chunks cut anywhere, into
// whole events. Lines may end in CR, LF or CRLF; a blank line ends an event;
// lines starting with ":" are comments. An event is only handed out once its
// blank line arrived, so no event ends inside a split character; an event cut
// off by the end of the stream is never handed out.
class SseParser {
public:
    std::vector<SseEvent> feed(std::string_view bytes);

    // The field of one non-blank line; nothing for a comment or a blank line.
    static std::optional<SseField> parseField(std::string_view line);

private:
    void takeLine(std::string_view line, std::vector<SseEvent>& events);

    LineSplitter m_lines;
    std::string m_eventName;
    std::string m_data;
    bool m_hasData { false };
};

} // namespace kiv::http
