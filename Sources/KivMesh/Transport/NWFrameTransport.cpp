#include "KivMesh/Transport/NWFrameTransport.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <future>

namespace kiv::mesh {

namespace asio = boost::asio;
using boost::system::error_code;
using asio::ip::tcp;

namespace {

constexpr std::size_t kHeaderBytes = 4;

// A loop that stops before answering leaves the promise unkept; the wait
// then ends as a lost connection rather than forever.
template <typename T>
std::optional<T> waitFor(std::future<T>& future)
{
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

std::string remoteAddressOf(const tcp::socket& socket)
{
    error_code error;
    auto endpoint = socket.remote_endpoint(error);
    return error ? std::string() : endpoint.address().to_string();
}

std::uint32_t readLength(std::string_view header)
{
    std::uint32_t length = 0;
    for (char byte : header)
        length = (length << 8) | static_cast<unsigned char>(byte);
    return length;
}

} // namespace

MeshExpected<std::unique_ptr<NWFrameTransport>> NWFrameTransport::connect(
    std::shared_ptr<MeshIO> io, const std::string& host, std::uint16_t port, std::chrono::milliseconds deadline)
{
    using Result = MeshExpected<std::unique_ptr<NWFrameTransport>>;
    // The attempt holds the loop first, so its socket, timer and resolver go
    // before the loop does, even when the last handler lets go of both on
    // the loop's own thread.
    struct Attempt {
        explicit Attempt(std::shared_ptr<MeshIO> loop)
            : io(std::move(loop))
            , socket(io->context())
            , timer(io->context())
            , resolver(io->context())
        {
        }
        std::shared_ptr<MeshIO> io;
        tcp::socket socket;
        asio::steady_timer timer;
        tcp::resolver resolver;
        std::promise<Result> promise;
        bool finished { false };
    };
    auto attempt = std::make_shared<Attempt>(io);
    auto future = attempt->promise.get_future();
    // Every handler runs on the loop's one thread, so `finished` needs no lock.
    asio::post(io->context(), [attempt, host, port, deadline] {
        attempt->timer.expires_after(deadline);
        attempt->timer.async_wait([attempt](error_code error) {
            if (error || attempt->finished)
                return;
            attempt->finished = true;
            error_code ignored;
            attempt->resolver.cancel();
            attempt->socket.close(ignored);
            attempt->promise.set_value(meshFail(MeshTransportError::connectionLost));
        });
        attempt->resolver.async_resolve(host, std::to_string(port), [attempt](error_code error, tcp::resolver::results_type endpoints) {
            if (attempt->finished)
                return;
            if (error) {
                attempt->finished = true;
                attempt->timer.cancel();
                attempt->promise.set_value(meshFail(MeshTransportError::connectionLost));
                return;
            }
            asio::async_connect(attempt->socket, endpoints, [attempt](error_code connectError, const tcp::endpoint&) {
                if (attempt->finished)
                    return;
                attempt->finished = true;
                attempt->timer.cancel();
                if (connectError) {
                    attempt->promise.set_value(meshFail(MeshTransportError::connectionLost));
                    return;
                }
                attempt->promise.set_value(std::make_unique<NWFrameTransport>(attempt->io, std::move(attempt->socket)));
            });
        });
    });
    auto result = waitFor(future);
    // The handlers the outcome cancelled are queued by now; once they have
    // run, this thread holds the last share of the attempt, so the loop is
    // never let go of on its own thread, where its end would free the loop
    // that is still running it.
    std::promise<void> drained;
    asio::post(io->context(), [&drained] { drained.set_value(); });
    drained.get_future().wait();
    attempt.reset();
    if (!result)
        return meshFail(MeshTransportError::connectionLost);
    return std::move(*result);
}

NWFrameTransport::NWFrameTransport(std::shared_ptr<MeshIO> io, tcp::socket socket)
    : m_io(std::move(io))
    , m_strand(asio::make_strand(m_io->context()))
    , m_socket(std::move(socket))
    , m_remoteAddress(remoteAddressOf(m_socket))
{
    // Each frame goes as it is written: held back for the answer to the one
    // before (Nagle's rule, with the other end delaying its answer), a
    // node's first message after the handshake came some 40 ms late.
    error_code ignored;
    m_socket.set_option(tcp::no_delay(true), ignored);
}

NWFrameTransport::~NWFrameTransport() { close(); }

MeshExpected<void> NWFrameTransport::sendFrame(std::string_view frame)
{
    if (m_closed)
        return meshFail(MeshTransportError::closed);
    if (frame.size() > maxFrameSize)
        return meshFail(MeshTransportError::payloadTooLarge);
    auto buffer = std::make_shared<std::string>();
    buffer->reserve(kHeaderBytes + frame.size());
    const auto length = static_cast<std::uint32_t>(frame.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        buffer->push_back(static_cast<char>((length >> shift) & 0xff));
    buffer->append(frame);
    auto done = std::make_shared<std::promise<error_code>>();
    auto future = done->get_future();
    asio::post(m_strand, [this, buffer, done] {
        asio::async_write(m_socket, asio::buffer(*buffer), asio::bind_executor(m_strand, [buffer, done](error_code error, std::size_t) {
            done->set_value(error);
        }));
    });
    auto error = waitFor(future);
    if (!error || *error)
        return meshFail(MeshTransportError::connectionLost);
    return {};
}

void NWFrameTransport::readOnStrand(std::size_t count, FrameHandler done)
{
    auto reading = std::make_shared<Reading>();
    reading->wanted = count;
    reading->done = std::move(done);
    readNextStep(std::move(reading));
}

void NWFrameTransport::readNextStep(std::shared_ptr<Reading> reading)
{
    const auto have = reading->bytes.size();
    const auto step = std::min(reading->wanted - have, readStep);
    reading->bytes.resize(have + step);
    asio::async_read(m_socket, asio::buffer(reading->bytes.data() + have, step),
        asio::bind_executor(m_strand, [this, reading](error_code error, std::size_t transferred) mutable {
            m_received += transferred;
            if (error) {
                reading->done(meshFail(MeshTransportError::connectionLost));
                return;
            }
            if (reading->bytes.size() < reading->wanted) {
                readNextStep(std::move(reading));
                return;
            }
            reading->done(std::move(reading->bytes));
        }));
}

MeshExpected<std::string> NWFrameTransport::receiveExactly(std::size_t count)
{
    auto done = std::make_shared<std::promise<MeshExpected<std::string>>>();
    auto future = done->get_future();
    asio::post(m_strand, [this, count, done] { readOnStrand(count, [done](MeshExpected<std::string> bytes) { done->set_value(std::move(bytes)); }); });
    auto bytes = waitFor(future);
    if (!bytes)
        return meshFail(MeshTransportError::connectionLost);
    return std::move(*bytes);
}

MeshExpected<std::size_t> NWFrameTransport::frameLength(std::string_view header, std::size_t limit)
{
    const auto length = readLength(header);
    if (length == 0 || length > maxFrameSize)
        return meshFail(MeshTransportError::malformedFrame);
    if (length > limit)
        return meshFail(MeshTransportError::payloadTooLarge);
    return length;
}

MeshExpected<std::string> NWFrameTransport::receiveFrame() { return receiveFrameWithin(maxFrameSize); }

MeshExpected<std::string> NWFrameTransport::receiveFrameWithin(std::size_t limit)
{
    if (m_closed)
        return meshFail(MeshTransportError::closed);
    auto header = KIV_TRY(receiveExactly(kHeaderBytes));
    // The stream is out of step after a refusal; the caller closes it.
    const auto length = KIV_TRY(frameLength(header, limit));
    return receiveExactly(length);
}

void NWFrameTransport::receiveFrameAsync(FrameHandler done)
{
    if (m_closed) {
        asio::post(m_strand, [done = std::move(done)] { done(meshFail(MeshTransportError::closed)); });
        return;
    }
    asio::post(m_strand, [this, done = std::move(done)]() mutable {
        readOnStrand(kHeaderBytes, [this, done = std::move(done)](MeshExpected<std::string> header) mutable {
            if (!header) {
                done(std::unexpected(std::move(header).error()));
                return;
            }
            auto length = frameLength(*header, maxFrameSize);
            if (!length) {
                done(std::unexpected(std::move(length).error()));
                return;
            }
            readOnStrand(*length, std::move(done));
        });
    });
}

void NWFrameTransport::closeOnLoop()
{
    error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

void NWFrameTransport::onStrand(const std::function<void()>& step)
{
    if (m_io->runsOnThisThread()) {
        step();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(m_strand, [step, done] {
        step();
        done->set_value();
    });
    try {
        future.get();
    } catch (const std::future_error&) {
        // The loop ended first, and with it the socket's operations.
    }
}

void NWFrameTransport::close()
{
    if (m_closed.exchange(true))
        return;
    onStrand([this] { closeOnLoop(); });
}

void NWFrameTransport::closeSending()
{
    if (m_closed)
        return;
    onStrand([this] {
        error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    });
}

// Each read takes only the bytes it asked for, so what the other end sent
// after the frame read last is still the kernel's.
bool NWFrameTransport::hasWaitingInput() const
{
    boost::system::error_code error;
    const auto waiting = m_socket.available(error);
    return !error && waiting > 0;
}

} // namespace kiv::mesh
