/*
 * Lets the control registry read and drive three system sheets: Launchpad, Modules and Quick
 * Notes. The shared base builds the schema and answers state reads, patches and actions, and asks
 * virtual hooks for what a sheet adds. Opening or closing is a round trip: the request goes out as
 * a notification, and the visible state changes only when setVisible is called. Counts and the
 * catalogue are pushed in by setters, which then announce the change. A sheet's action must be
 * known to both ownActions and hasAction: the first only lists it, the second lets invoke run it.
 */
#include "KivDesktop/Workbench/SystemSheetAppControls.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivNotifications/NotificationCenter.h"

namespace kiv::desktop {

using appcontrol::KivAppAction;
using appcontrol::KivAppControlError;
using appcontrol::KivAppParam;
using appcontrol::KivAppParamKind;
using appcontrol::KivAppState;
using appcontrol::KivAppValue;

namespace {

constexpr const char* kVisibleKey = "visible";
constexpr const char* kOpenAction = "open";
constexpr const char* kCloseAction = "close";
constexpr const char* kInstallAction = "install";
constexpr const char* kUninstallAction = "uninstall";
constexpr const char* kAddNoteAction = "add_note";

KivAppParam stringParam(const char* path, const char* label)
{
    return { path, label, std::nullopt, { KivAppParamKind::String {} } };
}

} // namespace

// The identity holds views and pointers, not copies of its texts, so these must outlive the
// control. The three sheets pass constants and literals.
SystemSheetAppControl::SystemSheetAppControl(Identity identity, appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center)
    : m_identity(identity)
    , m_registry(registry)
    , m_center(center)
{
}

appcontrol::KivAppSchema SystemSheetAppControl::schema() const
{
    appcontrol::KivAppSchema schema;
    schema.params.push_back({ kVisibleKey, "Visible", std::nullopt, { KivAppParamKind::Bool {} } });
    auto name = displayName();
    schema.actions.push_back({ kOpenAction, "Open " + name, std::nullopt, {} });
    schema.actions.push_back({ kCloseAction, "Close " + name, std::nullopt, {} });
    // The sheet's own actions follow open and close, so those two keep the same place in every
    // schema.
    for (auto& action : ownActions())
        schema.actions.push_back(std::move(action));
    return schema;
}

Expected<KivAppState> SystemSheetAppControl::getState()
{
    auto state = ownState();
    // Written after the sheet's own state, so the base's value wins if a sheet ever used the same
    // key.
    state[kVisibleKey] = m_visible;
    return state;
}

Expected<KivAppState> SystemSheetAppControl::applyPatch(const KivAppState& patch)
{
    if (auto visible = patch.find(kVisibleKey); visible != patch.end()) {
        const auto* wanted = visible->second.asBool();
        // A value that is not a bool fails here, before anything is posted or published.
        if (!wanted)
            return KivAppControlError::typeMismatch(kVisibleKey, "bool").failure();
        // Only a request: m_visible is not written here. With a closed sheet and a patch of
        // visible = true, the state returned below still says false unless setVisible has been
        // called by then.
        post(*wanted ? m_identity.openNotification : m_identity.closeNotification);
    }
    return published();
}

Expected<KivAppState> SystemSheetAppControl::invoke(const std::string& action, const KivAppState& args)
{
    // The shared names are matched first, so a sheet's own action named open or close would never
    // reach runAction.
    if (action == kOpenAction) {
        post(m_identity.openNotification);
    } else if (action == kCloseAction) {
        post(m_identity.closeNotification);
    } else if (hasAction(action)) {
        // A failed action returns from here, so no state is published for it.
        KIV_TRY(runAction(action, args));
    } else {
        return KivAppControlError::unknownAction(action).failure();
    }
    return published();
}

void SystemSheetAppControl::setVisible(bool visible)
{
    // Stored before the announcement, so a listener that reads the state in response sees the new
    // value. The announcement goes out even if the value did not change.
    m_visible = visible;
    notifyExternalChange();
}

void SystemSheetAppControl::notifyExternalChange()
{
    m_registry.notifyStateChanged(appId());
}

bool SystemSheetAppControl::hasAction(const std::string&) const
{
    return false;
}

// Reached only if a subclass accepts a name in hasAction without overriding this method.
Expected<void> SystemSheetAppControl::runAction(const std::string& action, const KivAppState&)
{
    return KivAppControlError::unknownAction(action).failure();
}

Expected<std::string> SystemSheetAppControl::stringArgument(const KivAppState& args, const std::string& key)
{
    auto found = args.find(key);
    // A missing key and a value that is not text both end as a null pointer, so they give the same
    // type mismatch.
    const auto* text = found == args.end() ? nullptr : found->second.asString();
    if (!text)
        return KivAppControlError::typeMismatch(key, "string").failure();
    return *text;
}

// Ends each successful patch and action. It sends the complete state to the registry, where
// notifyExternalChange passes only the app id, and gives the caller the very state it sent.
KivAppState SystemSheetAppControl::published()
{
    auto state = getState().value_or(KivAppState {});
    m_registry.sendStateChange({ appId(), state });
    return state;
}

void SystemSheetAppControl::post(const char* name, nlohmann::json object)
{
    m_center.post(notify::Notification { name, std::move(object) });
}

LaunchpadAppControl::LaunchpadAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center)
    : SystemSheetAppControl({ kAppID, "Launchpad", systemsheets::kOpenLaunchpad, systemsheets::kCloseLaunchpad }, registry, center)
{
}

