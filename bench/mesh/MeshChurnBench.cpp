// Connect-and-close churn against the mesh port of a whole brain: four
// churners (two addresses, one closing at once and one sending 64 random
// bytes first, each) for the seconds given (60 by default), while a node the
// owner trusts completes the real handshake every two seconds. Resident
// memory and threads are those of this process, the brain and the churners
// together, read from /proc/self/status once a second. Fails when a trusted
// handshake failed, the node stopped, or resident memory grew by more than
// 30 MB.

#include "KivBenchSupport/BenchBrain.h"

#include "KivBase/Hash.h"
#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivBrain/BrainContext.h"
#include "KivMesh/MeshIdentity.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivUserDefaults/UserDefaults.h"

#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

// What the churn may add to the process's resident memory, start to end.
constexpr long residentGrowthBoundKiB = 30 * 1024;

// Both fields stay 0 when their line isn't found or the status file can't be opened.
struct ProcessFigures {
    long residentKiB { 0 };
    int threads { 0 };
};

// Each number is parsed from just past its label: 6 characters for "VmRSS:", 8 for "Threads:". The
// conversion skips the blanks and stops at the unit, so "VmRSS:   51200 kB" gives 51200.
ProcessFigures readFigures()
{
    ProcessFigures figures;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            figures.residentKiB = std::atol(line.c_str() + 6);
        else if (line.starts_with("Threads:"))
            figures.threads = std::atoi(line.c_str() + 8);
    }
    return figures;
}

