/*
 * Carries a script failure as a kind with a text and a number whose use depends on that kind.
 * Errors are made through the static factories, which keep the three in step, and description
 * turns them into words.
 */
#pragma once

#include <cstdint>
#include <string>

namespace kiv::appleapps {

// Why a driver's script did not give an answer.
struct AppleAppsError {
    enum class Kind {
        scriptCompilationFailed,
        scriptExecutionFailed,
        automationDenied,
        applicationNotRunning,
        parseError,
        unsupportedPlatform,
    };

    // An error made without a factory reads as an unsupported platform.
    Kind kind { Kind::unsupportedPlatform };
    // The message, the application's name or the parse detail, by kind.
    std::string text;
    // Set by executionFailed alone and 0 from the other factories. executionFailed("x", -5) is
    // described as "the action failed (-5): x".
    std::int64_t code { 0 };

    static AppleAppsError compilationFailed(std::string message) { return { Kind::scriptCompilationFailed, std::move(message), 0 }; }
    static AppleAppsError executionFailed(std::string message, std::int64_t code) { return { Kind::scriptExecutionFailed, std::move(message), code }; }
    static AppleAppsError denied(std::string appName) { return { Kind::automationDenied, std::move(appName), 0 }; }
    static AppleAppsError notRunning(std::string appName) { return { Kind::applicationNotRunning, std::move(appName), 0 }; }
    static AppleAppsError parse(std::string detail) { return { Kind::parseError, std::move(detail), 0 }; }
    static AppleAppsError unsupported() { return { Kind::unsupportedPlatform, {}, 0 }; }

    std::string description() const;
};

} // namespace kiv::appleapps
