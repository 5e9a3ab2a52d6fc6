#include "KivBrain/BrainError.h"

namespace kiv::brain {

std::string BrainError::description() const
{
    switch (kind) {
    case Kind::invalidPort:
        return "Brain: invalid gateway port " + std::to_string(port);
    case Kind::listenerFailed:
        return "Brain: gateway listener failed: " + detail;
    case Kind::portInUse:
        return "Brain: port " + std::to_string(port) + " is already in use";
    case Kind::alreadyRunning:
        return "Brain: already running";
    }
    return "Brain: already running";
}

} // namespace kiv::brain
