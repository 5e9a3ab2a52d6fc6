#pragma once

#include "KivBase/Error.h"
#include "KivHttp/CancellationToken.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kiv::brain {

namespace detail {

template <typename T>
struct StreamState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    bool ended { false };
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

    void yield(T item)
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->items.push_back(std::move(item));
        }
        m_state->ready.notify_all();
    }

    // True once the reader has dropped the stream.
    bool isCancelled() const { return m_state->cancellation->isCancelled(); }

    // Fires when the reader drops the stream; hand it to the HTTP request so
    // abandoning the stream stops the transfer.
    const std::shared_ptr<http::CancellationToken>& cancellation() const { return m_state->cancellation; }

    void fail(Error error) { end(std::move(error)); }

    void end(std::optional<Error> failure = std::nullopt)
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->ended)
                return;
            m_state->ended = true;
            m_state->failure = std::move(failure);
        }
        m_state->ready.notify_all();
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
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->items.empty() || m_state->ended; });
        if (!m_state->items.empty()) {
            T item = std::move(m_state->items.front());
            m_state->items.pop_front();
            return std::optional<T>(std::move(item));
        }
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
