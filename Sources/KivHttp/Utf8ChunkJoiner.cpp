#include "KivHttp/Utf8ChunkJoiner.h"

namespace kiv::http {

namespace {

constexpr std::size_t kMaxSequenceLength = 4;
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool isContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// How many bytes the sequence this lead byte opens should have; 0 when it
// opens none.
std::size_t sequenceLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// How many trailing bytes form a sequence still waiting for bytes. Malformed
// text is passed on as is rather than held back forever.
std::size_t incompleteTailLength(std::string_view text)
{
    for (std::size_t back = 1; back < kMaxSequenceLength && back <= text.size(); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (isContinuationByte(byte))
            continue;
        auto wanted = sequenceLength(byte);
        return wanted > back ? back : 0;
    }
    return 0;
}

} // namespace

std::string Utf8ChunkJoiner::feed(std::string_view chunk)
{
    std::string text = std::move(m_pending);
    m_pending.clear();
    text.append(chunk);
    auto held = incompleteTailLength(text);
    m_pending.assign(text, text.size() - held, held);
    text.resize(text.size() - held);
    return text;
}

std::string Utf8ChunkJoiner::finish()
{
    bool hadPending = !m_pending.empty();
    m_pending.clear();
    return hadPending ? std::string(kReplacementCharacter) : std::string();
}

} // namespace kiv::http
