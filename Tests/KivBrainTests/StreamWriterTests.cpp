#include "KivBrain/Gateway/StreamWriter.h"

#include "KivBrain/Gateway/StreamWriterSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace kiv::brain;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A writer on the server end of a real loopback connection, run by its own
// network thread, and the client end for the test to read or drop.
struct WriterPair {
    static constexpr std::size_t cap = 256 * 1024;

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work { asio::make_work_guard(io) };
    tcp::socket client { io };
    std::shared_ptr<StreamWriter> writer;
    std::promise<void> closed;
    std::jthread runner;

    explicit WriterPair(bool clientReadsChunks = true, std::chrono::milliseconds sendBound = {})
    {
        tcp::acceptor acceptor(io, { asio::ip::make_address("127.0.0.1"), 0 });
        client.connect(acceptor.local_endpoint());
        tcp::socket server(asio::make_strand(io));
        acceptor.accept(server);
        writer = std::make_shared<StreamWriter>(std::make_unique<StreamWriter::Socket>(std::move(server)), cap, nullptr, clientReadsChunks, sendBound);
        writer->start();
        asio::post(writer->socket().executor, [this] { writer->setCloseHandler([this] { closed.set_value(); }); });
        runner = std::jthread([this] { io.run(); });
    }

    ~WriterPair()
    {
        writer->close();
        writer.reset();
        work.reset();
        io.stop();
    }

    bool waitClosed() { return closed.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

    // Everything the writer sends until the connection closes.
    std::string received()
    {
        std::string bytes;
        boost::system::error_code error;
        char chunk[256];
        while (!error)
            bytes.append(chunk, client.read_some(asio::buffer(chunk), error));
        return bytes;
    }
};

} // namespace

TEST(StreamWriterTests, PiecesArriveWholeAndInOrderThenFinishCloses)
{
    WriterPair pair;
    for (auto piece : { "one ", "two ", "three" })
        EXPECT_TRUE(pair.writer->write(piece));
    pair.writer->finish();
    EXPECT_EQ(pair.received(), "one two three");
    EXPECT_TRUE(pair.waitClosed());
    EXPECT_FALSE(pair.writer->isOpen());
    EXPECT_FALSE(pair.writer->write("late"));
}

TEST(StreamWriterTests, ClientThatStopsReadingIsCutOffAtTheCap)
{
    WriterPair pair;
    const std::string piece(64 * 1024, 'x');
    bool accepted = true;
    // The socket buffers fill first; then the backlog grows to the cap.
    for (int i = 0; i < 100000 && accepted; ++i)
        accepted = pair.writer->write(piece);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(pair.waitClosed());
    EXPECT_EQ(pair.writer->queuedBytes(), 0u);
}

TEST(StreamWriterTests, ClientGoingAwayEndsTheStreamWithoutAWrite)
{
    WriterPair pair;
    pair.client.close();
    EXPECT_TRUE(pair.waitClosed());
    EXPECT_FALSE(pair.writer->write("after"));
}

constexpr std::string_view chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
// The fields the writer puts after every stream's status line.
constexpr std::string_view securityFields = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n";
const std::string writtenHead = "HTTP/1.1 200 OK\r\n" + std::string(securityFields) + "Content-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(StreamWriterTests, AfterAChunkedHeadEachPieceIsOneChunkAndFinishEndsWithTheLastChunk)
{
    WriterPair pair;
    // The head may carry the first event with it.
    EXPECT_TRUE(pair.writer->write(std::string(chunkedHead) + "data: 1\n\n"));
    EXPECT_TRUE(pair.writer->write(""));
    EXPECT_TRUE(pair.writer->write(std::string(20, 'x')));
    pair.writer->finish();
    pair.writer->write("after the end");
    EXPECT_EQ(pair.received(), writtenHead + "9\r\ndata: 1\n\n\r\n14\r\n" + std::string(20, 'x') + "\r\n0\r\n\r\n");
    EXPECT_TRUE(pair.waitClosed());
    EXPECT_EQ(pair.writer->queuedBytes(), 0u);
}

