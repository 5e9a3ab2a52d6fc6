#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {

// Cuts a newline-delimited JSON stream, fed in byte chunks cut anywhere, into
// its lines: one JSON text each, without the line end (LF or CRLF). Blank
// lines are skipped. A line is only handed out once its LF arrived, so no
// line ends inside a split character.
class NdjsonSplitter {
public:
    std::vector<std::string> feed(std::string_view bytes);
    // At the end of the stream: the last line when the stream did not end it
    // with a line feed.
    std::optional<std::string> finish();

private:
    std::string m_partialLine;
};

} // namespace kiv::http
