/*
 * Splits a chunked body into lines, carrying the unfinished line and a trailing CR over from one
 * feed to the next, until finish hands out the rest and resets the reader.
 */
#include "KivBrain/Models/TextLineReader.h"

namespace kiv::brain {

std::vector<std::string> TextLineReader::feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (const char byte : bytes) {
        // "a\r" yields "a" at once; a following "\n", even in the next chunk, belongs to that
        // ending.
        const bool continuesCrLf = m_lastWasCarriageReturn && byte == '\n';
        m_lastWasCarriageReturn = byte == '\r';
        if (continuesCrLf)
            continue;
        if (byte != '\n' && byte != '\r') {
            m_partialLine.push_back(byte);
            continue;
        }
        if (!m_partialLine.empty())
            lines.push_back(std::move(m_partialLine));
        // A moved-from string has no specified content, so it is emptied explicitly.
        m_partialLine.clear();
    }
    return lines;
}

std::optional<std::string> TextLineReader::finish()
{
    m_lastWasCarriageReturn = false;
    if (m_partialLine.empty())
        return std::nullopt;
    std::string line = std::move(m_partialLine);
    m_partialLine.clear();
    return line;
}

} // namespace kiv::brain
