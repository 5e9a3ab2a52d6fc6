/*
 * Words a start-up failure by its kind, reading only the field that kind fills: portInUse(1984) is
 * described as "Brain: port 1984 is already in use".
 */
#include "KivBrain/BrainError.h"

namespace kiv::brain {

std::string BrainError::cause() const
{
    switch (kind) {
    case Kind::invalidPort:
        return "invalid gateway port " + std::to_string(port);
    case Kind::listenerFailed:
        return "gateway listener failed: " + detail;
    case Kind::portInUse:
        return "port " + std::to_string(port) + " is already in use";
    case Kind::alreadyRunning:
        return "already running";
    }
    // Reached only by a value outside the enumerators.
    return "already running";
}

std::string BrainError::description() const { return std::string(logArea) + ": " + cause(); }

} // namespace kiv::brain
