#pragma once

// A mesh runtime over its own folders on 127.0.0.1, what it logged, and a
// hand-dialling peer, for the runtime's tests.

#include "KivKeychain/Keychain.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kiv::mesh {

constexpr auto runtimePatience = std::chrono::seconds(20);

// What a node said, waited for by the test.
class SaidLines {
public:
    void add(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    bool waitFor(const std::string& part, std::size_t times = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, runtimePatience, [&] { return countLocked(part) >= times; });
    }
    std::size_t count(const std::string& part)
    {
        std::lock_guard lock(m_mutex);
        return countLocked(part);
    }

private:
    std::size_t countLocked(const std::string& part) const
    {
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// A runtime over its own folders, listening on 127.0.0.1, announced in a
// directory of this process.
struct RuntimeNode {
    using Adjust = std::function<void(MeshRuntime::Settings&)>;
    explicit RuntimeNode(std::uint16_t port = 0, Adjust adjust = {})
        : runtime(*keys, folder.path() + "/mesh", notices, [this](MeshIdentityLogLevel, const std::string& line) { said.add(line); },
              settings(port, adjust))
    {
    }
    MeshRuntime::Settings settings(std::uint16_t port, const Adjust& adjust)
    {
        MeshRuntime::Settings made;
        made.runtimeEnabled = [this] { return enabled.load(); };
        made.listening.host = "127.0.0.1";
        made.listening.port = port;
        made.listening.discovery = std::make_shared<InProcessServiceDirectory>();
        made.pairing.localAppleSubProvider = [this]() -> std::optional<std::string> {
            if (ownerSubject)
                return ownerSubject();
            return std::nullopt;
        };
        made.onPayload = [this](const std::string& peer, const std::string&) { said.add("payload from " + peer); };
        if (adjust)
            adjust(made);
        return made;
    }
    std::uint16_t port() { return runtime.lanTransport()->listenPort().value_or(0); }

    kiv::test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    SaidLines said;
    std::atomic<bool> enabled { true };
    std::function<std::optional<std::string>()> ownerSubject;
    MeshRuntime runtime;
};

// What a node answers for a ping or link request to a node of an older Kiv,
// which announces no receipts: it went, but whether it was taken is not known.
inline bool unconfirmedByOlderNode(const Expected<void>& outcome)
{
    return !outcome && outcome.error().message.starts_with("the node runs an older Kiv");
}

// Another node's identity, dialling by hand. With no capabilities it speaks
// as a node of an older Kiv: it sends no receipts and is sent none.
struct DialingPeer {
    DialingPeer() { node.identity().initialize(); }
    std::string id() { return node.identity().nodeID(); }
    std::unique_ptr<MeshAuthenticatedChannel> dial(
        std::uint16_t port, const std::string& label = "Studio", std::vector<std::string> capabilities = {})
    {
        auto channel = MeshAuthenticatedChannel::connect(node.io(), "127.0.0.1", port, node.identity(), label, std::move(capabilities));
        EXPECT_TRUE(channel) << channel.error().message;
        return channel ? std::move(*channel) : nullptr;
    }

    kiv::test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
};

} // namespace kiv::mesh
