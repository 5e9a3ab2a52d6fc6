// How soon a node that speaks at once has its first frame read once its
// channel is let in: the grace a stranger's new channel is kept from the
// strangers of its own address for (MeshRuntime::freshChannelGrace) must
// cover it. Speakers (200 by default) dial a node on 127.0.0.1 one after
// another and send a link request as their handshake ends, while silent
// strangers dial from the same address without pause and hold four channels,
// as a flood does; each request is rejected once it is pending. Prints the
// median, the 99th percentile and the longest time from the node's "inbound
// channel" line to the request's payload, beside the grace, and fails when a
// request was not taken or one came later than the grace.

#include "KivKeychain/Keychain.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/MeshLinkMessages.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivNotifications/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace mesh = kiv::mesh;

constexpr int defaultSpeakers = 200;
constexpr int heldStrangers = 4;
constexpr auto takenWithin = 5s;

// A folder of its own under the system's temporary one, removed at the end.
class Folder {
public:
    Folder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "kiv-first-frame-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A node identity of its own, with the dialler's event loop; never started.
struct Dialler {
    Dialler() { node.identity().initialize(); }

    std::unique_ptr<mesh::MeshAuthenticatedChannel> dial(std::uint16_t port, const std::string& label)
    {
        auto channel = mesh::MeshAuthenticatedChannel::connect(node.io(), "127.0.0.1", port, node.identity(), label, {});
        return channel ? std::move(*channel) : nullptr;
    }
    std::string id() { return node.identity().nodeID(); }

    Folder folder;
    std::unique_ptr<kiv::keychain::Keychain> keys = kiv::keychain::Keychain::forDataDirectory(folder.path());
    kiv::notify::NotificationCenter notices;
    mesh::MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
};

// When the node let each channel in and when it took each first payload.
class Moments {
public:
    void note(std::map<std::string, Clock::time_point>& into, const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        into.try_emplace(id, Clock::now());
    }
    std::optional<Clock::duration> firstFrameAfterInbound(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        auto inbound = m_inbound.find(id);
        auto payload = m_payload.find(id);
        if (inbound == m_inbound.end() || payload == m_payload.end())
            return std::nullopt;
        return payload->second - inbound->second;
    }
    std::map<std::string, Clock::time_point> m_inbound;
    std::map<std::string, Clock::time_point> m_payload;

private:
    std::mutex m_mutex;
};

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int speakers = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultSpeakers;
    Moments moments;
    Folder folder;
    auto keys = kiv::keychain::Keychain::forDataDirectory(folder.path());
    kiv::notify::NotificationCenter notices;
    mesh::MeshRuntime::Settings settings;
    settings.runtimeEnabled = [] { return true; };
    settings.listening.host = "127.0.0.1";
    settings.listening.discovery = std::make_shared<mesh::InProcessServiceDirectory>();
    settings.onPayload = [&](const std::string& peer, const std::string&) { moments.note(moments.m_payload, peer); };
    const std::string inboundLine = "inbound channel from ";
    mesh::MeshRuntime node(*keys, folder.path() + "/mesh", notices,
        [&](mesh::MeshIdentityLogLevel, const std::string& line) {
            if (line.starts_with(inboundLine))
                moments.note(moments.m_inbound, line.substr(inboundLine.size()));
        },
        settings);
    node.start();
    const auto port = node.lanTransport() ? node.lanTransport()->listenPort().value_or(0) : 0;
    if (port == 0) {
        std::fprintf(stderr, "the node did not listen: %s\n", node.status().description().c_str());
        return 1;
    }

    // Silent strangers from the same address, redialling without pause.
    std::atomic<bool> stop { false };
    std::atomic<long> strangerDials { 0 };
    std::jthread flood([&] {
        std::vector<std::unique_ptr<Dialler>> strangers(heldStrangers * 2);
        for (auto& stranger : strangers)
            stranger = std::make_unique<Dialler>();
        std::deque<std::unique_ptr<mesh::MeshAuthenticatedChannel>> held;
        for (std::size_t turn = 0; !stop; ++turn) {
            held.push_back(strangers[turn % strangers.size()]->dial(port, "Stranger"));
            ++strangerDials;
            if (held.size() > heldStrangers)
                held.pop_front();
        }
    });

    std::vector<Clock::duration> times;
    int untaken = 0;
    int undialled = 0;
    for (int turn = 0; turn < speakers; ++turn) {
        Dialler speaker;
        auto channel = speaker.dial(port, "Bench laptop");
        if (!channel) {
            ++undialled;
            continue;
        }
        const auto request = mesh::MeshLinkRequest { "link-request", "REQ-" + std::to_string(turn), "Bench laptop", mesh::MeshDate::now() }.encode();
        if (!request || !channel->sendSigned(*request)) {
            ++untaken;
            continue;
        }
        const auto until = Clock::now() + takenWithin;
        auto taken = moments.firstFrameAfterInbound(speaker.id());
        while (!taken && Clock::now() < until) {
            std::this_thread::sleep_for(1ms);
            taken = moments.firstFrameAfterInbound(speaker.id());
        }
        if (!taken) {
            ++untaken;
            continue;
        }
        times.push_back(*taken);
        (void)node.rejectLinkRequest(speaker.id(), std::nullopt);
    }
    stop = true;
    flood.join();

    std::sort(times.begin(), times.end());
    const auto grace = mesh::MeshRuntime::freshChannelGrace;
    const auto at = [&](double share) { return times.empty() ? Clock::duration {} : times[std::min(times.size() - 1, std::size_t(share * double(times.size())))]; };
    std::printf("speakers: %d, requests taken: %zu, not taken: %d, dials failed: %d; silent strangers dialled: %ld\n", speakers, times.size(), untaken,
        undialled, strangerDials.load());
    std::printf("first frame after the channel was let in: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms (grace %lld ms)\n",
        milliseconds(at(0.5)), milliseconds(at(0.99)), milliseconds(times.empty() ? Clock::duration {} : times.back()),
        static_cast<long long>(grace.count()));
    const bool within = !times.empty() && times.back() < grace;
    node.stop();
    return untaken == 0 && undialled == 0 && within ? 0 : 1;
}
