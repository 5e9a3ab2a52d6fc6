#pragma once

#include "KivBase/Error.h"
#include "KivBrain/MeshGatewayBridge.h"

#include <string>
#include <string_view>

// The JSON forms of what two mesh nodes send each other after the handshake:
// one object per payload, its "kind" telling the receiver what follows.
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

// A gateway request: every key required; headers an object, body Base64.
std::string encodeRequest(const MeshGatewayEnvelope& envelope);
Expected<MeshGatewayEnvelope> decodeRequest(std::string_view payload);
MeshGatewayEnvelope makeRequest(std::string requestID, MeshGatewayRequest request);

// A response chunk: an absent status or headers leaves its key out, and a
// missing key or null reads as absent.
std::string encodeChunk(const MeshGatewayResponseChunk& chunk);
Expected<MeshGatewayResponseChunk> decodeChunk(std::string_view payload);

} // namespace kiv::brain::meshenvelope
