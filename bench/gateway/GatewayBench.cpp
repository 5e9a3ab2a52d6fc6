// Requests per second of GET /v1/health on the program a user starts (Kiv,
// headless, with a data folder of its own and its log going to a file as a
// terminal's redirect takes it), on the brain's gateway alone (a whole brain
// from its composition root inside a small host, see GatewayLoadServer.cpp),
// and on a two-thread Boost.Beast server answering the very bytes Kiv
// answered; one request per connection, at 1, 50 and 400 connections at
// once. Prints each one's share of the Beast server and the load average.
//
// The servers run as child processes; the load comes from this process on
// 127.0.0.1. Run a release build for real figures, in a folder of its own
// (./kiv.sh keeps build/release without the benchmarks):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_WERROR=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=ON
//   cmake --build build/bench --target GatewayBench GatewayLoadServer MinimalBeastServer Kiv
//   build/bench/bench/gateway/GatewayBench [--kiv PATH] [--benchmark_repetitions=N]
// --kiv times another build of the program (a copy kept from before a change,
// say) against the same baseline.

#include <utility>

#include "KivBase/FileDescriptor.h"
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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
// A brain that is not listening by then has failed to start.
constexpr std::chrono::seconds kivStartDeadline { 60 };

struct LoadResult {
    std::size_t answered { 0 };
    std::size_t failed { 0 };
    std::chrono::duration<double> elapsed {};
    // The server's own processor time meanwhile, user and system: on a
    // loaded machine the rate shows the share of the processors a server
    // got, this what each request cost it.
    double serverSeconds { 0 };
};

// User and system time a process has used so far, from /proc/<pid>/stat.
double processorSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is the 3rd
    // field, utime and stime the 14th and 15th.
    const auto end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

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

std::optional<kiv::process::ChildProcess> spawn(kiv::process::SpawnOptions options)
{
    auto child = kiv::process::ChildProcess::spawn(options);
    if (!child) {
        std::fprintf(stderr, "cannot start %s: %s\n", options.program.c_str(), child.error().message.c_str());
        return std::nullopt;
    }
    return std::move(*child);
}

