// Requests per second of GET /v1/health on the running program's gateway (a
// whole brain from its composition root, see GatewayLoadServer.cpp) beside a
// two-thread Boost.Beast server answering the very bytes the gateway
// answered, one request per connection, at 1, 50 and 400 connections at
// once; prints the gateway's share of the baseline and the load average.
//
// Both servers run as child processes (GatewayLoadServer, MinimalBeastServer,
// built beside this program) with their logs going to /dev/null; the load
// comes from this process on 127.0.0.1. Run a release build for real figures:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_BENCH=ON
//   ninja -C build/release GatewayBench GatewayLoadServer MinimalBeastServer
//   build/release/bench/gateway/GatewayBench [--benchmark_repetitions=N]

#include <utility>

#include "KivProcess/ChildProcess.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view request = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr std::string_view okStatus = "HTTP/1.1 200";
constexpr auto sliceDuration = std::chrono::milliseconds(400);
constexpr int slicesPerServer = 6;
constexpr auto warmUpDuration = std::chrono::milliseconds(300);
constexpr std::size_t clientThreads = 3;
constexpr std::array<int, 3> connectionCounts { 1, 50, 400 };

struct LoadResult {
    std::size_t answered { 0 };
    std::size_t failed { 0 };
    std::chrono::duration<double> elapsed {};
};

// One slot of the load: connect, send, read to the close, again, until the
// deadline.
class Slot : public std::enable_shared_from_this<Slot> {
public:
    Slot(asio::io_context& io, tcp::endpoint server, Clock::time_point deadline, std::atomic<std::size_t>& answered,
        std::atomic<std::size_t>& failed)
        : m_socket(io)
        , m_server(server)
        , m_deadline(deadline)
        , m_answered(answered)
        , m_failed(failed)
    {
    }

    void next()
    {
        if (Clock::now() >= m_deadline)
            return;
        m_socket = tcp::socket(m_socket.get_executor());
        m_received.clear();
        m_socket.async_connect(m_server, [self = shared_from_this()](const boost::system::error_code& error) {
            if (error)
                return self->fail();
            asio::async_write(self->m_socket, asio::buffer(request), [self](const boost::system::error_code& error, std::size_t) {
                if (error)
                    return self->fail();
                self->read();
            });
        });
    }

private:
    void read()
    {
        m_socket.async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
            if (self->m_received.size() < okStatus.size())
                self->m_received.append(self->m_chunk.data(), std::min(bytes, okStatus.size()));
            if (!error)
                return self->read();
            if (error != asio::error::eof || !self->m_received.starts_with(okStatus))
                return self->fail();
            ++self->m_answered;
            boost::system::error_code ignored;
            self->m_socket.close(ignored);
            self->next();
        });
    }

    void fail()
    {
        ++m_failed;
        boost::system::error_code ignored;
        m_socket.close(ignored);
        next();
    }

    tcp::socket m_socket;
    tcp::endpoint m_server;
    Clock::time_point m_deadline;
    std::atomic<std::size_t>& m_answered;
    std::atomic<std::size_t>& m_failed;
    std::array<char, 4096> m_chunk {};
    std::string m_received;
};

LoadResult drive(std::uint16_t port, int connections, std::chrono::milliseconds duration)
{
    asio::io_context io;
    std::atomic<std::size_t> answered { 0 };
    std::atomic<std::size_t> failed { 0 };
    const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
    const auto start = Clock::now();
    const auto deadline = start + duration;
    for (int i = 0; i < connections; ++i)
        std::make_shared<Slot>(io, server, deadline, answered, failed)->next();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clientThreads; ++i)
        threads.emplace_back([&io] { io.run(); });
    for (auto& thread : threads)
        thread.join();
    return { answered.load(), failed.load(), Clock::now() - start };
}

struct Server {
    std::string name;
    kiv::process::ChildProcess process;
    std::uint16_t port;
};