void LaunchpadAppControl::setCounts(std::int64_t installed, std::int64_t catalog)
{
    m_installedCount = installed;
    m_catalogCount = catalog;
    notifyExternalChange();
}

KivAppState LaunchpadAppControl::ownState() const
{
    return { { "installedCount", m_installedCount }, { "catalogCount", m_catalogCount } };
}

ModulesAppControl::ModulesAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center, appkit::KivAppRegistry& apps,
    WithdrawTools withdrawTools)
    : SystemSheetAppControl({ kAppID, "Modules", systemsheets::kOpenModules, systemsheets::kCloseModules }, registry, center)
    , m_apps(apps)
    , m_withdrawTools(std::move(withdrawTools))
{
}

// Replaces the counts and the entries together and announces them once, so no listener is told of
// a new count while the old list is still in place.
void ModulesAppControl::setCatalog(std::int64_t installed, std::int64_t catalog, std::vector<CatalogEntry> entries)
{
    m_installedCount = installed;
    m_catalogCount = catalog;
    m_entries = std::move(entries);
    notifyExternalChange();
}

KivAppState ModulesAppControl::ownState() const
{
    KivAppValue::Array apps;
    for (const auto& entry : m_entries)
        apps.push_back(KivAppValue::Object { { "id", entry.id }, { "displayName", entry.displayName }, { "isInstalled", entry.isInstalled } });
    return { { "installedCount", m_installedCount }, { "catalogCount", m_catalogCount }, { "apps", std::move(apps) } };
}

std::vector<KivAppAction> ModulesAppControl::ownActions() const
{
    return {
        { kInstallAction, "Install Module", "Add a module from the catalog to the dock/launchpad.", { stringParam("id", "Module id") } },
        { kUninstallAction, "Uninstall Module", "Remove an installed module (catalog entry stays for reinstall).",
            { stringParam("id", "Module id") } },
    };
}

bool ModulesAppControl::hasAction(const std::string& action) const
{
    return action == kInstallAction || action == kUninstallAction;
}

Expected<void> ModulesAppControl::runAction(const std::string& action, const KivAppState& args)
{
    // Both actions need the id, so a missing one fails before the registry is touched.
    auto id = KIV_TRY(stringArgument(args, "id"));
    if (action == kUninstallAction)
        return uninstall(id);
    if (!m_apps.install(id))
        return KivAppControlError::actionFailed(action, "no registered module has the id '" + id + "'").failure();
    return {};
}

