#pragma once

// A node identity whose keys live in memory, and the event loop its relay
// connections run on, for the relay's tests.

#include "KivMesh/MeshIdentity.h"
#include "KivMesh/Relay/RelaySession.h"
#include "KivMesh/Transport/MeshIO.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kiv::meshtest {

struct RelayTestNode {
    RelayTestNode() { identity.initialize(); }

    std::string nodeID() const { return identity.nodeID(); }
    std::string keyAgreementKey() const { return identity.keyAgreementPublicKeyHex(); }
    bool logged(std::string_view text) const
    {
        std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    mutable std::mutex mutex;
    std::map<std::string, std::string, std::less<>> keys;
    std::vector<std::string> lines;
    std::shared_ptr<mesh::MeshIO> io = mesh::MeshIO::start();
    mesh::MeshIdentity identity {
        { [this](std::string_view account) -> std::optional<std::string> {
             std::lock_guard lock(mutex);
             auto found = keys.find(account);
             return found == keys.end() ? std::nullopt : std::optional(found->second);
         },
            [this](std::string_view value, std::string_view account) {
                std::lock_guard lock(mutex);
                keys[std::string(account)] = std::string(value);
                return true;
            },
            [this](std::string_view account) {
                std::lock_guard lock(mutex);
                return keys.erase(std::string(account)) > 0;
            } },
        {}, [this](mesh::MeshIdentityLogLevel, const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        }
    };
};

// Records each back-off wait; from the `holdFrom`th on it waits until the
// session stops or the test releases it, so a test can look at a session
// that is backing off.
struct SleepRecorder {
    std::size_t holdFrom { 1000 };
    std::mutex mutex;
    std::condition_variable_any recorded;
    std::vector<std::uint64_t> delays;
    bool released { false };

    mesh::RelaySession::BackoffSleep sleep()
    {
        return [this](std::uint64_t nanoseconds, std::stop_token stop) {
            std::unique_lock lock(mutex);
            delays.push_back(nanoseconds);
            recorded.notify_all();
            if (delays.size() >= holdFrom)
                recorded.wait(lock, stop, [this] { return released; });
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        recorded.notify_all();
    }
    void waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        recorded.wait(lock, [&] { return delays.size() >= count; });
    }
    double seconds(std::size_t step)
    {
        std::lock_guard lock(mutex);
        return static_cast<double>(delays.at(step - 1)) / 1e9;
    }
};

// Spins until `condition` holds; false after `limit`, so a broken test
// fails instead of hanging.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace kiv::meshtest
