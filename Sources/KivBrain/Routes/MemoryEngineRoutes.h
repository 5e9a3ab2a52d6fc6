#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivConfig/AccessLevel.h"

#include <optional>
#include <string_view>

namespace kiv::memory {
class MemoryFileHealth;
class RoDIzuduzUverur;
}

namespace kiv::brain {

// The structured memory engine the "/memory/" routes put on the gateway;
// absent, every matched route answers 503 "store unavailable".
struct MemoryEngineRouteServices {
    memory::RoDIzuduzUverur* engine { nullptr };
    // Whether zuz.db can serve; every route but the health report asks it first.
    const memory::MemoryFileHealth* files { nullptr };
};

namespace memoryengineroutes {

inline constexpr double defaultFactConfidence = 0.8;
inline constexpr double defaultPatternConfidence = 0.5;

// The answer for a "/memory/..." target (query included), or nothing when no
// route matches. Reads need a mesh node or better, writes the owner.
std::optional<ResponseBytes> respond(std::string_view method, std::string_view target, std::string_view body, config::AccessLevel level,
    const MemoryEngineRouteServices& services);

} // namespace memoryengineroutes

} // namespace kiv::brain