// The trusted node's keys, in memory.
class MemoryKeys {
public:
    // The three functions read, store and erase a value by account, and the storing one takes the
    // value before the account. They hold a pointer to this object, so it must outlive whatever
    // keeps them. The lock lets them be called from different threads.
    kiv::mesh::MeshIdentity::KeyAccess access()
    {
        return { [this](std::string_view account) -> std::optional<std::string> {
                    std::lock_guard lock(m_mutex);
                    auto found = m_values.find(std::string(account));
                    return found == m_values.end() ? std::nullopt : std::optional(found->second);
                },
            [this](std::string_view value, std::string_view account) {
                std::lock_guard lock(m_mutex);
                m_values.insert_or_assign(std::string(account), std::string(value));
                return true;
            },
            [this](std::string_view account) {
                std::lock_guard lock(m_mutex);
                // False when the account had no value.
                return m_values.erase(std::string(account)) > 0;
            } };
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
};

// Opens one connection after another until stop is set, counting in made only those that
// connected. The calls block, so the context is never run, and the flag is looked at only between
// connections.
void churn(const std::string& source, bool noisy, std::uint16_t port, const std::atomic<bool>& stop, std::atomic<long>& made)
{
    asio::io_context context;
    const auto target = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port);
    // Port 0 lets the system pick a fresh source port for each connection, while the fixed address
    // decides which peer the node sees.
    const auto from = asio::ip::tcp::endpoint(asio::ip::make_address(source), 0);
    while (!stop) {
        asio::ip::tcp::socket socket(context);
        boost::system::error_code error;
        socket.open(asio::ip::tcp::v4(), error);
        socket.bind(from, error);
        socket.connect(target, error);
        if (error)
            continue;
        ++made;
        // The socket closes as it leaves scope at the end of the pass, so a quiet churner hangs up
        // straight after connecting. A write error is dropped, since the node may already have
        // closed its end.
        if (noisy) {
            const auto noise = kiv::base::secureRandomBytes(64);
            asio::write(socket, asio::buffer(noise.data(), noise.size()), error);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Text that isn't a number reads as 0 and is raised to 1, so the loop below runs at least
    // once.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    kiv::bench::BenchBrain running({ .seed = [](const std::string&) {
        kiv::defaults::UserDefaults settings(std::string(std::getenv("XDG_CONFIG_HOME")) + "/ai.qavo.Kiv/ai.qavo.Kiv.json");
        (void)settings.setBool(kiv::brain::MeshAssembly::runtimeEnabledKey, true);
        (void)settings.setInteger("kiv.mesh.port", 0);
    } });
    auto& node = *running.brain().context().mesh->runtime;
    // The port is read back from the running node because the seeded setting is 0. A node without
    // a listening port also yields 0, which ends the run here.
    const auto port = node.overview().listenPort.value_or(0);
    if (port == 0) {
        std::fprintf(stderr, "the mesh did not start: %s\n", node.status().description().c_str());
        return 1;
    }

    // Declared before the identity that uses it, so it is destroyed after it.
    MemoryKeys keys;
    kiv::mesh::MeshIdentity trusted(keys.access(), {}, {});
    trusted.initialize();
    // Must come before the first dial, or the node would meet this identity as a stranger.
    node.trust(trusted.nodeID(), "Bench laptop");
    auto io = kiv::mesh::MeshIO::start();

    // Taken once the brain and the trusted identity are up but before any churner exists, so their
    // setup doesn't count as growth.
    const auto start = readFigures();
    auto highest = start;
    std::atomic<bool> stop { false };
    std::atomic<long> made { 0 };
    // Declared after stop and made, which the threads use by reference, so on leaving scope the
    // threads are joined before those two go. The source text and the noisy flag are copied into
    // each thread because the loop variables change.
    std::vector<std::jthread> churners;
    for (const auto* source : { "127.0.0.2", "127.0.0.3" })
        for (const bool noisy : { false, true })
            churners.emplace_back([&, source = std::string(source), noisy] { churn(source, noisy, port, stop, made); });

    int handshakes = 0;
    int failed = 0;
    Clock::duration slowest {};
    const auto began = Clock::now();
    // Already due at the start, so the first pass dials after its one-second sleep and even the
    // shortest run tries one handshake.
    auto nextHandshake = began;
    while (Clock::now() - began < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_for(1s);
        const auto now = readFigures();
        highest.residentKiB = std::max(highest.residentKiB, now.residentKiB);
        highest.threads = std::max(highest.threads, now.threads);
        if (Clock::now() < nextHandshake)
            continue;
        // Counted from before the dial, so with one-second sleeps about every second pass dials:
        // some 30 handshakes in 60 seconds.
        nextHandshake = Clock::now() + 2s;
        const auto dialled = Clock::now();
        auto channel = kiv::mesh::MeshAuthenticatedChannel::connect(io, "127.0.0.1", port, trusted, "Bench laptop", {});
        // Failed attempts count towards the slowest time too.
        slowest = std::max(slowest, Clock::now() - dialled);
        // The channel lives only until the end of this pass, so trusted channels don't pile up in
        // the memory figures.
        channel ? ++handshakes : ++failed;
    }
    // Has to be set before the clear, which joins each thread: churners watch this flag and not
    // the jthread's own stop token, so the join would otherwise never return.
    stop = true;
    churners.clear();
    // Read after the join, so the churners' own threads and sockets are gone from the final
    // figures.
    const auto end = readFigures();
    const auto elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    std::printf("connections: %ld in %.0f s (%.0f a second)\n", made.load(), elapsed, made.load() / elapsed);
    std::printf("resident memory: start %.1f MB, highest %.1f MB, end %.1f MB\n", start.residentKiB / 1024.0, highest.residentKiB / 1024.0,
        end.residentKiB / 1024.0);
    std::printf("threads: start %d, highest %d, end %d\n", start.threads, highest.threads, end.threads);
    std::printf("trusted handshakes: %d completed, %d failed, slowest %.0f ms\n", handshakes, failed,
        std::chrono::duration<double, std::milli>(slowest).count());
    std::printf("node: %s\n", node.status().description().c_str());
    // Compares the end with the start, not with the peak, so memory that was given back doesn't
    // count, and shrinking gives a negative number that passes. From 51200 KiB, an end of 81920 is
    // exactly the bound of 30720 and still within it.
    const long grownKiB = end.residentKiB - start.residentKiB;
    const bool withinBound = grownKiB <= residentGrowthBoundKiB;
    std::printf("resident growth: %.1f MB (bound %.0f MB): %s\n", grownKiB / 1024.0, residentGrowthBoundKiB / 1024.0,
        withinBound ? "within" : "OVER");
    // The node's state is asked for again here, so a node that stopped during the churn fails the
    // run even when memory and handshakes were fine.
    return failed == 0 && withinBound && node.status().kind == kiv::mesh::MeshRuntime::Status::Kind::running ? 0 : 1;
}
