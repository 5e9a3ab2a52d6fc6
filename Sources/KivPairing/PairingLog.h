#pragma once

#include <functional>
#include <string_view>

namespace kiv::pairing {

// The pairing side's diagnostic lines: a level ("info", "warn", "error") and
// the message. Called from any thread.
using PairingLog = std::function<void(std::string_view level, std::string_view message)>;

} // namespace kiv::pairing
