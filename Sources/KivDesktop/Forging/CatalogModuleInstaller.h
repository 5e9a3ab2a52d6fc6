#pragma once

#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBase/NlohmannJson.h"
#include "KivHttp/CancellationToken.h"
#include "KivNet/SafeFetch.h"
#include "KivVirUrodo/ModAdminBridge.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::desktop::forging {

using virurodo::CatalogInstallEvent;

struct CatalogInstallRequest {
    std::string modId;
    std::string bundleURL;
    std::optional<std::string> expectedHash;
    // The entry's creator handle and the key the catalogue binds to it.
    std::optional<std::string> creatorHandle {};
    std::optional<std::string> boundKey {};
    // This user's own publishing key.
    std::optional<std::string> ownKey {};
};

// How far one bundle may unpack: beyond either, the install stops and says
// which.
struct UnpackBounds {
    static constexpr std::uint64_t kMaxBytes = 512ull * 1024 * 1024;
    static constexpr std::size_t kMaxEntries = 10000;
    std::uint64_t maxBytes { kMaxBytes };
    std::size_t maxEntries { kMaxEntries };
};

// The module id as a folder name: letters, digits, "-" and "_" kept, runs
// of anything else one "_", none at either end.
std::string safeModuleID(std::string_view modId);

// Installs one module from the store's catalogue: downloads its archive into
// a fresh quarantine folder, checks the catalogue's hash, then, before
// anything is unpacked, every entry's name, the manifest's signature, that
// the signing key is the one the catalogue binds to the creator's handle (or
// this user's own), and the archive's count of entries and unpacked size
// against the bounds; it unpacks it, checks the file digests, and only then
// hands the bundle to the module loader. The work runs on a thread of
// its own; every event and the outcome are posted on the main queue, in
// order. A failed download, check or unpack leaves no folder behind.
class CatalogModuleInstaller {
public:
    static constexpr std::size_t kMaxBundleBytes = 100 * 1024 * 1024;
    static constexpr std::chrono::seconds kSilenceLimit { 60 };

    struct Installed {
        std::string displayName;
        // The module's target app.
        std::string appID {};
    };

    struct Dependencies {
        MainQueue& mainQueue;
        // `<data>/virurodo-quarantine`.
        std::string quarantineRoot;
        // Which addresses a bundle may come from, checked on every hop.
        net::TargetScreen screen;
        // Plain http is for local test servers only.
        bool allowPlainHTTP { false };
        std::string caFile {};
        // The module loader; runs on the installer's thread.
        std::function<Expected<Installed>(const std::string& manifestPath)> load;
        std::function<std::chrono::system_clock::time_point()> wallClock {};
        UnpackBounds bounds {};
    };

    explicit CatalogModuleInstaller(Dependencies dependencies);
    ~CatalogModuleInstaller();
    CatalogModuleInstaller(const CatalogModuleInstaller&) = delete;
    CatalogModuleInstaller& operator=(const CatalogModuleInstaller&) = delete;

    // Starts the install; `onEvent` hears each step and `done` whether the
    // module was installed, both on the main queue.
    void install(CatalogInstallRequest request, std::function<void(CatalogInstallEvent)> onEvent, std::function<void(bool)> done);

    // The install itself, on the calling thread; `emit` is called there.
    bool run(const CatalogInstallRequest& request, const std::function<void(CatalogInstallEvent)>& emit);

private:
    Expected<void> download(const std::string& url, const std::string& destination, const std::function<void(double)>& progress) const;
    struct CheckedManifest {
        // Inside the bundle folder.
        std::string path;
        nlohmann::json json;
    };
    Expected<CheckedManifest> checkBeforeUnpacking(const std::string& zipPath, const CatalogInstallRequest& request) const;
    Expected<void> checkSignature(const nlohmann::json& manifest, const CatalogInstallRequest& request) const;

    Dependencies m_deps;
    // Fired at quit, so a download in flight ends at once.
    std::shared_ptr<http::CancellationToken> m_quitting { http::CancellationToken::create() };
    std::vector<std::jthread> m_runs;
};

} // namespace kiv::desktop::forging
