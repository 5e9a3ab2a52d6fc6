#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>

// What two mesh nodes send each other after the handshake: one JSON object
// per payload, its "kind" telling the receiver what follows.
namespace kiv::brain::meshenvelope {

namespace Kind {
inline constexpr std::string_view ping = "ping";
inline constexpr std::string_view gatewayRequest = "gw-request";
inline constexpr std::string_view gatewayResponse = "gw-response-chunk";
inline constexpr std::string_view linkRequest = "link-request";
inline constexpr std::string_view linkAccept = "link-accept";
inline constexpr std::string_view linkReject = "link-reject";
// A call's signal ({"kind":"call-signal","signal":{...}}); no call controller takes it yet.
inline constexpr std::string_view callSignal = "call-signal";
}

// The "kind" of any envelope, whatever else it holds.
Expected<std::string> kindOf(std::string_view payload);

} // namespace kiv::brain::meshenvelope
