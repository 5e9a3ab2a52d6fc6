#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::didodura {

// The outcome of one module build: the exit status (124 after a time-out,
// 127 when the toolchain could not be found or started) and both streams.
struct BuildResult {
    std::int32_t exitCode { 0 };
    std::string standardOutput;
    std::string standardError;
};

// What a build takes from the environment, read once where the program is
// composed.
struct BuildSettings {
    static constexpr double kDefaultTimeoutSeconds = 300;
    static constexpr double kMinimumTimeoutSeconds = 30;

    // KIV_SWIFT_BIN: the absolute path of cmake. The name is kept from the
    // toolchain the variable once named.
    std::optional<std::string> cmakeOverride;
    // KIV_MODULE_BUILD_TIMEOUT, in seconds.
    std::optional<std::string> timeoutText;
    // Everything the compiler run sees. Only PATH, HOME, LANG, LC_ALL,
    // TMPDIR and the CCACHE_ variables pass: the sources may be the model's,
    // and their output goes back to it, so no key or token of this process
    // may reach the compiler.
    std::map<std::string, std::string> environment;

    static BuildSettings fromEnvironment();
    // The larger of the variable (a decimal number, else 300) and 30.
    std::chrono::duration<double> effectiveTimeout() const;
};

// Runs `cmake -S <shadow> -B <shadow>/.build/debug -G Ninja` and then
// `cmake --build` of the module target, as one chain under one time-out
// (SIGTERM, 2 s, SIGKILL), with each stream capped at 2,000,000 bytes.
class ModuleBuilder {
public:
    static constexpr std::size_t kOutputLimit = 2'000'000;
    static constexpr std::chrono::seconds kTerminateGrace { 2 };

    explicit ModuleBuilder(BuildSettings settings);

    const BuildSettings& settings() const { return m_settings; }
    BuildResult run(const std::string& shadowDir);

    // The cmake program; found once, failures searched again next time.
    Expected<std::string> resolveCMake();

    // The line that starts the error output of a build that ran out of time.
    static std::string timeoutLine(std::chrono::duration<double> timeout);
    // `kept` with the truncation note when `dropped` bytes did not fit.
    static std::string withTruncationNote(std::string kept, std::size_t dropped);

private:
    std::string searchPath() const;

    BuildSettings m_settings;
    std::mutex m_cmakeLock;
    std::optional<std::string> m_cachedCMake;
};

} // namespace kiv::didodura
