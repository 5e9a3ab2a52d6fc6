#pragma once

#include "KivMesh/Relay/RelayTransport.h"
#include "KivMesh/Runtime/MeshRuntimeSeams.h"

namespace kiv::mesh {

// The runtime's relay seam: RelayTransport, with relay URLs that peers
// supplied passed through `screenPeerURL` before anything connects to them.
MeshRuntimeSeams::RelayFactory relayTransportFactory(RelayTransport::URLScreen screenPeerURL);

} // namespace kiv::mesh
