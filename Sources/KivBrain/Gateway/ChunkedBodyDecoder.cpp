#include "KivBrain/Gateway/ChunkedBodyDecoder.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace kiv::brain {

namespace {

// A size line is a handful of hex digits and perhaps an extension; anything
// much longer is no chunked body.
constexpr std::size_t maxLineBytes = 4096;

std::string_view withoutCR(std::string_view line)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// What may follow a chunk's size: nothing, or an extension (";name=value"),
// with optional blanks before its ";". "5 garbage" is no size of 5: a proxy
// that reads the line otherwise would see another body.
bool isExtensionOrEnd(std::string_view rest)
{
    const auto first = rest.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return rest.empty();
    return rest[first] == ';';
}

} // namespace

ChunkedBodyDecoder::ChunkedBodyDecoder(std::size_t maxBodyBytes)
    : m_maxBodyBytes(maxBodyBytes)
{
}

ChunkedBodyDecoder::State ChunkedBodyDecoder::fail(std::string problem)
{
    m_problem = std::move(problem);
    m_state = State::malformed;
    return m_state;
}

ChunkedBodyDecoder::State ChunkedBodyDecoder::feed(std::string_view bytes, std::string& body)
{
    while (m_state == State::reading && !bytes.empty()) {
        if (m_step == Step::data) {
            const auto taken = std::min(m_chunkLeft, bytes.size());
            body.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            m_chunkLeft -= taken;
            if (m_chunkLeft == 0)
                m_step = Step::dataEnd;
            continue;
        }
        // The cap holds for the whole line, however its bytes arrive.
        const auto lineEnd = bytes.find('\n');
        const auto piece = bytes.substr(0, lineEnd);
        if (m_line.size() + piece.size() > maxLineBytes)
            return fail(std::string(lineKind()) + " longer than 4096 bytes");
        m_line.append(piece);
        if (lineEnd == std::string_view::npos)
            return m_state;
        bytes.remove_prefix(lineEnd + 1);
        const std::string line = std::exchange(m_line, {});
        onLine(withoutCR(line));
    }
    return m_state;
}

std::string_view ChunkedBodyDecoder::lineKind() const
{
    switch (m_step) {
    case Step::trailer:
        return "trailer line";
    case Step::dataEnd:
        return "line after chunk data";
    case Step::sizeLine:
    case Step::data:
        break;
    }
    return "chunk size line";
}

ChunkedBodyDecoder::State ChunkedBodyDecoder::onLine(std::string_view line)
{
    switch (m_step) {
    case Step::dataEnd:
        if (!line.empty())
            return fail("chunk data longer than its size line says");
        m_step = Step::sizeLine;
        return m_state;
    case Step::trailer:
        if (line.empty())
            m_state = State::done;
        return m_state;
    case Step::data:
        return m_state;
    case Step::sizeLine:
        break;
    }
    const auto digits = line.substr(0, line.find_first_of(";\t "));
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !isExtensionOrEnd(line.substr(digits.size())))
        return fail("chunk size line is not a hexadecimal size: \"" + std::string(line.substr(0, 40)) + "\"");
    if (size > m_maxBodyBytes - m_bodyBytes) {
        m_state = State::tooLarge;
        return m_state;
    }
    m_bodyBytes += size;
    m_chunkLeft = size;
    m_step = size == 0 ? Step::trailer : Step::data;
    return m_state;
}

} // namespace kiv::brain