TEST(StreamWriterTests, AStreamCutShortHasNoLastChunk)
{
    WriterPair pair;
    EXPECT_TRUE(pair.writer->write(std::string(chunkedHead)));
    EXPECT_TRUE(pair.writer->write("data: 1\n\n"));
    pair.writer->close();
    EXPECT_FALSE(pair.received().ends_with("0\r\n\r\n"));
}

TEST(StreamWriterTests, AClientThatCannotReadChunksGetsTheBodyAsWrittenUntilTheClose)
{
    WriterPair pair(false);
    EXPECT_TRUE(pair.writer->write(std::string(chunkedHead)));
    EXPECT_TRUE(pair.writer->write("data: 1\n\n"));
    pair.writer->finish();
    EXPECT_EQ(pair.received(), "HTTP/1.1 200 OK\r\n" + std::string(securityFields) + "Content-Type: text/event-stream\r\n\r\ndata: 1\n\n");
}

TEST(StreamWriterTests, OnlyAnHTTP11OrLaterRequestReadsChunkedResponses)
{
    const std::pair<std::string_view, bool> cases[] = {
        { "GET /v1/sync/stream HTTP/1.1\r\nHost: x", true },
        { "POST /v1/chat/stream HTTP/1.1", true },
        { "GET / HTTP/2.0\r\n", true },
        { "GET /v1/sync/stream HTTP/1.0\r\nHost: x", false },
        { "GET /v1/sync/stream\r\nHost: x", false },
        { "", false },
    };
    for (const auto& [headerText, reads] : cases)
        EXPECT_EQ(readsChunkedResponses(headerText), reads) << headerText;
}

// However empty the gateway, a client that takes nothing does not hold its
// socket past the bound; one that reads keeps its stream.
TEST(StreamWriterTests, ASendTheClientTakesNothingOfForTheBoundEndsTheStream)
{
    WriterPair pair(true, std::chrono::milliseconds(300));
    const std::string piece(64 * 1024, 'x');
    // Kept full until the kernel's buffers are: then a send waits.
    for (int i = 0; i < 5000 && pair.writer->isOpen(); ++i) {
        if (pair.writer->queuedBytes() == 0)
            pair.writer->write(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(pair.waitClosed()) << "the unread stream ended at its bound";

    WriterPair reading(true, std::chrono::milliseconds(300));
    auto received = std::async(std::launch::async, [&reading] { return reading.received(); });
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(reading.writer->write(piece)) << "piece " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    reading.writer->finish();
    EXPECT_EQ(received.get().size(), 8 * piece.size());
}

// The kernel takes small pieces into its send buffer as they are written, so
// the writer's own queue stays empty: what the caller took is read from the
// socket, and a caller that takes nothing is cut at the bound while one that
// takes a little at a time is not.
TEST(StreamWriterTests, ACallerThatTakesNothingIsCutAtTheBoundThoughTheKernelSwallowedEveryPiece)
{
    const std::string piece(1024, 'x');
    WriterPair unread(true, std::chrono::milliseconds(2000));
    std::size_t mostQueued = 0;
    const auto start = std::chrono::steady_clock::now();
    while (unread.writer->isOpen() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        unread.writer->write(piece);
        mostQueued = std::max(mostQueued, unread.writer->queuedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(unread.waitClosed()) << "the unread stream ended at its bound";
    EXPECT_LT(mostQueued, WriterPair::cap) << "not at the queue's cap";

    WriterPair slow(true, std::chrono::milliseconds(3000));
    std::atomic<bool> reading { true };
    std::size_t taken = 0;
    std::jthread reader([&] {
        char chunk[8192];
        boost::system::error_code error;
        while (reading && !error) {
            taken += slow.client.read_some(asio::buffer(chunk), error);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (int i = 0; i < 600 && slow.writer->isOpen(); ++i) {
        if (slow.writer->queuedBytes() < WriterPair::cap / 2)
            slow.writer->write(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(slow.writer->isOpen()) << "a caller taking less than it is sent, but steadily, is never cut";
    reading = false;
    slow.writer->close();
    reader.join();
    EXPECT_GT(taken, 0u);
}
