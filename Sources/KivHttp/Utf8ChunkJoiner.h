#pragma once

#include <string>
#include <string_view>

namespace kiv::http {

// For a text body streamed in chunks cut anywhere: hands each chunk on
// without an incomplete UTF-8 sequence at its end, which it keeps and puts in
// front of the next chunk, so every piece handed out is whole characters.
class Utf8ChunkJoiner {
public:
    std::string feed(std::string_view chunk);
    // At the end of the stream: a sequence the stream never completed comes
    // out as one U+FFFD replacement character; otherwise nothing.
    std::string finish();

private:
    std::string m_pending;
};

} // namespace kiv::http
