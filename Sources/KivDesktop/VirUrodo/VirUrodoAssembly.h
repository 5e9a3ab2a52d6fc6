#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/VirUrodo/ModAdminBinding.h"

#include <chrono>
#include <memory>
#include <string_view>

namespace kiv::webdesigner {
class WebPublishService;
}
namespace kiv::virurodo {
class ModuleSubmissionsStore;
class PublicCatalogManager;
class RemoteCatalogStore;
class ReviewsStore;
class SoakWindowLedger;
class StripeConnectClient;
class SubscribedModulesStore;
class TrustedReporterStore;
}

namespace kiv::desktop {

class SubscribedModules;
class StoreSubscriptions;

// The module store's data and its administration, each made once: the
// public catalogue with its cache and fetch, the notify-me subscriptions
// (which the shell's arrival banners read, so this assembly is made before
// the shell), the reviews and trusted-reporter badges; the soak-window
// ledger, the submission queue, the public catalogue manager and the bridge
// through which the store reaches the desktop's module services, bound once
// the forge exists; the catalogue site's deploy and the creator payouts
// client. The store's views take them from here.
class VirUrodoAssembly {
public:
    // The payouts backend's address, a setting; https only.
    static constexpr std::string_view kPayoutsBaseURLKey = "payoutsBaseURL";
    static constexpr std::string_view kDefaultPayoutsBaseURL = "https://qavo.ai";
    static constexpr std::chrono::minutes kDeployLimit { 10 };

    explicit VirUrodoAssembly(DesktopCore& core);
    ~VirUrodoAssembly();
    VirUrodoAssembly(const VirUrodoAssembly&) = delete;
    VirUrodoAssembly& operator=(const VirUrodoAssembly&) = delete;

    virurodo::RemoteCatalogStore& catalogue() { return *m_catalogue; }
    virurodo::SubscribedModulesStore& subscribedModules() { return *m_subscribed; }
    virurodo::ReviewsStore& reviews() { return *m_reviews; }
    virurodo::TrustedReporterStore& trustedReporters() { return *m_trusted; }
    virurodo::SoakWindowLedger& soakLedger() { return *m_ledger; }
    virurodo::ModuleSubmissionsStore& submissions() { return *m_submissions; }
    virurodo::PublicCatalogManager& catalogManager() { return *m_manager; }
    virurodo::ModAdminBridge& bridge() { return *m_bridge; }
    virurodo::StripeConnectClient& payouts() { return *m_payouts; }
    // The subscriptions as the shell's seam, for `DesktopServices::subscriptions`.
    SubscribedModules& subscriptions();

    // Binds the bridge's identity, handle and preview slots over the
    // forge's services, the developer unlock and the desktop's module
    // loader (none when the program brought its own).
    void useForge(didodura::ModuleForgeServices& forge, const appkit::DevUnlock& devUnlock, didodura::ModuleLoader* loader);

private:
    DesktopCore& m_core;
    std::unique_ptr<virurodo::RemoteCatalogStore> m_catalogue;
    std::unique_ptr<virurodo::SubscribedModulesStore> m_subscribed;
    std::unique_ptr<StoreSubscriptions> m_subscriptions;
    std::unique_ptr<virurodo::ReviewsStore> m_reviews;
    std::unique_ptr<virurodo::TrustedReporterStore> m_trusted;
    std::unique_ptr<virurodo::SoakWindowLedger> m_ledger;
    std::unique_ptr<virurodo::ModuleSubmissionsStore> m_submissions;
    std::unique_ptr<virurodo::ModAdminBridge> m_bridge;
    // The catalogue site's deploy: the web designer's wrangler runner.
    std::unique_ptr<webdesigner::WebPublishService> m_publisher;
    std::unique_ptr<virurodo::PublicCatalogManager> m_manager;
    std::unique_ptr<virurodo::StripeConnectClient> m_payouts;
    // Last: its threads end before what they use.
    std::unique_ptr<base::BackgroundWork> m_work;
};

} // namespace kiv::desktop
