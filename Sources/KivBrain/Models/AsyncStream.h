#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Error.h"
#include "KivHttp/CancellationToken.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kiv::brain {

namespace detail {

template <typename T>
struct StreamState {
    Channel<T> items;
    // Written by the producer before it closes `items`, read by the reader
    // only after `items` reported its end, so the channel orders the two.
    std::optional<Error> failure;
    std::shared_ptr<http::CancellationToken> cancellation { http::CancellationToken::create() };
};

} // namespace detail

// The producer's end of an AsyncStream: hands items to the reader and ends
// the stream. Runs on the stream's own thread.
template <typename T>
class StreamSink {
public:
    explicit StreamSink(std::shared_ptr<detail::StreamState<T>> state)
        : m_state(std::move(state))
    {
    }

    void yield(T item) { m_state->items.push(std::move(item)); }

    // True once the reader has dropped the stream.
    bool isCancelled() const { return m_state->cancellation->isCancelled(); }

    // Fires when the reader drops the stream; hand it to the HTTP request so
    // abandoning the stream stops the transfer.
    const std::shared_ptr<http::CancellationToken>& cancellation() const { return m_state->cancellation; }

    void fail(Error error) { end(std::move(error)); }

    // Only the first end counts. Only the producer's thread ends the stream.
    void end(std::optional<Error> failure = std::nullopt)
    {
        if (m_state->items.isClosed())
            return;
        m_state->failure = std::move(failure);
        m_state->items.close();
    }

private:
    std::shared_ptr<detail::StreamState<T>> m_state;
};

// A sequence of items made by a background thread that starts when the
// stream is made. Items queue without bound, so the producer never waits for
// the reader. The stream ends once, normally or with an error. Dropping the
// stream cancels the producer and waits for its thread.
template <typename T>
class AsyncStream {
public:
    using Producer = std::function<void(StreamSink<T>&)>;

    // Runs `producer` on a thread of its own; the stream ends normally when the
    // producer returns without having ended it.
    explicit AsyncStream(Producer producer)
        : m_state(std::make_shared<detail::StreamState<T>>())
    {
        m_thread = std::jthread([state = m_state, producer = std::move(producer)] {
            StreamSink<T> sink(state);
            // Nothing may leave the thread: a stray exception would end the
            // process; it ends this stream with its text instead.
            try {
                producer(sink);
            } catch (const std::exception& error) {
                sink.fail(Error { std::string("the stream failed: ") + error.what() });
            } catch (...) {
                sink.fail(Error { "the stream failed with an unknown error" });
            }
            sink.end();
        });
    }

    // A stream that is already over, with nothing in it.
    static AsyncStream empty()
    {
        return AsyncStream(Producer([](StreamSink<T>&) { }));
    }

    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancelAndJoin();
            m_state = std::move(other.m_state);
            m_thread = std::move(other.m_thread);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;

    ~AsyncStream() { cancelAndJoin(); }

    // Asks the producer to stop, as dropping the stream would, without
    // waiting; a reader blocked in `next` sees the end as soon as the producer
    // gives up. Callable from any thread while the stream exists.
    void cancel() { m_state->cancellation->cancel(); }

    // Waits for the next item. Nothing at a normal end; the producer's error
    // when it ended with one. Keeps answering the same way after the end.
    Expected<std::optional<T>> next()
    {
        if (auto item = m_state->items.pop())
            return item;
        if (m_state->failure)
            return std::unexpected(*m_state->failure);
        return std::optional<T>();
    }

private:
    void cancelAndJoin()
    {
        if (!m_state)
            return;
        m_state->cancellation->cancel();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::shared_ptr<detail::StreamState<T>> m_state;
    std::jthread m_thread;
};

} // namespace kiv::brain
