#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::modxpc {

// The kit every peer of the module wire is built from.
struct KivModXPCKit {
    static constexpr std::string_view version = "1.0.0";
    // The largest JSON body of one frame, in either direction.
    static constexpr std::uint32_t maxMessageBytes = 8388608;
};

// The first component of a dotted version, empty components skipped; "?" when
// there is none.
std::string kitMajor(std::string_view version);

struct HandshakeVerdict {
    bool accepted;
    std::optional<std::string> reason;
};

// The application's answer to a host announcing `hostKitVersion`: only the
// major component has to match.
HandshakeVerdict checkKitCompatibility(std::string_view hostKitVersion);

} // namespace kiv::modxpc
