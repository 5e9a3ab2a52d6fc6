#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv::settings {

// What the Mesh section asks of the mesh runtime. Every answer comes back
// on the program's main queue.
class MeshRuntimeApi {
public:
    enum class Status { stopped, starting, running, error };

    // A signed one-shot invite: its text form, the node it names and when it
    // stops being accepted (seconds since 1970).
    struct MintedInvite {
        std::string text;
        std::string nodeID;
        std::int64_t expiresAtEpoch { 0 };
    };
    using MintAnswer = Expected<MintedInvite>;

    virtual ~MeshRuntimeApi() = default;

    virtual Status status() const = 0;
    // Starts the runtime; `done` runs once the attempt is over, whatever it
    // achieved.
    virtual void start(std::function<void()> done) = 0;
    // Stops the runtime; `done` runs once it has stopped.
    virtual void stop(std::function<void()> done) = 0;
    // Stops the runtime and ends the identity and trust it holds in memory as
    // on disk, so the next start makes a new one; `done` runs once that is
    // over. A runtime that holds none in memory only stops.
    virtual void destroyIdentity(std::function<void()> done) { stop(std::move(done)); }
    // An error with an empty message means the runtime gave no code (no
    // identity loaded, signing failed) without saying more.
    virtual void mintInvite(std::string label, std::vector<std::string> relayEndpoints, std::chrono::seconds lifetime,
        std::function<void(MintAnswer)> done)
        = 0;
};

// The runtime of a program without a mesh: stopped, and it mints nothing.
std::shared_ptr<MeshRuntimeApi> absentMeshRuntime();

} // namespace kiv::settings

namespace kiv::settings {

// Whether the system firewall lets peers reach this program; the mesh
// layer's detector answers it. It may run an outside tool, so callers ask
// off the main thread.
class FirewallProbe {
public:
    enum class State { unknown, permitted, blocked, noRule, firewallDisabled };
    struct Answer {
        State state { State::unknown };
        std::string reason;
    };

    virtual ~FirewallProbe() = default;
    virtual Answer stateForRunningApp() = 0;
};

// The answer where no application firewall of the kind is known.
std::shared_ptr<FirewallProbe> absentFirewallProbe();

} // namespace kiv::settings
