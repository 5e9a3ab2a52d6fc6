#pragma once

#include "KivBase/Channel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kiv::llm {

// Texts made by a producer on a thread of its own, queued without bound so
// the producer never waits for the reader. The producer is not cancelled when
// the reader stops early: dropping the stream waits for it to finish.
class TextStream {
public:
    using Yield = std::function<void(std::string)>;
    using Producer = std::function<void(const Yield& yield)>;

    explicit TextStream(Producer producer);
    // A stream that is already over, with nothing in it.
    static TextStream finished();

    TextStream(TextStream&&) noexcept = default;
    TextStream& operator=(TextStream&&) noexcept = default;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    ~TextStream() = default;

    // Waits for the next text; nothing once the producer has returned and
    // every text has been read.
    std::optional<std::string> next();

private:
    TextStream() = default;

    std::shared_ptr<Channel<std::string>> m_texts;
    std::jthread m_producer;
};

} // namespace kiv::llm
