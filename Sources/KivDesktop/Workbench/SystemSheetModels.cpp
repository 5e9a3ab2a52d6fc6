/*
 * Feeds the launchpad, modules and chat history sheets from the app registry and the notification
 * center. The two app models rebuild their whole list in reload, store it, signal it and then pass
 * the figures to their app control. Their constructors only subscribe to changes, so the lists
 * stay empty until a first reload. Changing one module runs from toggle through the main queue to
 * change, with m_changing marking its id in between.
 */
#include "KivDesktop/Workbench/SystemSheetModels.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Workbench/SystemSheetAppControls.h"
#include "KivText/Text.h"

#include <QPointer>
#include <QVariantMap>

namespace kiv::desktop {

namespace {

QString shortName(const std::string& name)
{
    return QString::fromStdString(text::characterPrefix(name, kSheetNameCharacters));
}

// Runs reload on the main queue after each change of the installed apps. The callers' reload
// captures a bare this, so the QPointer must be tested first: a delivery may still be waiting when
// the owner is destroyed.
template<typename Reload>
notify::ObserverToken followInstalledApps(notify::NotificationCenter& center, MainQueue& mainQueue, QObject* owner, Reload reload)
{
    QPointer<QObject> guard(owner);
    return center.addObserver(
        appkit::KivAppRegistry::kInstalledAppsDidChange,
        [guard, reload](const notify::Notification&) {
            if (guard)
                reload();
        },
        mainQueue);
}

} // namespace

LaunchpadSheetModel::LaunchpadSheetModel(appkit::KivAppRegistry& registry, LaunchpadAppControl& control, notify::NotificationCenter& center,
    MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_control(control)
{
    m_changes = followInstalledApps(center, mainQueue, this, [this] { reload(); });
}

void LaunchpadSheetModel::reload()
{
    QVariantList apps;
    for (const auto& app : m_registry.all())
        apps.append(QVariantMap { { QStringLiteral("id"), QString::fromStdString(app->id()) },
            { QStringLiteral("displayName"), shortName(app->displayName()) }, { QStringLiteral("icon"), QString::fromStdString(app->icon()) } });
    m_apps = std::move(apps);
    Q_EMIT appsChanged();
    // The count comes from m_apps because the local list has been moved from.
    m_control.setCounts(static_cast<std::int64_t>(m_apps.size()), static_cast<std::int64_t>(m_registry.catalogCount()));
}

ModulesSheetModel::ModulesSheetModel(appkit::KivAppRegistry& registry, ModulesAppControl& control, WithdrawTools withdrawTools,
    notify::NotificationCenter& center, MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_control(control)
    , m_withdrawTools(std::move(withdrawTools))
    , m_mainQueue(mainQueue)
{
    m_changes = followInstalledApps(center, mainQueue, this, [this] { reload(); });
}

void ModulesSheetModel::reload()
{
    auto installed = m_registry.installedIDs();
    QVariantList entries;
    // Filled in the same pass as the rows, so both lists have the same order. The control gets the
    // full name, the sheet the shortened one.
    std::vector<ModulesAppControl::CatalogEntry> catalog;
    for (const auto& app : m_registry.catalog()) {
        auto id = app->id();
        bool isInstalled = installed.contains(id);
        entries.append(QVariantMap { { QStringLiteral("id"), QString::fromStdString(id) },
            { QStringLiteral("displayName"), shortName(app->displayName()) }, { QStringLiteral("icon"), QString::fromStdString(app->icon()) },
            { QStringLiteral("isRemovable"), app->isRemovable() }, { QStringLiteral("isInstalled"), isInstalled },
            { QStringLiteral("isChanging"), m_changing.contains(id) },
            { QStringLiteral("purpose"), QString::fromStdString(builtinAppPurpose(id)) } });
        catalog.push_back({ id, app->displayName(), isInstalled });
    }
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
    // Read before the call: argument evaluation order is not fixed, so the move could empty the
    // vector before its size is taken.
    auto catalogCount = static_cast<std::int64_t>(catalog.size());
    m_control.setCatalog(static_cast<std::int64_t>(installed.size()), catalogCount, std::move(catalog));
}

QVariantList ModulesSheetModel::filtered(const QString& query) const
{
    // With the query " Note " the needle is "note", which finds "Quick Notes" by name; a match in
    // the id alone is enough too.
    auto needle = text::lowercased(text::trimmed(query.toStdString(), " \t"));
    if (needle.empty())
        return m_entries;
    QVariantList matches;
    for (const auto& entry : m_entries) {
        auto row = entry.toMap();
        auto name = text::lowercased(row.value(QStringLiteral("displayName")).toString().toStdString());
        auto id = text::lowercased(row.value(QStringLiteral("id")).toString().toStdString());
        if (name.find(needle) != std::string::npos || id.find(needle) != std::string::npos)
            matches.append(entry);
    }
    return matches;
}

void ModulesSheetModel::toggle(const QString& id)
{
    auto key = id.toStdString();
    auto app = m_registry.app(key);
    // An id already in m_changing is waiting for its change, so a second click does nothing.
    if (!app || m_changing.contains(key))
        return;
    bool installed = m_registry.isInstalled(key);
    if (installed && !app->isRemovable())
        return;
    m_changing.insert(key);
    // Shows the row as changing before the work starts. The change itself is posted, so this call
    // returns to the event loop first.
    reload();
    QPointer<ModulesSheetModel> self(this);
    m_mainQueue.post([self, key, installed] {
        // The model may be gone by the time the queue gets here.
        if (self)
            self->change(key, installed);
    });
}

void ModulesSheetModel::change(const std::string& id, bool installed)
{
    if (installed) {
        (void)m_registry.uninstall(id);
        if (m_withdrawTools)
            m_withdrawTools(id);
    } else {
        (void)m_registry.install(id);
    }
    // Erased before the reload, or the rebuilt row would still be marked as changing and further
    // toggles would be ignored.
    m_changing.erase(id);
    reload();
}

ChatHistorySheetModel::ChatHistorySheetModel(notify::NotificationCenter& center, MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
{
    QPointer<ChatHistorySheetModel> self(this);
    // Both notifications lead to the same signal, and their content is not read. The guard covers
    // a delivery that arrives after the sheet's model is destroyed.
    for (const auto* name : { kOpenSession, kNewChat })
        m_observers.push_back(center.addObserver(
            name,
            [self](const notify::Notification&) {
                if (self)
                    Q_EMIT self->dismissRequested();
            },
            mainQueue));
}

} // namespace kiv::desktop

#include "moc_SystemSheetModels.cpp"
