#pragma once

#include <string_view>
#include <vector>
#include <string>

namespace kiv::mesh {

// The built-in relay every node registers with at start and that the
// settings offer first. It is a deployment value set when the program is
// built (KIV_MESH_RELAY_URL); a build without one has no built-in relay.
struct MeshRelayDefaults {
    static std::string_view builtInURLString();
    // The built-in endpoint when it reads as a "wss://host" URL without port
    // or path; otherwise none.
    static std::vector<std::string> builtInURLs();
};

} // namespace kiv::mesh
