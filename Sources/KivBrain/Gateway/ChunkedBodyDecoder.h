#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::brain {

// Reads a `Transfer-Encoding: chunked` request body as its bytes arrive:
// each chunk's size line (extensions ignored), its data and its CR LF, up to
// the last chunk and the trailer lines, which are dropped. A line may end in
// a bare LF. Bytes after the body are left alone.
class ChunkedBodyDecoder {
public:
    enum class State {
        reading,
        done,
        malformed,
        // The data would pass the cap given at construction.
        tooLarge,
    };

    explicit ChunkedBodyDecoder(std::size_t maxBodyBytes);

    // Decodes what `bytes` adds, appending chunk data to `body`; answers the
    // state after it. Bytes given once the body is done or failed are ignored.
    State feed(std::string_view bytes, std::string& body);

    State state() const { return m_state; }
    // What was wrong, for the 400 answer, once malformed.
    const std::string& problem() const { return m_problem; }

private:
    enum class Step {
        sizeLine,
        data,
        dataEnd,
        trailer,
    };

    State fail(std::string problem);
    // One whole line (without its line end) of a size or trailer line.
    State onLine(std::string_view line);
    // The line being read, as a refusal names it.
    std::string_view lineKind() const;

    const std::size_t m_maxBodyBytes;
    std::size_t m_bodyBytes { 0 };
    State m_state { State::reading };
    Step m_step { Step::sizeLine };
    std::size_t m_chunkLeft { 0 };
    // A size or trailer line, or a data end, not yet whole.
    std::string m_line;
    std::string m_problem;
};

} // namespace kiv::brain
