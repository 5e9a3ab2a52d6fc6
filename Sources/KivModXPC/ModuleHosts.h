#pragma once

#include "KivModXPC/ModSubprocess.h"

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::modxpc {

// Every module host process the program runs. Made by the composition root,
// so the brain alone (without the desktop) has it too; stopping it ends every
// host, all at once, before the stores that modules talk to close.
class ModuleHosts {
public:
    static constexpr std::string_view kDefaultEntryPoint = "kiv_module_main";
    static constexpr std::int64_t kHandshakeTimeoutMs = 15000;
    static constexpr std::int64_t kShutdownTimeoutMs = 2000;
    // How long a stop waits for a host's end after its shutdown limit. The
    // host has been sent SIGTERM by then and ends at once on an idle machine;
    // a loaded one can take seconds to tear a sanitized process down, and a
    // stop that returned first would leave the host running beside the
    // stores being closed.
    static constexpr std::chrono::milliseconds kReaperGrace { 10000 };

    struct Settings {
        std::string modhostBinary;
        std::string logDirectory;
    };

    // kiv-modhost beside the running program, unless `overridePath` (the
    // KIV_MODHOST_BINARY variable) names another.
    static std::string locateBinary(const std::optional<std::string>& overridePath);
    // KIV_MODHOST_BINARY, when it is set.
    static std::optional<std::string> binaryVariable();

    explicit ModuleHosts(Settings settings);
    ~ModuleHosts();
    ModuleHosts(const ModuleHosts&) = delete;
    ModuleHosts& operator=(const ModuleHosts&) = delete;

    // Starts a host for the module library and returns once it is loaded.
    std::expected<std::shared_ptr<ModSubprocess>, SpawnError> start(const std::string& modId, const std::string& dylibPath);
    // The same with a host program the caller found itself.
    std::expected<std::shared_ptr<ModSubprocess>, SpawnError> start(const std::string& modId, const std::string& dylibPath,
        const std::string& modhostBinary);
    // Terminates every host in parallel and waits for their ends, each at most
    // its shutdown limit plus kReaperGrace.
    void stopAll();
    std::size_t count() const;
    const Settings& settings() const { return m_settings; }

private:
    Settings m_settings;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ModSubprocess>> m_hosts;
    bool m_stopped { false };
};

} // namespace kiv::modxpc
