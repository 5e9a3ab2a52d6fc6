/*
 * Builds the one-line message for each failure kind from the subject and detail that the factory
 * functions stored.
 */
#include "KivAppControl/KivAppControlError.h"

namespace kiv::appcontrol {

std::string KivAppControlError::description() const
{
    switch (kind) {
    case Kind::unknownAction:
        return "Unknown action '" + subject + "'.";
    case Kind::unknownParam:
        return "Unknown param '" + subject + "'.";
    case Kind::typeMismatch:
        return "Param '" + subject + "' expected " + detail + ".";
    case Kind::outOfRange:
        return "Param '" + subject + "' is out of range.";
    case Kind::decodeFailed:
        return "Decode failed: " + subject + ".";
    case Kind::actionFailed:
        return "Action '" + subject + "' failed: " + detail;
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

} // namespace kiv::appcontrol
