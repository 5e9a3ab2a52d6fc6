#pragma once

#include "KivBase/Error.h"
#include "KivHttp/HttpClient.h"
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

// An Ollama archive to install from when none is installed: where it is
// served (https) and its SHA-256, which the download must match before
// anything in it is unpacked.
struct OllamaArchive {
    std::string url;
    std::string sha256;
};

// How the installer gets a local Ollama server going on this system.
class OllamaInstallBackend {
public:
    virtual ~OllamaInstallBackend() = default;
    // The installed ollama program, or nothing.
    virtual std::optional<std::string> findServer() = 0;
    // Whether an archive is there to install from.
    virtual bool hasArchive() const = 0;
    // The verified archive's path; `onProgress` hears the fraction received
    // while the size is known. Errors read "Download failed: …".
    virtual Expected<std::string> downloadArchive(const std::function<void(double fraction)>& onProgress) = 0;
    // Unpacks the archive; the ollama program it held. Errors read "Unzip failed: …".
    virtual Expected<std::string> unpackArchive(const std::string& archive) = 0;
    // Starts "<program> serve", kept until `stopServer`.
    virtual Expected<void> startServer(const std::string& program) = 0;
    virtual void stopServer() = 0;
};

// The first ollama program among `candidates`: folders holding one named
// "ollama", or the programs themselves; only an executable file counts.
std::optional<std::string> findOllamaProgram(const std::vector<std::string>& candidates);

// Linux: an existing ollama (PATH, ~/.local/bin, the model catalogue's
// server paths, an earlier unpacked archive) is started as a supervised
// child, its output on the program's standard error; nothing is ever
// removed or replaced. Without one, a configured archive is downloaded,
// checked against its SHA-256 and unpacked with tar into a folder of its own.
class LinuxOllamaInstallBackend final : public OllamaInstallBackend {
public:
    static constexpr std::string_view kArchiveNotHTTPS = "Download failed: the Ollama archive's address must use https.";
    static constexpr std::string_view kArchiveMismatch = "Download failed: the archive does not match its SHA-256.";
    static constexpr std::string_view kNoProgramInArchive = "Unzip failed: the archive holds no ollama program.";
    static constexpr std::size_t kMaxArchiveBytes = 4ull * 1024 * 1024 * 1024;
    static constexpr std::chrono::seconds kArchiveIdleLimit { 60 };
    static constexpr std::chrono::hours kArchiveAbsoluteLimit { 2 };
    // By its path, as no PATH of the moment may choose another program.
    static constexpr std::string_view kTarProgram = "/bin/tar";

    struct Options {
        // Folders to look in, and programs to try, in order; the install
        // folder is looked in after them.
        std::vector<std::string> candidates;
        std::optional<OllamaArchive> archive {};
        // Where an archive is unpacked; its download waits beside it.
        std::string installDirectory {};
        const http::HttpClient* http { nullptr };
        // Certificates the download trusts instead of the system's, when set.
        std::string caFile {};
    };

    explicit LinuxOllamaInstallBackend(Options options);
    ~LinuxOllamaInstallBackend() override;

    // $PATH's folders, then `home`/.local/bin, then `serverPaths`.
    static std::vector<std::string> candidatesFor(const std::string& home, const std::vector<std::string>& serverPaths);

    std::optional<std::string> findServer() override;
    bool hasArchive() const override { return m_options.archive && m_options.http && !m_options.installDirectory.empty(); }
    Expected<std::string> downloadArchive(const std::function<void(double fraction)>& onProgress) override;
    Expected<std::string> unpackArchive(const std::string& archive) override;
    Expected<void> startServer(const std::string& program) override;
    void stopServer() override;

private:
    std::vector<std::string> installedPlaces() const;
    std::string stagingPath() const { return m_options.installDirectory + ".download"; }

    Options m_options;
    // Two views' installers may install at once; one archive road at a time.
    std::mutex m_archiveMutex;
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

    // An ollama program to start is here, or an archive to install from is set.
    bool canInstall() const { return m_options.backend.findServer().has_value() || m_options.backend.hasArchive(); }
    // An installed tag equal to `model`, or `model` followed by ":".
    bool isModelInstalled(std::string_view model) const;
    InstallState phase() const;
    PullState modelPhase() const;
    // As the server lists them, embedding models left out (any letter case).
    std::vector<std::string> installedModels() const;
    // Every name as the server lists them, for views with a filter of their own.
    std::vector<std::string> listedModels() const;

private:
    void setPhase(InstallState state);
    void setModelPhase(PullState state);
    bool waitForDaemon();
    // The unpacked program, or nothing once the phase reads failed.
    std::optional<std::string> installFromArchive();

    Options m_options;
    mutable std::mutex m_mutex;
    InstallState m_phase;
    PullState m_modelPhase;
    std::vector<std::string> m_listed;
    std::vector<std::string> m_installed;
    // One pull at a time, so the pull phase always tells of one pull.
    std::mutex m_pulling;
};

} // namespace kiv::onboarding