// A helper server prints its port on its first line.
std::optional<Server> launch(const std::string& name, const std::filesystem::path& program, std::vector<std::string> arguments = {})
{
    kiv::process::SpawnOptions options;
    options.program = program.string();
    options.arguments = std::move(arguments);
    options.error = kiv::process::OutputMode::Null;
    auto child = spawn(std::move(options));
    if (!child)
        return std::nullopt;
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

// The port in Kiv's "gateway listening on HOST:PORT" line, once its log has
// it; nothing when the program ends or stays silent.
std::optional<std::uint16_t> listeningPort(const std::filesystem::path& log, kiv::process::ChildProcess& program)
{
    constexpr std::string_view mark = "gateway listening on ";
    const auto deadline = Clock::now() + kivStartDeadline;
    while (Clock::now() < deadline && !program.tryWait()) {
        std::ifstream file(log);
        std::string line;
        while (std::getline(file, line)) {
            const auto at = line.find(mark);
            if (at == std::string::npos)
                continue;
            // The host may be an IPv6 address: the port follows its last colon.
            const auto address = line.substr(at + mark.size(), line.find(' ', at + mark.size()) - at - mark.size());
            const auto colon = address.rfind(':');
            if (colon != std::string::npos)
                return static_cast<std::uint16_t>(std::strtoul(address.c_str() + colon + 1, nullptr, 10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// Kiv as a user starts it without a window (KIV_HEADLESS=1), in a home of its
// own so no user's data is touched, on a free port, its standard output and
// error appended to a file.
struct KivServer {
    Server server;
    std::filesystem::path log;
};

std::optional<KivServer> launchKiv(const std::filesystem::path& program, const std::filesystem::path& home)
{
    const auto log = home / "kiv.log";
    kiv::base::FileDescriptor logFile(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!logFile.valid()) {
        std::fprintf(stderr, "cannot open %s\n", log.c_str());
        return std::nullopt;
    }
    kiv::process::SpawnOptions options;
    options.program = program.string();
    options.environmentMode = kiv::process::EnvironmentMode::Extend;
    options.environment = {
        { "KIV_HEADLESS", "1" },
        { "KIV_PORT", "0" },
        { "HOME", home.string() },
        { "XDG_DATA_HOME", (home / "data").string() },
        { "XDG_CONFIG_HOME", (home / "config").string() },
        { "XDG_STATE_HOME", (home / "state").string() },
        { "XDG_CACHE_HOME", (home / "cache").string() },
        { "KIV_DATA_DIR", (home / "data" / "ai.qavo.Kiv").string() },
        { "DBUS_SESSION_BUS_ADDRESS", "disabled:" },
    };
    options.output = kiv::process::OutputMode::Descriptor;
    options.error = kiv::process::OutputMode::Descriptor;
    options.outputDescriptor = logFile.get();
    auto child = spawn(std::move(options));
    if (!child)
        return std::nullopt;
    logFile.reset();
    auto port = listeningPort(log, *child);
    if (!port) {
        std::fprintf(stderr, "%s did not say where it listens within %lld s; its log is %s\n", program.c_str(),
            static_cast<long long>(kivStartDeadline.count()), log.c_str());
        return std::nullopt;
    }
    return KivServer { Server { "kiv", std::move(*child), *port }, log };
}

// Keeps each run's rates for the closing table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions, the median of them is what the table shows.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            auto& kept = rates[run.run_name.function_name];
            for (const auto& [name, counter] : run.counters)
                kept[name] = counter.value;
        }
    }
    std::map<std::string, std::map<std::string, double>> rates;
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

std::string loadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

std::string caseName(int connections)
{
    return "kiv-vs-beast/connections:" + std::to_string(connections);
}

std::string rateName(const std::string& server)
{
    return server + " req/s";
}

std::string costName(const std::string& server)
{
    return server + " cpu-us/req";
}

struct Options {
    std::filesystem::path kiv { KIV_PROGRAM };
    std::vector<char*> benchmarkArguments;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    options.benchmarkArguments.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--kiv" && i + 1 < argc)
            options.kiv = argv[++i];
        else
            options.benchmarkArguments.push_back(argv[i]);
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    auto options = parseOptions(argc, argv);
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    char homeTemplate[] = "/tmp/kiv-gateway-bench-XXXXXX";
    if (!::mkdtemp(homeTemplate)) {
        std::fprintf(stderr, "cannot make a home for Kiv under /tmp\n");
        return 1;
    }
    const std::filesystem::path home = homeTemplate;
    auto kiv = launchKiv(options.kiv, home);
    if (!kiv)
        return 1;
    const auto answer = healthAnswerOf(kiv->server.port);
    if (!answer.starts_with(okStatus)) {
        std::fprintf(stderr, "Kiv did not answer its health route: %s\n", answer.c_str());
        return 1;
    }
    auto gateway = launch("gateway", folder / "GatewayLoadServer");
    if (!gateway)
        return 1;
    auto beast = launch("beast", folder / "MinimalBeastServer", { answer });
    if (!beast)
        return 1;
    std::printf("path: GET /v1/health, one request per connection (%zu bytes answered)\n", answer.size());
    std::printf("  kiv:     %s, headless, its log in %s\n", options.kiv.c_str(), kiv->log.c_str());
    std::printf("  gateway: the brain's gateway inside GatewayLoadServer, its log to /dev/null\n");
    std::printf("  beast:   a two-thread Boost.Beast server sending Kiv's health answer\n");
    const auto loadBefore = loadAverage();
    std::printf("load average before: %s\n", loadBefore.c_str());

    // The servers take turns in short slices, so a change in the machine's
    // load falls on all alike.
    struct Served {
        std::string name;
        std::uint16_t port;
        pid_t pid;
    };
    const std::vector<Served> servers {
        { kiv->server.name, kiv->server.port, kiv->server.process.pid() },
        { gateway->name, gateway->port, gateway->process.pid() },
        { beast->name, beast->port, beast->process.pid() },
    };
    for (int connections : connectionCounts) {
        benchmark::RegisterBenchmark(caseName(connections).c_str(), [=](benchmark::State& state) {
            for (const auto& server : servers)
                drive(server.port, connections, warmUpDuration);
            std::vector<LoadResult> totals(servers.size());
            for (auto _ : state) {
                double elapsed = 0;
                for (int slice = 0; slice < slicesPerServer; ++slice) {
                    for (std::size_t i = 0; i < servers.size(); ++i) {
                        const double before = processorSeconds(servers[i].pid);
                        auto result = drive(servers[i].port, connections, sliceDuration);
                        totals[i].serverSeconds += processorSeconds(servers[i].pid) - before;
                        totals[i].answered += result.answered;
                        totals[i].failed += result.failed;
                        totals[i].elapsed += result.elapsed;
                        elapsed += result.elapsed.count();
                    }
                }
                state.SetIterationTime(elapsed);
            }
            double failed = 0;
            for (std::size_t i = 0; i < servers.size(); ++i) {
                state.counters[rateName(servers[i].name)] = static_cast<double>(totals[i].answered) / totals[i].elapsed.count();
                if (totals[i].answered > 0)
                    state.counters[costName(servers[i].name)] = totals[i].serverSeconds * 1e6 / static_cast<double>(totals[i].answered);
                failed += static_cast<double>(totals[i].failed);
            }
            state.counters["failed"] = failed;
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    }

    int benchmarkArgc = static_cast<int>(options.benchmarkArguments.size());
    benchmark::Initialize(&benchmarkArgc, options.benchmarkArguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto loadAfter = loadAverage();
    std::printf("load average after: %s\n", loadAfter.c_str());
    std::printf("\nrequests/s as a share of the two-thread Beast server (goal for kiv: 1.0x or more at 1, 50 and 400):\n");
    std::printf("  connections        kiv    gateway      beast   kiv/beast  gateway/beast   processor time per request: kiv, gateway, beast (us)\n");
    for (int connections : connectionCounts) {
        auto found = reporter.rates.find(caseName(connections));
        if (found == reporter.rates.end())
            continue;
        auto& rates = found->second;
        const double baseline = rates[rateName("beast")];
        if (baseline <= 0)
            continue;
        const double ours = rates[rateName("kiv")];
        const double bare = rates[rateName("gateway")];
        std::printf("  %11d %10.0f %10.0f %10.0f   %8.2fx  %12.2fx   %6.1f %6.1f %6.1f\n", connections, ours, bare, baseline, ours / baseline,
            bare / baseline, rates[costName("kiv")], rates[costName("gateway")], rates[costName("beast")]);
    }
    beast->process.terminate();
    gateway->process.terminate();
    kiv->server.process.terminate();
    std::error_code sizeError;
    std::printf("\nKiv's log: %ju bytes; load average %s before, %s after\n",
        static_cast<std::uintmax_t>(std::filesystem::file_size(kiv->log, sizeError)), loadBefore.c_str(), loadAfter.c_str());
    std::filesystem::remove_all(home);
    return 0;
}
