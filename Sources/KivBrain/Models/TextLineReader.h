#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// Cuts a text body, fed in byte chunks cut anywhere, into lines ending at LF,
// CR LF or CR. Empty lines are dropped: they carry nothing for the readers
// here.
class TextLineReader {
public:
    std::vector<std::string> feed(std::string_view bytes);
    // At the end of the body: the last line when the body did not end it.
    std::optional<std::string> finish();

private:
    std::string m_partialLine;
    bool m_lastWasCarriageReturn { false };
};

} // namespace kiv::brain
