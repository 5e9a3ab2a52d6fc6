/*
 * A producer thread pushes texts into a channel shared with the reader, and closing that channel
 * marks the end.
 */
#include "KivLLM/TextStream.h"

namespace kiv::llm {

TextStream::TextStream(Producer producer)
    : m_texts(std::make_shared<Channel<std::string>>())
{
    // The thread captures the channel and not `this`, so moving the stream object does not disturb
    // it.
    m_producer = std::jthread([texts = m_texts, producer = std::move(producer)] {
        producer([&texts](std::string text) { texts->push(std::move(text)); });
        texts->close();
    });
}

TextStream TextStream::finished()
{
    TextStream stream;
    stream.m_texts = std::make_shared<Channel<std::string>>();
    stream.m_texts->close();
    return stream;
}

std::optional<std::string> TextStream::next()
{
    return m_texts->pop();
}

} // namespace kiv::llm