// Checks from the outside in: the module must be registered and installed, then removable, and
// then the registry must succeed. Each refusal has its own message, and all of them leave the
// tools in place.
Expected<void> ModulesAppControl::uninstall(const std::string& id)
{
    auto app = m_apps.app(id);
    if (!app || !m_apps.isInstalled(id))
        return KivAppControlError::actionFailed(kUninstallAction, "no installed module has the id '" + id + "'").failure();
    if (!app->isRemovable())
        return KivAppControlError::actionFailed(kUninstallAction, "not removable").failure();
    if (!m_apps.uninstall(id))
        return KivAppControlError::actionFailed(kUninstallAction, "the app registry could not remove '" + id + "'").failure();
    // Comes last so that a module that stays installed keeps its tools. The callback is optional,
    // and calling an empty std::function would throw.
    if (m_withdrawTools)
        m_withdrawTools(id);
    return {};
}

QuickNotesAppControl::QuickNotesAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center)
    : SystemSheetAppControl({ kAppID, "Quick Notes", systemsheets::kOpenQuickNotes, systemsheets::kCloseQuickNotes }, registry, center)
{
}

void QuickNotesAppControl::setCounts(std::int64_t notes, std::int64_t folders)
{
    m_noteCount = notes;
    m_folderCount = folders;
    notifyExternalChange();
}

KivAppState QuickNotesAppControl::ownState() const
{
    return { { "noteCount", m_noteCount }, { "folderCount", m_folderCount } };
}

std::vector<KivAppAction> QuickNotesAppControl::ownActions() const
{
    return { { kAddNoteAction, "Add Note", "Create a new quick note with the given body text.", { stringParam("text", "Note text") } } };
}

bool QuickNotesAppControl::hasAction(const std::string& action) const
{
    return action == kAddNoteAction;
}

void QuickNotesAppControl::setAddNote(AddNote addNote)
{
    // The lock covers a replacement that meets a running add_note action. An empty function puts
    // the control back to its not-ready answer.
    std::lock_guard lock(m_addNoteMutex);
    m_addNote = std::move(addNote);
}

// The assistant is told a note was added only once it is kept.
Expected<void> QuickNotesAppControl::runAction(const std::string&, const KivAppState& args)
{
    auto text = KIV_TRY(stringArgument(args, "text"));
    // The callback is copied under the lock and called after it is released. Calling it under the
    // lock would deadlock if it led back to setAddNote, since the mutex is not recursive, and
    // would make the owner wait while a note is stored. The copy also means that a call already
    // under way can outlast setAddNote clearing the member.
    AddNote addNote;
    {
        std::lock_guard lock(m_addNoteMutex);
        addNote = m_addNote;
    }
    // Empty until the owner has set a callback, and again after it was cleared; the caller gets a
    // failure it can retry.
    if (!addNote)
        return fail("Quick Notes is not ready yet: the window is still starting. Try again in a moment.");
    return addNote(text);
}

SystemSheetControlSet::SystemSheetControlSet(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center,
    appkit::KivAppRegistry& apps, ModulesAppControl::WithdrawTools withdrawTools)
    : m_registry(registry)
    , m_launchpad(std::make_shared<LaunchpadAppControl>(registry, center))
    , m_modules(std::make_shared<ModulesAppControl>(registry, center, apps, std::move(withdrawTools)))
    , m_quickNotes(std::make_shared<QuickNotesAppControl>(registry, center))
{
}

void SystemSheetControlSet::setVisible(SystemSheet sheet, bool visible)
{
    // There is no default case, so a sheet added to the enum needs its own case here to have its
    // visibility mirrored.
    switch (sheet) {
    case SystemSheet::launchpad:
        return m_launchpad->setVisible(visible);
    case SystemSheet::modules:
        return m_modules->setVisible(visible);
    case SystemSheet::quickNotes:
        return m_quickNotes->setVisible(visible);
    }
}

// Kept apart from construction, so the owner decides when the controls are registered.
void SystemSheetControlSet::registerAll()
{
    m_registry.registerApp(m_launchpad);
    m_registry.registerApp(m_modules);
    m_registry.registerApp(m_quickNotes);
}

} // namespace kiv::desktop
