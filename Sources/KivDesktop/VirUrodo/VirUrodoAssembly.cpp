#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"

#include "KivBase/BackgroundWork.h"
#include "KivBase/Files.h"
#include "KivBase/UserDirectories.h"
#include "KivDesktop/VirUrodo/ModAdminBinding.h"
#include "KivDesktop/VirUrodo/StoreSubscriptions.h"
#include "KivDidOdura/Publishing/StoreSite.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/PublicCatalogManager.h"
#include "KivVirUrodo/RemoteCatalogStore.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/SoakWindowLedger.h"
#include "KivVirUrodo/SubscribedModulesStore.h"
#include "KivVirUrodo/TrustedReporters.h"

namespace kiv::desktop {

namespace {

// The store's own folder, "KIV/mod-store", beside the "Kiv" folder.
std::string modStoreDirectory(const base::DataLayout& layout)
{
    return base::parentDirectory(layout.support) + "/KIV/mod-store";
}

// The Documents folder the catalogue site folder defaults into.
std::string documentsFolder(const DesktopCore& core)
{
    if (core.options.documentsDirectory)
        return *core.options.documentsDirectory;
    auto home = core.homeDirectory();
    if (auto documents = base::xdgUserDirectory("XDG_DOCUMENTS_DIR"); documents && *documents != home && *documents != home + "/")
        return *documents;
    return home + "/Documents";
}

} // namespace

VirUrodoAssembly::VirUrodoAssembly(DesktopCore& core)
    : m_core(core)
{
    const auto& options = core.options;
    const auto& layout = core.layout;
    m_catalogue = std::make_unique<virurodo::RemoteCatalogStore>(
        virurodo::RemoteCatalogStore::Options { .remoteURL = options.storeCatalogueURL,
            .caFile = options.storeCatalogueCAFile,
            .allowPlainHttp = options.storeCatalogueAllowsHttp,
            .cacheFile = layout.support + "/" + std::string(virurodo::RemoteCatalogStore::kCacheFileName),
            .clock = options.wallClock },
        core.http, core.mainQueue);
    m_subscribed = std::make_unique<virurodo::SubscribedModulesStore>(
        layout.data + "/" + std::string(virurodo::SubscribedModulesStore::kFileName), core.mainQueue, options.wallClock);
    m_subscriptions = std::make_unique<StoreSubscriptions>(*m_subscribed);
    auto store = modStoreDirectory(layout);
    m_reviews = std::make_unique<virurodo::ReviewsStore>(store + "/" + std::string(virurodo::ReviewsStore::kFileName), core.mainQueue, options.wallClock);
    m_trusted = std::make_unique<virurodo::TrustedReporterStore>(
        store + "/" + std::string(virurodo::TrustedReporterStore::kFileName), *m_reviews, core.mainQueue, options.wallClock);
    m_ledger = std::make_unique<virurodo::SoakWindowLedger>(store + "/" + std::string(virurodo::SoakWindowLedger::kFileName), core.mainQueue, options.wallClock);
    m_submissions = std::make_unique<virurodo::ModuleSubmissionsStore>(
        layout.support + "/" + std::string(virurodo::ModuleSubmissionsStore::kFileName), core.mainQueue, options.wallClock);
    m_manager = std::make_unique<virurodo::PublicCatalogManager>(
        virurodo::PublicCatalogManager::Options { .settings = core.settings,
            .defaultSiteFolder = documentsFolder(core) + "/qavo-site",
            .defaultSiteBaseURL = std::string(didodura::kStoreSiteBaseURL),
            .ledger = *m_ledger,
            .clock = options.wallClock },
        core.mainQueue);
    m_bridge = std::make_unique<virurodo::ModAdminBridge>();
    m_work = std::make_unique<base::BackgroundWork>(core.mainQueue);
}

void VirUrodoAssembly::useForge(didodura::ModuleForgeServices& forge, const appkit::DevUnlock& devUnlock, didodura::ModuleLoader* loader)
{
    bindModAdminBridge(*m_bridge,
        { .forge = forge, .devUnlock = devUnlock, .loader = loader, .publishedModulesDirectory = m_core.layout.publishedModulesDirectory(), .work = *m_work });
}

VirUrodoAssembly::~VirUrodoAssembly() = default;

SubscribedModules& VirUrodoAssembly::subscriptions()
{
    return *m_subscriptions;
}

} // namespace kiv::desktop
