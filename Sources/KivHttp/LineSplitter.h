#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {

// Cuts a text body, fed in byte chunks cut anywhere, into lines ending at LF,
// CRLF or CR, without the line end. Empty lines are handed out too: some
// formats give them meaning. A CRLF split across two chunks ends one line.
class LineSplitter {
public:
    std::vector<std::string> feed(std::string_view bytes);
    // At the end of the body: the last line when the body did not end it.
    std::optional<std::string> finish();

private:
    std::string m_partialLine;
    bool m_lastWasCarriageReturn { false };
};

} // namespace kiv::http
