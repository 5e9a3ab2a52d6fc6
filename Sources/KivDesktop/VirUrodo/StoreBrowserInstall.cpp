// The Mods browser's catalogue install: the bundle the soak-window ledger
// picks, the installer's events on the tile and in the toast bar, the
// outcome back to the ledger, then the refreshed lists.

#include "KivDesktop/VirUrodo/StoreBrowserModel.h"

#include "KivDesktop/VirUrodo/CatalogInstallPlan.h"
#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/SoakWindowLedger.h"

namespace kiv::desktop::mods {

namespace {

// The kind crosses over by its numeric value, so both Kind enums must keep the same enumerators in
// the same order.
CatalogInstallEvent tileEvent(const virurodo::CatalogInstallEvent& event)
{
    return { static_cast<CatalogInstallEvent::Kind>(event.kind), event.progress, event.text };
}

} // namespace

// An unknown id, an entry without a bundle URL and an entry with an empty URL all count as no
// bundle.
bool StoreBrowserModel::hasCatalogueBundle(const std::string& id) const
{
    auto entry = m_dependencies.catalogue.entry(id);
    return entry && entry->bundleURL && !entry->bundleURL->empty();
}

bool StoreBrowserModel::installSlotFilled() const
{
    return static_cast<bool>(m_dependencies.bridge.installFromCatalog);
}

void StoreBrowserModel::runCatalogInstall(const StoreModule& module)
{
    const auto& id = module.id;
    const auto& slot = m_dependencies.bridge.installFromCatalog;
    if (!slot) {
        showToast(InstallToast { id, std::string(virurodo::kInstallBridgeNotWired), true });
        return;
    }
    auto plan = planCatalogInstall(m_dependencies.ledger, id, m_dependencies.catalogue.entry(id));
    if (!plan) {
        showToast(InstallToast { id, std::string(kNoVerifiedBundle), true });
        return;
    }
    // Recorded before the slot is called, so an event the slot reports at once lands on top of
    // this state and is not overwritten by it.
    m_installStates.record(id, CatalogInstallEvent { CatalogInstallEvent::Kind::downloading, 0, {} });
    std::weak_ptr<bool> alive = m_alive;
    auto viewAlive = [alive] {
        auto held = alive.lock();
        return held && *held;
    };
    // Both callbacks hold copies of the id, since the module reference may be gone when they run.
    // The version is the planned one, so the outcome is booked on the bundle that was installed.
    slot(id, plan->url, plan->hash,
        [this, viewAlive, id](const virurodo::CatalogInstallEvent& event) {
            if (viewAlive())
                installEventArrived(id, tileEvent(event));
        },
        // The ledger outlives every view: the outcome counts even when the
        // view closed during the install.
        [this, viewAlive, id, version = plan->version, &ledger = m_dependencies.ledger](bool installed) {
            ledger.recordOutcome(id, version, installed ? virurodo::SoakAttempt::Result::ok : virurodo::SoakAttempt::Result::fail);
            if (!viewAlive())
                return;
            // The lists are gathered before the install state ends, so by then the tile's
            // installed flag already comes from the new registry state.
            refreshModules();
            m_installStates.finish(id, installed);
        });
}

void StoreBrowserModel::installEventArrived(const std::string& id, CatalogInstallEvent event)
{
    using Kind = CatalogInstallEvent::Kind;
    if (event.kind == Kind::failed)
        showToast(InstallToast { id, event.text, true });
    else if (event.kind == Kind::succeeded)
        showToast(InstallToast { id, "Installed " + event.text + ".", false });
    // The event is moved away here, so the toasts above have to read its text first.
    m_installStates.record(id, std::move(event));
}

} // namespace kiv::desktop::mods
