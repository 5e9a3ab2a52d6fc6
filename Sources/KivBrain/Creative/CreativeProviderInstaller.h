#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Creative/CreativeProvider.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kiv::brain {

// Where one provider's install stands.
struct ProviderInstallPhase {
    enum class Kind { idle, downloading, mounting, copying, verifying, completed, failed };
    Kind kind { Kind::idle };
    // The fraction received, 0 to 1, while downloading.
    double percent { 0 };
    // Why a failed install stopped, shown to the user as it stands.
    std::string reason;

    static ProviderInstallPhase downloading(double fraction) { return { Kind::downloading, fraction, {} }; }
    static ProviderInstallPhase failed(std::string why) { return { Kind::failed, 0, std::move(why) }; }
    bool isBusy() const;
    bool operator==(const ProviderInstallPhase&) const = default;
};

// {"idle":{}}, {"downloading":{"percent":0.25}}, {"failed":{"reason":"..."}} and so on.
nlohmann::json toJson(const ProviderInstallPhase& phase);
Expected<ProviderInstallPhase> providerInstallPhaseFromJson(const nlohmann::json& json);

// The outcome of one run of a tool program.
struct InstallToolResult {
    int status { 0 };
    std::string standardOutput;
    std::string standardError;
};

// Puts one catalogue app on the machine: a verified download copied out of
// a disk image, a Homebrew cask, or the App Store page. Each install runs on
// a thread of its own and publishes its phases; a provider being installed
// ignores further requests until it completes or fails.
class CreativeProviderInstaller {
public:
    static constexpr std::string_view phaseDidChangeNotification = "kiv.creative.installer.phaseDidChange";
    static constexpr std::size_t writeBufferBytes = 1'048'576;
    static constexpr std::size_t brewErrorCharacters = 280;
    static constexpr int requiredStatus = 200;
    // Bounds on one app download; the idle limit is the HTTP client's own.
    static constexpr std::size_t maxDownloadBytes = std::size_t { 8 } << 30;
    static constexpr std::chrono::hours maxDownloadTime { 2 };

    using ToolRunner = std::function<InstallToolResult(const std::string& executable, const std::vector<std::string>& arguments)>;
    using PhaseObserver = std::function<void(const std::string& providerID, const ProviderInstallPhase& phase)>;

    struct Options {
        std::filesystem::path temporaryDirectory;
        std::filesystem::path applicationsFolder { "/Applications" };
        std::string diskImageTool { "/usr/bin/hdiutil" };
        std::string copyTool { "/bin/cp" };
        std::vector<std::string> brewCandidates { "/opt/homebrew/bin/brew", "/usr/local/bin/brew" };
        std::string envTool { "/usr/bin/env" };
        // Lowercase hex SHA-256 of each provider's download, by provider id;
        // a download without a pin is never installed.
        std::map<std::string, std::string> pinnedSHA256;
        // PEM file of the certificates to trust instead of the system's.
        std::string caFile;
        ToolRunner runTool;
        // Hands an App Store link to the system; why it did not open becomes
        // the failed install's reason.
        std::function<Expected<void>(const std::string& url)> openURL;
        // Called on the installing thread after each change, in order.
        PhaseObserver onPhase;
    };

    // The pins of the built-in catalogue's downloads.
    static std::map<std::string, std::string> catalogueSHA256();

    explicit CreativeProviderInstaller(Options options);
    ~CreativeProviderInstaller();
    CreativeProviderInstaller(const CreativeProviderInstaller&) = delete;
    CreativeProviderInstaller& operator=(const CreativeProviderInstaller&) = delete;

    // Starts the install and returns at once; does nothing while the
    // provider is already being installed.
    void install(const CreativeProvider& provider);

    std::map<std::string, ProviderInstallPhase> phases() const;
    // Waits for every install started so far.
    void waitForJobs();

    static InstallToolResult runProcess(const std::string& executable, const std::vector<std::string>& arguments);
    static std::optional<std::string> parseMountPoint(std::string_view plist);

private:
    void setPhase(const std::string& providerID, ProviderInstallPhase phase);
    void finish(const std::string& providerID, ProviderInstallPhase phase);
    void runDiskImageInstall(const CreativeProvider& provider, const CreativeInstallMethod::DmgDownload& method);
    void runBrewInstall(const CreativeProvider& provider, const std::string& caskName);
    std::optional<std::string> download(const CreativeProvider& provider, const std::string& url, const std::filesystem::path& file);
    std::optional<std::string> copyIntoPlace(const std::filesystem::path& source, const std::filesystem::path& destination);

    Options m_options;
    mutable std::mutex m_mutex;
    std::map<std::string, ProviderInstallPhase> m_phases;
    std::set<std::string> m_running;
    std::vector<std::jthread> m_jobs;
};

} // namespace kiv::brain
