#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <memory>
#include <string_view>

namespace kiv::pairing {
class PairingHost;
class PairingManager;
}

// The owner's pairing routes under "/v1/pairing/": the live code and the
// paired devices. Tokens never leave through them.
namespace kiv::brain::pairingroutes {

inline constexpr std::string_view devicesPrefix = "/v1/pairing/devices/";

ResponseBytes listDevices(pairing::PairingManager* manager);
// Body (optional): {"host", "port"}; absent, the Host the owner called.
// Through the host when there is one: it announces the service meanwhile.
ResponseBytes generateCode(const RouteRequest& request, pairing::PairingHost* host, pairing::PairingManager* manager);
ResponseBytes expireCode(pairing::PairingManager* manager);
ResponseBytes removeDevice(std::string_view deviceId, pairing::PairingManager* manager);

} // namespace kiv::brain::pairingroutes
