/*
 * Builds the module store's objects from the desktop core's options, folders, HTTP client and main
 * queue, and owns them. Construction follows dependency: the reviews exist before the trusted
 * reporters, the ledger before the catalogue manager and the bridge before the payouts client,
 * since each is handed the earlier one. The bridge is bound later, through useForge(). The helpers
 * choose file locations and the environment for the site's deploy.
 */
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"

#include "KivBase/BackgroundWork.h"
#include "KivBase/Environment.h"
#include "KivHttp/ProxyChoice.h"
#include "KivBase/Files.h"
#include "KivBase/UserDirectories.h"
#include "KivDesktop/VirUrodo/CatalogDeploy.h"
#include "KivDesktop/VirUrodo/ModAdminBinding.h"
#include "KivDesktop/VirUrodo/StoreSubscriptions.h"
#include "KivDidOdura/Publishing/StoreSite.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/PublicCatalogManager.h"
#include "KivVirUrodo/RemoteCatalogStore.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/SoakWindowLedger.h"
#include "KivVirUrodo/StripeConnectClient.h"
#include "KivVirUrodo/SubscribedModulesStore.h"
#include "KivVirUrodo/TrustedReporters.h"
#include "KivWebDesigner/Publish/WebPublishService.h"

#include <filesystem>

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
    // xdg-user-dirs marks a folder as disabled by pointing it at the home folder, so that answer
    // counts as unset: for the home /home/a, both "/home/a" and "/home/a/" lead to
    // /home/a/Documents.
    if (auto documents = base::xdgUserDirectory("XDG_DOCUMENTS_DIR"); documents && *documents != home && *documents != home + "/")
        return *documents;
    return home + "/Documents";
}

// wrangler sees the program's PATH and configuration folder, as the web
// designer's publishing does.
webdesigner::PublishSetup deploySetup(const DesktopCore& core)
{
    std::map<std::string, std::string> environment;
    if (core.options.publishEnvironment) {
        // An environment given in the options replaces the collected one whole; nothing from the
        // program's own is mixed in.
        environment = *core.options.publishEnvironment;
    } else {
        // An unset variable is left out of the map and not entered as empty text, which a child
        // process could tell apart.
        for (const char* name : { "PATH", "XDG_CONFIG_HOME" })
            if (auto value = base::environmentValue(name))
                environment[name] = *value;
        for (auto name : http::networkEnvironmentNames)
            if (auto value = base::environmentValue(std::string(name).c_str()))
                environment[std::string(name)] = *value;
    }
    webdesigner::PublishSetup setup;
    setup.homeDirectory = core.homeDirectory();
    setup.environment = std::move(environment);
    // Keep this fallback equal to the one the deploy callback in the constructor captures, so that
    // both parts of a deploy work with one domain.
    setup.pagesDomain = core.options.pagesDomain.value_or("pages.dev");
    return setup;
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
    m_bridge = std::make_unique<virurodo::ModAdminBridge>();
    m_publisher = std::make_unique<webdesigner::WebPublishService>(deploySetup(core));
    // The error_code overload keeps an unusable temporary folder from throwing out of the
    // constructor; the path is then empty.
    std::error_code noTemporaryFolder;
    // Without an override the limit is 10 minutes, passed on as 600000 ms.
    auto limit = options.catalogueDeployLimit.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(kDeployLimit));
    // The deploy callback reaches m_publisher through this object when it runs, while the limit
    // and the pages domain are copied in now. A push is announced as a post on the program's
    // notification centre.
    m_manager = std::make_unique<virurodo::PublicCatalogManager>(
        virurodo::PublicCatalogManager::Options { .settings = core.settings,
            .defaultSiteFolder = documentsFolder(core) + "/qavo-site",
            .defaultSiteBaseURL = std::string(didodura::kStoreSiteBaseURL),
            .ledger = *m_ledger,
            .clock = options.wallClock,
            .publishedModulesDirectory = layout.publishedModulesDirectory(),
            .temporaryDirectory = std::filesystem::temp_directory_path(noTemporaryFolder).string(),
            .deploy =
                [this, limit, pagesDomain = options.pagesDomain.value_or("pages.dev")](const std::string& folder, const std::string& base) {
                    return deployCatalogueSite(*m_publisher, folder, limit, base, pagesDomain);
                },
            .didPush = [&center = core.center] { center.post(std::string(virurodo::PublicCatalogManager::kDidPushCatalog)); } },
        core.mainQueue);
    // The base address is a callback that reads the setting each time it is called, so a changed
    // setting needs no new client; with none stored it answers the default.
    m_payouts = std::make_unique<virurodo::StripeConnectClient>(
        virurodo::StripeConnectClient::Options { .baseURL =
                                                     [&settings = core.settings] {
                                                         return settings.stringForKey(kPayoutsBaseURLKey).value_or(std::string(kDefaultPayoutsBaseURL));
                                                     },
            .caFile = options.payoutsCAFile,
            .bridge = *m_bridge,
            .openURL = [&opener = core.urlOpener](const std::string& url) { return opener.open(url); } },
        core.http, core.mainQueue);
    m_work = std::make_unique<base::BackgroundWork>(core.mainQueue);
}

// The bridge's bindings get m_work for their background jobs, and a null loader is passed on as it
// is.
void VirUrodoAssembly::useForge(didodura::ModuleForgeServices& forge, const appkit::DevUnlock& devUnlock, didodura::ModuleLoader* loader)
{
    bindModAdminBridge(*m_bridge,
        { .forge = forge, .devUnlock = devUnlock, .loader = loader, .publishedModulesDirectory = m_core.layout.publishedModulesDirectory(), .work = *m_work });
}

// Defined here because destroying the unique_ptr members needs their complete types, which the
// header only forward-declares.
VirUrodoAssembly::~VirUrodoAssembly() = default;

// Out of the header for a like reason: converting StoreSubscriptions to its base needs the class
// definition.
SubscribedModules& VirUrodoAssembly::subscriptions()
{
    return *m_subscriptions;
}

} // namespace kiv::desktop
