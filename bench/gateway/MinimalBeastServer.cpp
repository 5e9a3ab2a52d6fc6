// The baseline for the gateway's load test: the smallest Boost.Beast server
// that answers the same bytes (the health answer, else the bare 404) and
// closes each connection, on two threads, on 127.0.0.1 and a free port.
//   MinimalBeastServer [health-answer]
// The optional argument is the whole health answer, status line and headers
// included, as the gateway sent it; without it a fixed one is used.

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

const std::string healthBody
    = R"({"availableLocalModels":[],"brain":"kiv","features":["sync","chatStream","recalling","relational","projects","selfbook","ccPeer","modulePublish","tts"],"status":"online","version":"0.1.0","walkie_talkie_visible":false})";
std::string healthAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(healthBody.size())
    + "\r\nConnection: close\r\n\r\n" + healthBody;
const std::string notFoundAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket socket)
        : socket(std::move(socket))
    {
    }
    void start()
    {
        http::async_read(socket, buffer, request, [self = shared_from_this()](boost::beast::error_code error, std::size_t) {
            if (error)
                return;
            auto target = std::string(self->request.target());
            self->answer = target.rfind("/v1/health", 0) == 0 ? &healthAnswer : &notFoundAnswer;
            asio::async_write(self->socket, asio::buffer(*self->answer), [self](boost::beast::error_code, std::size_t) {
                boost::beast::error_code ignored;
                self->socket.shutdown(tcp::socket::shutdown_both, ignored);
            });
        });
    }
    tcp::socket socket;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    const std::string* answer { nullptr };
};

void acceptLoop(tcp::acceptor& acceptor)
{
    acceptor.async_accept([&acceptor](boost::beast::error_code error, tcp::socket socket) {
        if (error)
            return;
        std::make_shared<Session>(std::move(socket))->start();
        acceptLoop(acceptor);
    });
}

} // namespace

constexpr int serverThreads = 2;

int main(int argc, char** argv)
{
    if (argc > 1)
        healthAnswer = argv[1];
    asio::io_context io(serverThreads);
    tcp::acceptor acceptor(io, { asio::ip::make_address("127.0.0.1"), 0 });
    std::printf("%u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    std::fflush(stdout);
    asio::signal_set stopSignals(io, SIGINT, SIGTERM);
    stopSignals.async_wait([&](boost::beast::error_code, int) { io.stop(); });
    acceptLoop(acceptor);
    std::thread second([&io] { io.run(); });
    io.run();
    second.join();
    return 0;
}
