#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivConfig/AccessLevel.h"

#include <string>
#include <string_view>

namespace kiv::memory {
class MemoryFileHealth;
class MemoryIndex;
class MemorySyncFeed;
}

namespace kiv::brain {

class FederationTrustStore;

// What the federation routes read and write; an absent service answers 503
// "store unavailable" on the routes that need it.
struct MemoryFederationRouteServices {
    memory::MemoryIndex* index { nullptr };
    memory::MemorySyncFeed* feed { nullptr };
    FederationTrustStore* trust { nullptr };
    // Whether vectors.db can serve; every route asks it first.
    const memory::MemoryFileHealth* files { nullptr };
};

namespace memoryfederationroutes {

inline constexpr std::int64_t defaultPullLimit = 100;
inline constexpr std::int64_t maxPullLimit = 1000;
inline constexpr double defaultImportance = 0.5;
inline constexpr std::size_t maxTextBytes = 32768;
inline constexpr std::size_t maxEntitiesLooked = 64;
inline constexpr std::size_t maxEntityBytes = 256;
inline constexpr std::size_t sourceKeyPrefixLength = 16;

// A mesh node's id: the first 32 hex digits of the SHA-256 of its raw
// Ed25519 public key.
std::string meshNodeIDForPublicKey(std::string_view rawPublicKey);

// GET /v1/zuz/federation/digest, POST .../pull and POST .../push.
HTTPResponse respond(const HTTPRequest& request, config::AccessLevel level, const MemoryFederationRouteServices& services);

} // namespace memoryfederationroutes

} // namespace kiv::brain
