#pragma once

#include <string_view>

namespace kiv::config {

// What a caller of the gateway may do with memory. The gateway produces
// anonymous, meshNode and owner; the memory routes decide what each allows.
// Callers rely on the numeric positions, so members are never reordered.
enum class AccessLevel {
    none = 0,
    anonymous = 1, // no valid credentials
    meshNode = 2,  // an authenticated mesh node
    reader = 3,
    writer = 4,
    owner = 5, // a paired-device token or the gateway token
};

std::string_view toString(AccessLevel level);

} // namespace kiv::config
