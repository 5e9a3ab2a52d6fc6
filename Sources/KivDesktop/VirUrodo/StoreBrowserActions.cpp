// The Mods browser's tile actions, its preview and its notices: the half of
// the model that acts on a module rather than listing them.

#include "KivDesktop/VirUrodo/StoreBrowserModel.h"

#include "KivDesktop/VirUrodo/QtText.h"
#include "KivAppControl/AppHooks.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivDesktop/VirUrodo/StoreCuration.h"
#include "KivDesktop/VirUrodo/StorePreview.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QLocale>

#include <fmt/format.h>

#include <algorithm>

namespace kiv::desktop::mods {

namespace {

constexpr std::string_view kOpenUnavailable = "Opening is not available yet.";

// These strings travel to QML through menuItems and come back to chooseMenuItem, which compares
// them literally. A new or renamed key must be changed in both places.
std::string_view actionKey(TileMenuAction action)
{
    switch (action) {
    case TileMenuAction::open:
        return "open";
    case TileMenuAction::install:
        return "install";
    case TileMenuAction::remove:
        return "remove";
    case TileMenuAction::deleteDraft:
        return "deleteDraft";
    case TileMenuAction::copyID:
        return "copyID";
    }
    return "";
}

} // namespace

// The pointer leads into m_gathered.modules and is valid only while that list is left alone. Null
// means the id is not listed now.
const StoreModule* StoreBrowserModel::moduleNamed(const std::string& id) const
{
    auto found = std::ranges::find_if(m_gathered.modules, [&](const StoreModule& module) { return module.id == id; });
    return found == m_gathered.modules.end() ? nullptr : &*found;
}

bool StoreBrowserModel::canOpen() const
{
    return static_cast<bool>(m_dependencies.dock.setActiveAppID);
}

StoreBrowserModel::Badge StoreBrowserModel::tileBadge(const std::string& id) const
{
    auto event = m_installStates.event(id);
    // An install event with a label outranks the other badges, so a running or failed install
    // shows even on a module that is coming soon.
    if (auto label = installStatusLabel(event)) {
        auto kind = event->kind;
        return { *label, kind == CatalogInstallEvent::Kind::succeeded ? "green" : kind == CatalogInstallEvent::Kind::failed ? "red" : "orange" };
    }
    if (visibilityOf(m_gathered, id) != appkit::AppVisibility::comingSoon)
        return {};
    // A followed module that is coming soon gets the bell in place of the "SOON" text.
    if (m_dependencies.followed.subscribedIDs().contains(id))
        return { "bell.fill", "green" };
    return { "SOON", "orange" };
}

std::string StoreBrowserModel::priceLine(const std::string& id) const
{
    // Any install event blanks the price. After that a known price is shown even for an installed
    // module, while "Free" is limited to modules that are neither priced nor installed.
    if (m_installStates.hasEvent(id))
        return {};
    if (auto price = m_dependencies.catalogue.priceUSD(id))
        return formatPrice(*price);
    return m_gathered.installedIDs.contains(id) ? std::string() : std::string("Free");
}

void StoreBrowserModel::rowsChanged()
{
    // With no rows the last index would be index(-1), which is invalid, so nothing is emitted.
    if (count() > 0)
        Q_EMIT dataChanged(index(0), index(count() - 1));
}

void StoreBrowserModel::leave(const QString& id)
{
    // Only the tile now previewed can be left. If the pointer enters B before A reports its leave,
    // the late leave of A is ignored and B stays.
    if (!m_hovered || *m_hovered != id.toStdString())
        return;
    // Remembered even while the preview is held, since holdPreview uses it to tell whether the
    // pointer is still on the tile.
    m_lastLeft = m_hovered;
    if (!m_previewHeld)
        setHovered(std::nullopt);
}

// Enter and leave of one pointer move may come in either order.
void StoreBrowserModel::holdPreview(bool held)
{
    m_previewHeld = held;
    if (held) {
        // Covers the order where the tile was left first and its preview already dropped: the last
        // tile is brought back, provided it is still listed.
        if (!m_hovered && m_lastLeft && moduleNamed(*m_lastLeft))
            setHovered(m_lastLeft);
        return;
    }
    // On release the preview goes only if its tile was the last one left. If the pointer has
    // meanwhile entered another tile, that one stays.
    if (m_hovered && m_hovered == m_lastLeft)
        setHovered(std::nullopt);
}

void StoreBrowserModel::tap(const QString& idText)
{
    auto id = idText.toStdString();
    const auto* module = moduleNamed(id);
    if (!module)
        return;
    // All the facts are gathered here and decideTap makes the choice, so the switch below only
    // carries it out.
    auto decision = decideTap({ .displayed = visibilityOf(m_gathered, id),
        .installed = m_gathered.installedIDs.contains(id),
        .installing = m_installStates.isInstalling(id),
        .hasCatalogueBundle = hasCatalogueBundle(id),
        .installSlotFilled = installSlotFilled() });
    switch (decision) {
    case TapDecision::nothing:
        return;
    case TapDecision::notifyMe:
        // Tapping the same tile again while its notice is open emits no second signal.
        if (m_notifyTarget != id) {
            m_notifyTarget = id;
            Q_EMIT notifyTargetIDChanged();
        }
        return;
    case TapDecision::open:
        open(id);
        return;
    case TapDecision::catalogueInstall:
        runCatalogInstall(*module);
        return;
    case TapDecision::registryInstall:
        registryInstall(*module);
        return;
    }
}

QVariantList StoreBrowserModel::menuItems(const QString& idText) const
{
    QVariantList items;
    const auto* module = moduleNamed(idText.toStdString());
    if (!module)
        return items;
    for (const auto& item :
        tileMenuItems({ *module, m_tab, m_gathered.installedIDs.contains(module->id), m_dependencies.devMode() })) {
        // Opening is the only entry that can be disabled; it stays in the menu with a tooltip
        // saying why.
        bool enabled = item.action != TileMenuAction::open || canOpen();
        items.push_back(QVariantMap { { "action", qtext(actionKey(item.action)) },
            { "label", qtext(item.label) },
            { "symbol", qtext(item.symbol) },
            { "destructive", item.destructive },
            { "enabled", enabled },
            { "tooltip", enabled ? QString() : qtext(kOpenUnavailable) } });
    }
    return items;
}

void StoreBrowserModel::chooseMenuItem(const QString& idText, const QString& action)
{
    const auto* module = moduleNamed(idText.toStdString());
    if (!module)
        return;
    // A copy, because the actions below change the registry and refresh the modules, and must not
    // depend on an entry of the list meanwhile.
    auto chosen = *module;
    if (action == "open")
        open(chosen.id);
    else if (action == "install")
        registryInstall(chosen);
    else if (action == "remove")
        registryRemove(chosen);
    else if (action == "deleteDraft")
        deleteDraft(chosen);
    else if (action == "copyID")
        QGuiApplication::clipboard()->setText(qtext(chosen.id));
}

void StoreBrowserModel::open(const std::string& id)
{
    if (m_dependencies.dock.setActiveAppID)
        m_dependencies.dock.setActiveAppID(id);
}

void StoreBrowserModel::registryInstall(const StoreModule& module)
{
    // Success is silent; only a failure shows a toast. The refresh follows in both cases so that
    // the tiles match the registry.
    if (!m_dependencies.registry.install(module.id))
        showToast(InstallToast { module.id, fmt::format("Couldn't install {}.", module.displayName), true });
    refreshModules();
}

void StoreBrowserModel::registryRemove(const StoreModule& module)
{
    if (!m_dependencies.registry.uninstall(module.id))
        showToast(InstallToast { module.id, fmt::format("Couldn't remove {}.", module.displayName), true });
    refreshModules();
}

// The draft goes only once the module left the registry, so a module that
// stays installed never loses its sources.
void StoreBrowserModel::deleteDraft(const StoreModule& module)
{
    if (!m_dependencies.registry.uninstall(module.id)) {
        showToast(InstallToast { module.id, fmt::format("Couldn't remove {}.", module.displayName), true });
    } else if (!m_dependencies.dock.deleteDraftByTargetAppID) {
        // From this branch on the module has already left the registry, so these messages speak of
        // the draft alone. A missing delete hook gets its own message, apart from a deletion that
        // was tried and failed.
        showToast(InstallToast { module.id, "Draft deletion is not available.", true });
    } else if (m_dependencies.dock.deleteDraftByTargetAppID(module.id)) {
        showToast(InstallToast { module.id, "Draft deleted", false });
    } else {
        showToast(InstallToast { module.id, "Couldn't delete draft", true });
    }
    refreshModules();
}

void StoreBrowserModel::subscribe(const QString& id)
{
    m_dependencies.followed.subscribe(id.toStdString());
    dismissNotify();
    // Following alters badges but installs nothing, so the rows are recomputed without a refresh
    // of the modules.
    recompute();
}

void StoreBrowserModel::unsubscribe(const QString& id)
{
    m_dependencies.followed.unsubscribe(id.toStdString());
    dismissNotify();
    recompute();
}

void StoreBrowserModel::dismissNotify()
{
    if (!m_notifyTarget)
        return;
    m_notifyTarget.reset();
    Q_EMIT notifyTargetIDChanged();
}

void StoreBrowserModel::openDetail(const QString& idText)
{
    auto id = idText.toStdString();
    const auto* module = moduleNamed(id);
    // The old model is deleted later, not at once, because a view may still be bound to it during
    // this call.
    if (m_detail)
        m_detail->deleteLater();
    m_detail = nullptr;
    if (m_dependencies.makeDetail) {
        // An id that is not listed still opens its sheet, with the id standing in for the name.
        m_detail = m_dependencies.makeDetail(id, module ? module->displayName : id);
        // The browser model takes ownership, so an open detail model is destroyed with it.
        m_detail->setParent(this);
    }
    // The sheet id is set even without a detail factory; m_detail is then null. Both members are
    // settled before the signal, so a view reacting to it sees a matching pair.
    m_detailSheet = id;
    Q_EMIT detailSheetIDChanged();
}

void StoreBrowserModel::closeDetail()
{
    if (!m_detailSheet)
        return;
    m_detailSheet.reset();
    if (m_detail)
        m_detail->deleteLater();
    m_detail = nullptr;
    // Emitted last, once the id is cleared and m_detail no longer points to the model awaiting
    // deletion.
    Q_EMIT detailSheetIDChanged();
}

void StoreBrowserModel::dismissToast()
{
    showToast(std::nullopt);
}

void StoreBrowserModel::showToast(std::optional<InstallToast> toast)
{
    if (toast == m_toast)
        return;
    // Read before the toast is replaced, since the old state is gone afterwards. Going from one
    // error to another emits only the text change.
    bool wasError = toastIsError();
    m_toast = std::move(toast);
    Q_EMIT toastTextChanged();
    if (wasError != toastIsError())
        Q_EMIT toastIsErrorChanged();
}

QString StoreBrowserModel::notifyTargetID() const
{
    // An empty string tells QML that no notice is open; detailSheetID and toastText follow the
    // same rule.
    return m_notifyTarget ? qtext(*m_notifyTarget) : QString();
}

QString StoreBrowserModel::detailSheetID() const
{
    return m_detailSheet ? qtext(*m_detailSheet) : QString();
}

QString StoreBrowserModel::toastText() const
{
    return m_toast ? qtext(m_toast->message) : QString();
}

QVariantMap StoreBrowserModel::preview() const
{
    auto updated = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    const auto* module = m_hovered ? moduleNamed(*m_hovered) : nullptr;
    // A hovered module that has dropped out of the list falls back to the general preview, the
    // same as no hover at all. Views should test "focused" before reading keys such as "status",
    // which only the module preview has.
    if (!module)
        return { { "focused", false }, { "icon", "shippingbox" }, { "title", "Vir Urodo" },
            { "description", "Browse modules built for Kiv. Hover any tile to preview." },
            // Your Mods' installed tiles, not every module the store lists.
            { "installed", QString::number(m_installedTiles) }, { "updated", updated } };
    auto review = reviewLine(m_dependencies.reviews.aggregate(module->id));
    // "hasReviews" separates a real rating from the fallback texts: without a review line the
    // average is empty and the count reads "No reviews yet".
    return { { "focused", true }, { "id", qtext(module->id) }, { "icon", qtext(module->icon) }, { "title", qtext(module->displayName) },
        { "description", qtext(previewDescription(moduleDescription(module->id, m_dependencies.catalogue.description(module->id)))) },
        { "status", qtext(previewStatus(m_gathered, module->id)) }, { "updated", updated }, { "identifier", qtext(module->id) },
        { "hasReviews", review.has_value() }, { "average", review ? qtext(review->first) : QString() },
        { "reviewCount", review ? qtext(review->second) : QString("No reviews yet") } };
}

} // namespace kiv::desktop::mods
