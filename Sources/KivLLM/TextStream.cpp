#include "KivLLM/TextStream.h"

namespace kiv::llm {

TextStream::TextStream(Producer producer)
    : m_state(std::make_shared<State>())
{
    m_producer = std::jthread([state = m_state, producer = std::move(producer)] {
        producer([&state](std::string text) {
            {
                std::lock_guard lock(state->mutex);
                state->items.push_back(std::move(text));
            }
            state->ready.notify_all();
        });
        {
            std::lock_guard lock(state->mutex);
            state->ended = true;
        }
        state->ready.notify_all();
    });
}

TextStream TextStream::finished()
{
    TextStream stream;
    stream.m_state = std::make_shared<State>();
    stream.m_state->ended = true;
    return stream;
}

std::optional<std::string> TextStream::next()
{
    std::unique_lock lock(m_state->mutex);
    m_state->ready.wait(lock, [&] { return !m_state->items.empty() || m_state->ended; });
    if (m_state->items.empty())
        return std::nullopt;
    std::string item = std::move(m_state->items.front());
    m_state->items.pop_front();
    return item;
}

} // namespace kiv::llm
