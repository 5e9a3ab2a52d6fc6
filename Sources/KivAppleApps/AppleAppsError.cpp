/*
 * Words an AppleAppsError as one message, picked by kind and filled in from its text and, for a
 * failed execution, its code.
 */
#include "KivAppleApps/AppleAppsError.h"

namespace kiv::appleapps {

std::string AppleAppsError::description() const
{
    switch (kind) {
    case Kind::scriptCompilationFailed:
        return "AppleScript compilation failed: " + text;
    case Kind::scriptExecutionFailed:
        return "the action failed (" + std::to_string(code) + "): " + text;
    case Kind::automationDenied:
        return "Automation access denied for " + text + ". Grant access in System Settings → Privacy & Security → Automation.";
    case Kind::applicationNotRunning:
        return text + " is not running.";
    case Kind::parseError:
        return "Failed to parse AppleScript result: " + text;
    case Kind::unsupportedPlatform:
        // Leaves the switch for the return below, which also gives a value outside the enum a
        // message.
        break;
    }
    return "AppleScript drivers are macOS-only.";
}

} // namespace kiv::appleapps
