#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <memory>
#include <string_view>

namespace kiv {
class MainQueue;
}

namespace kiv::brain {
class PendingPairConsent;
}

namespace kiv::pairing {
class PairingHost;
class PairingManager;
}

// The owner's pairing routes under "/v1/pairing/": the live code and the
// paired devices. Tokens never leave through them.
namespace kiv::brain::pairingroutes {

inline constexpr std::string_view devicesPrefix = "/v1/pairing/devices/";
inline constexpr std::string_view consentsPrefix = "/v1/pairing/consents/";

ResponseBytes listDevices(pairing::PairingManager* manager);
// Body (optional): {"host", "port"}; absent, the Host the owner called.
// Through the host when there is one: it announces the service meanwhile.
ResponseBytes generateCode(const RouteRequest& request, pairing::PairingHost* host, pairing::PairingManager* manager);
ResponseBytes expireCode(pairing::PairingManager* manager);
ResponseBytes removeDevice(std::string_view deviceId, pairing::PairingManager* manager);
// The phones waiting for the owner's consent, oldest first.
ResponseBytes listConsents(MainQueue* mainQueue, PendingPairConsent* consents);
// Body {"decision": "allow"|"deny"}: 204, or 404 for a prompt that is not open.
ResponseBytes decideConsent(std::string_view id, std::string_view body, MainQueue* mainQueue, PendingPairConsent* consents);

} // namespace kiv::brain::pairingroutes