std::optional<Server> launch(const std::string& name, const std::filesystem::path& program, std::vector<std::string> arguments = {})
{
    kiv::process::SpawnOptions options;
    options.program = program.string();
    options.arguments = std::move(arguments);
    options.error = kiv::process::OutputMode::Null;
    auto child = kiv::process::ChildProcess::spawn(options);
    if (!child) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), child.error().message.c_str());
        return std::nullopt;
    }
    std::string line;
    char c = 0;
    while (::read(child->outputDescriptor(), &c, 1) == 1 && c != '\n')
        line += c;
    if (line.empty()) {
        std::fprintf(stderr, "%s printed no port\n", program.c_str());
        return std::nullopt;
    }
    return Server { name, std::move(*child), static_cast<std::uint16_t>(std::stoul(line)) };
}

// Keeps each run's ratio for the closing table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions, the median of them is what the table shows.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            auto gateway = run.counters.find("gateway req/s");
            auto beast = run.counters.find("beast req/s");
            if (gateway != run.counters.end() && beast != run.counters.end())
                rates[run.run_name.function_name] = { gateway->second.value, beast->second.value };
        }
    }
    std::map<std::string, std::pair<double, double>> rates;
};

// The whole answer, headers included, to one health request.
std::string healthAnswerOf(std::uint16_t port)
{
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
    if (error)
        return {};
    asio::write(socket, asio::buffer(request), error);
    std::string answer;
    asio::read(socket, asio::dynamic_buffer(answer), error);
    return answer;
}

void printLoadAverage(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

std::string caseName(int connections)
{
    return "gateway-vs-beast/connections:" + std::to_string(connections);
}

} // namespace

int main(int argc, char** argv)
{
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    auto gateway = launch("gateway", folder / "GatewayLoadServer");
    if (!gateway)
        return 1;
    const auto answer = healthAnswerOf(gateway->port);
    if (!answer.starts_with(okStatus)) {
        std::fprintf(stderr, "the gateway did not answer its health route: %s\n", answer.c_str());
        return 1;
    }
    auto beast = launch("beast", folder / "MinimalBeastServer", { answer });
    if (!beast)
        return 1;
    std::printf("path: GET /v1/health, one request per connection, on the brain's own gateway (%zu bytes answered)\n", answer.size());
    printLoadAverage("before");

    // The two servers take turns in short slices, so a change in the
    // machine's load falls on both alike.
    for (int connections : connectionCounts) {
        const std::uint16_t gatewayPort = gateway->port;
        const std::uint16_t beastPort = beast->port;
        benchmark::RegisterBenchmark(caseName(connections).c_str(), [=](benchmark::State& state) {
            drive(gatewayPort, connections, warmUpDuration);
            drive(beastPort, connections, warmUpDuration);
            LoadResult ours;
            LoadResult baseline;
            for (auto _ : state) {
                for (int slice = 0; slice < slicesPerServer; ++slice) {
                    for (auto [port, total] : { std::pair { gatewayPort, &ours }, std::pair { beastPort, &baseline } }) {
                        auto result = drive(port, connections, sliceDuration);
                        total->answered += result.answered;
                        total->failed += result.failed;
                        total->elapsed += result.elapsed;
                    }
                }
                state.SetIterationTime((ours.elapsed + baseline.elapsed).count());
            }
            const double oursRate = static_cast<double>(ours.answered) / ours.elapsed.count();
            const double baselineRate = static_cast<double>(baseline.answered) / baseline.elapsed.count();
            state.counters["gateway req/s"] = oursRate;
            state.counters["beast req/s"] = baselineRate;
            state.counters["ratio"] = baselineRate > 0 ? oursRate / baselineRate : 0;
            state.counters["failed"] = static_cast<double>(ours.failed + baseline.failed);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    printLoadAverage("after");
    std::printf("\ngateway requests/s as a share of the two-thread Beast server (goal: 0.8x or more at 1, 50 and 400):\n");
    for (int connections : connectionCounts) {
        auto found = reporter.rates.find(caseName(connections));
        if (found == reporter.rates.end() || found->second.second <= 0)
            continue;
        auto [ours, baseline] = found->second;
        std::printf("  %3d connections: %8.0f / %8.0f = %.2fx\n", connections, ours, baseline, ours / baseline);
    }
    gateway->process.terminate();
    beast->process.terminate();
    return 0;
}
