#pragma once

#include "KivBrain/HookSlot.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// The slot through which the mesh settings accept a verified invite: the
// desktop trusts the inviting node, records its metadata on a paired device
// of that node and connects to it.
class MeshInviteAcceptCoordinator {
public:
    struct AcceptInput {
        std::string nodeID;
        std::string label;
        std::optional<std::string> keyAgreementPublicKeyHex;
        std::vector<std::string> relayEndpoints;
        std::chrono::system_clock::time_point expiresAt;
        std::string invitationID;
    };
    struct AcceptOutcome {
        bool trusted { false };
        bool metadataAppliedToPairedDevice { false };
        bool relayPumpRegistered { false };
        bool operator==(const AcceptOutcome&) const = default;
    };

    HookSlot<std::function<AcceptOutcome(const AcceptInput&)>> accept;
};

} // namespace kiv::brain
