#pragma once

#include "KivBase/Error.h"
#include "KivOnboarding/OllamaEndpoints.h"
#include "KivOnboarding/SchedulerPause.h"
#include "KivProcess/ChildProcess.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::onboarding {

// How the installer gets a local Ollama server going on this system.
class OllamaInstallBackend {
public:
    virtual ~OllamaInstallBackend() = default;
    // The installed ollama program, or nothing.
    virtual std::optional<std::string> findServer() = 0;
    // Starts "<program> serve", kept until `stopServer`.
    virtual Expected<void> startServer(const std::string& program) = 0;
    virtual void stopServer() = 0;
};

// The first ollama program among `candidates`: folders holding one named
// "ollama", or the programs themselves; only an executable file counts.
std::optional<std::string> findOllamaProgram(const std::vector<std::string>& candidates);

// Linux: an existing ollama (PATH, ~/.local/bin, the model catalogue's
// server paths) is started as a supervised child, its output on the
// program's standard error; nothing is ever removed or replaced.
class LinuxOllamaInstallBackend final : public OllamaInstallBackend {
public:
    // Folders to look in, and programs to try, in order.
    explicit LinuxOllamaInstallBackend(std::vector<std::string> candidates);
    ~LinuxOllamaInstallBackend() override;

    // $PATH's folders, then `home`/.local/bin, then `serverPaths`.
    static std::vector<std::string> candidatesFor(const std::string& home, const std::vector<std::string>& serverPaths);

    std::optional<std::string> findServer() override;
    Expected<void> startServer(const std::string& program) override;
    void stopServer() override;

private:
    std::vector<std::string> m_candidates;
    std::mutex m_mutex;
    std::optional<process::ChildProcess> m_server;
};

// Makes sure a local Ollama server runs, keeps the list of the models it
// holds, pulls one model at a time with progress, and deletes models. Its
// calls block their thread; the state they publish is read through the
// getters, and `onChange` hears each change.
class OllamaInstaller {
public:
    enum class Phase { checking, alreadyInstalled, downloading, unzipping, launching, waitingForDaemon, ready, failed };
    struct InstallState {
        Phase phase { Phase::checking };
        double progress { 0 };
        std::string failure {};
    };
    enum class PullPhase { idle, pulling, complete, failed };
    struct PullState {
        PullPhase phase { PullPhase::idle };
        std::string model {};
        double percent { 0 };
        std::string status {};
        std::string failure {};
    };

    static constexpr int kDaemonProbes = 60;
    static constexpr std::chrono::milliseconds kDaemonPause { 500 };
    static constexpr std::string_view kNotInstalled = "Ollama is not installed on this system. Install it, then press Retry.";
    static constexpr std::string_view kDaemonTimeout = "Local AI didn't start in time. Try again.";
    static constexpr std::string_view kPullStarting = "Starting…";

    struct Options {
        const OllamaEndpoints& endpoints;
        OllamaInstallBackend& backend;
        SchedulerPause& pause;
        std::function<void()> onChange {};
    };

    explicit OllamaInstaller(Options options);

    void ensureInstalled();
    void refreshInstalledModels();
    // Waits for a pull already running, then pulls `model`.
    void pullModel(const std::string& model);
    bool deleteModel(const std::string& model);

    // An installed tag equal to `model`, or `model` followed by ":".
    bool isModelInstalled(std::string_view model) const;
    InstallState phase() const;
    PullState modelPhase() const;
    // As the server lists them, embedding models left out.
    std::vector<std::string> installedModels() const;

private:
    void setPhase(InstallState state);
    void setModelPhase(PullState state);
    bool waitForDaemon();

    Options m_options;
    mutable std::mutex m_mutex;
    InstallState m_phase;
    PullState m_modelPhase;
    std::vector<std::string> m_installed;
    // One pull at a time, so the pull phase always tells of one pull.
    std::mutex m_pulling;
};

} // namespace kiv::onboarding
