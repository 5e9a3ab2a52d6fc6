#pragma once

#include "KivBase/Error.h"
#include "KivDidOdura/Publishing/StoreSite.h"
#include "KivNotifications/ForgeNoticeNames.h"
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace kiv::appkit {
class KivAppRegistry;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::didodura {

class ForgeJobRegistry;
class ForgeWorkerPool;
class ModuleLoader;
class VirUrodoGate;

// The assistant's install tools: forge_install checks a published bundle and
// answers at once with a job id while the build runs on the worker pool,
// forge_install_status reads the job, forge_uninstall and
// forge_installed_list work on the loader's index. A call refused for its
// arguments or what it names fails with the sentence the model reads; any
// thread may call them.
class ForgeInstallTools {
public:
    static constexpr const char* kStarted = notify::forge::kStarted;
    static constexpr const char* kCompleted = notify::forge::kCompleted;
    static constexpr const char* kFailed = notify::forge::kFailed;
    static constexpr const char* kDefaultCatalogueAddress = kStoreCatalogueURL.data();

    struct Dependencies {
        ModuleLoader& loader;
        VirUrodoGate& gate;
        appkit::KivAppRegistry& registry;
        ForgeJobRegistry& jobs;
        ForgeWorkerPool& pool;
        notify::NotificationCenter& center;
        // The quick source check run before a build; answers the refusal
        // reason, or nothing when the bundle may be built.
        std::function<std::optional<std::string>(const std::string& manifestPath)> structuralPreflight;
        // Makes the app the active app of the main window and then calls
        // `opened`; does neither when the window has no such hook (yet).
        // May return before the app is open. Absent: never opened.
        std::function<void(const std::string& appId, std::function<void()> opened)> openInDock;
        // Where "~" leads.
        std::string homeDirectory;
        // Named in the refusal of a bundle from elsewhere.
        std::string catalogueAddress = kDefaultCatalogueAddress;
        // One "[DidOdura] " line each; standard error when absent.
        std::function<void(const std::string&)> log;
    };

    explicit ForgeInstallTools(Dependencies dependencies);

    Expected<std::string> install(const nlohmann::json& arguments);
    Expected<std::string> installStatus(const nlohmann::json& arguments);
    Expected<std::string> uninstall(const nlohmann::json& arguments);
    Expected<std::string> installedList(const nlohmann::json& arguments);

    // The background job, run on a pool worker; ends in `installed` or `failed`.
    void runJob(const std::string& jobId, const std::string& manifestPath, const std::optional<std::string>& hostPackageRoot);

private:
    std::string expandedPath(const std::string& path) const;
    bool isInStoreQuarantine(const std::string& manifestPath) const;
    void failJob(const std::string& jobId, const std::string& text);
    void print(const std::string& line) const;

    Dependencies m_deps;
};

} // namespace kiv::didodura
