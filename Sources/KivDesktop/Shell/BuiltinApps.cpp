/*
 * Holds the fixed table of built-in apps and enters them into the registry in table order, each as
 * the app supplied for its id or else as a placeholder. Registration is cut into ranges of rows so
 * that the extra steps for the wiki, World and the web designer run at set points between them.
 * The store administration app stands outside the table and follows developer mode. Once the rows
 * are in, defaults are seeded, controls registered and installed apps activated, and the
 * subscriptions get the resulting visibility last.
 */
#include "KivDesktop/Shell/BuiltinApps.h"

#include "KivBase/KIVLog.h"
#include "KivDesktop/Shell/DesktopApp.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivNotifications/NotificationCenter.h"

#include <cstdio>

namespace kiv::desktop {

namespace {

// Rows of the table by position: 1-2, wiki (3), 4-9, 10-15, 16.
constexpr std::size_t kWikiRow = 2;
// Zero-based index into the table, like its neighbours: the ninth row, World, is index 8. Adding,
// removing or moving a row means adjusting these constants, because the ranges in
// registerBuiltinApps are built from them.
constexpr std::size_t kWorldRow = 8;
constexpr std::size_t kModelsRow = 15;

std::shared_ptr<DesktopApp> placeholder(const BuiltinAppEntry& entry)
{
    return std::make_shared<PlaceholderApp>(entry.id, entry.displayName, entry.icon, entry.removable);
}

// An entry in ownApps must not hold a null pointer: it is returned as it is, without falling back
// to the placeholder, and registerWikiApp calls id() on the result.
std::shared_ptr<DesktopApp> appForRow(const BuiltinAppRegistration& registration, const BuiltinAppEntry& entry)
{
    if (auto own = registration.ownApps.find(entry.id); own != registration.ownApps.end())
        return own->second;
    return placeholder(entry);
}

// Both ends are included, so first 3 and last 8 register six apps, Mods to World. Indexing is
// unchecked: last must stay below the table's size. A first beyond last registers nothing.
void registerRows(const BuiltinAppRegistration& registration, std::size_t first, std::size_t last)
{
    const auto& table = builtinAppTable();
    for (auto row = first; row <= last; ++row)
        registration.registry.registerApp(appForRow(registration, table[row]));
}

// Each step also goes to the program's trace, tagged "Wiki"; a line that
// cannot be written is dropped and the registration goes on.
void registerWikiApp(const BuiltinAppRegistration& registration)
{
    auto trace = [&](std::string_view message) {
        if (registration.trace)
            registration.trace->append("Wiki", message);
    };
    auto& registry = registration.registry;
    // An empty memoryAvailable counts as no memory. The answer only goes into the trace text; the
    // wiki is registered either way.
    bool memory = registration.memoryAvailable && registration.memoryAvailable();
    trace(std::string("registerWikiApp called (memoryStore=") + (memory ? "set" : "none") + ")");
    base::KIVLog::debug("registering " + std::string(kWikiAppID), "WikiApp");
    auto app = appForRow(registration, builtinAppTable()[kWikiRow]);
    trace("WikiApp instance created (id=" + app->id() + ")");
    registry.registerApp(app);
    trace("registry.register returned");
    registry.ensureCoreInstalled(kWikiAppID);
    trace("ensureCoreInstalled returned");
    // Read back from the registry for the trace alone; no later step depends on either answer.
    bool registered = registry.app(kWikiAppID) != nullptr;
    bool installed = registry.installedIDs().contains(kWikiAppID);
    trace(std::string("Verify: registry holds the app \u2192 ") + (registered ? "true" : "false") + ", installed.contains \u2192 "
        + (installed ? "true" : "false"));
    base::KIVLog::debug(std::string(kWikiAppID) + " registered and installed", "WikiApp");
}

void handOverVisibility(appkit::KivAppRegistry& registry, SubscribedModules& subscriptions)
{
    // Keyed by app id, and taken as one snapshot so that reconcile sees all apps together rather
    // than one change at a time.
    std::map<std::string, appkit::AppVisibility> visibility;
    for (const auto& app : registry.all())
        visibility[app->id()] = registry.visibility(app->id());
    subscriptions.reconcile(visibility);
}

} // namespace

// Built on the first call and kept until the program ends, so references to its rows stay valid.
const std::vector<BuiltinAppEntry>& builtinAppTable()
{
    static const std::vector<BuiltinAppEntry> table {
        { "kiv.settings", "Settings", "gearshape.fill", false, "Themes, keys, voice and every other setting" },
        { "kiv.memory", "Mind", "brain", false, "What Kiv remembers of you, to browse and edit" },
        { kWikiAppID, "Wiki", "books.vertical.fill", false, "Your notes and documents as linked pages" },
        { "kiv.virurodo", "Mods", "shippingbox", false, "Modules to find, install and make" },
        { "kiv.agents", "Agents", "person.2.fill", false, "The agents you chat with, their models and personalities" },
        { "kiv.chats", "Chats", "bubble.left.and.bubble.right.fill", true, "Every chat, searchable, in folders" },
        { "ai.qavo.apps.canvas", "Canvas", "paintpalette", true, "Pages, drawings and web views the assistant makes" },
        { "ai.qavo.apps.creations", "Creations", "wand.and.stars", true, "The pictures, songs and videos you made" },
        { kWorldAppID, "World", "globe.americas", false, "Your machines on the mesh, on a globe" },
        { "kiv.activity", "Activity", "waveform.path.ecg", true, "What the brain and its agents are doing" },
        { "kiv.exercise", "Exercise", "figure.strengthtraining.traditional", true, "Workouts to follow and log" },
        { "kiv.legacy-capsule", "Legacy Capsule", "key.radiowaves.forward", false, "What to hand on, and to whom" },
        { "kiv.music-studio", "Music Studio", "waveform", true, "Record, make and mix music" },
        { "ai.qavo.apps.vovuvirodi", "Vovuvirodi", "sparkles", true, "Particle workspace" },
        { "ai.qavo.apps.webdesigner", "Web Designer", "chevron.left.forwardslash.chevron.right", true, "Build and preview web pages" },
        { "kiv.models", "Models", "cube.transparent", true, "Local and cloud models, and their keys" },
    };
    return table;
}

std::string builtinAppPurpose(std::string_view id)
{
    for (const auto& entry : builtinAppTable())
        if (entry.id == id)
            return entry.purpose;
    return {};
}

void reconcileWorldInstall(appkit::KivAppRegistry& registry, const appkit::DevUnlock& devUnlock)
{
    // The globe and its mesh panel are built: a World the person added from
    // the catalogue stays, as Web Designer does.
    registry.setVisibility(kWorldAppID, appkit::AppVisibility::isPublic);
    // With developer mode off nothing is uninstalled here, so a World installed earlier stays.
    // Visibility, by contrast, is set on every call.
    if (devUnlock.isDevModeActive())
        (void)registry.install(kWorldAppID);
}

bool reconcileModAdminRegistration(appkit::KivAppRegistry& registry, const appkit::DevUnlock& devUnlock, notify::NotificationCenter& center,
    const MakeModAdminApp& makeApp)
{
    // Only a mismatch between the two flags leads to work. Registered with developer mode off
    // removes the app, unregistered with it on adds it, and the two matching cases return false
    // without posting. A repeated call with the same mode therefore changes nothing.
    bool devMode = devUnlock.isDevModeActive();
    bool registered = registry.app(kModAdminAppID) != nullptr;
    if (registered && !devMode) {
        (void)registry.uninstall(kModAdminAppID);
        registry.unregister(kModAdminAppID);
        center.post(appkit::KivAppRegistry::kInstalledAppsDidChange);
        return true;
    }
    if (registered || !devMode)
        return false;
    // Both an empty makeApp and one that returns null lead to the placeholder below.
    auto app = makeApp ? makeApp() : nullptr;
    registry.registerApp(app ? std::move(app) : std::make_shared<PlaceholderApp>(kModAdminAppID, "Zav Ovudu", kModAdminIcon, false));
    (void)registry.install(kModAdminAppID);
    center.post(appkit::KivAppRegistry::kInstalledAppsDidChange);
    return true;
}

void registerBuiltinApps(const BuiltinAppRegistration& registration)
{
    auto& registry = registration.registry;
    registerRows(registration, 0, kWikiRow - 1);
    registerWikiApp(registration);
    // Rows 3 to 8, ending with World, so that World is registered before the next line sets its
    // visibility.
    registerRows(registration, kWikiRow + 1, kWorldRow);
    reconcileWorldInstall(registry, registration.devUnlock);
    registerRows(registration, kWorldRow + 1, kModelsRow - 1);
    if (registration.webDesigner)
        registration.webDesigner->refreshAllShowroomInjections();
    registerRows(registration, kModelsRow, kModelsRow);
    (void)reconcileModAdminRegistration(registry, registration.devUnlock, registration.center, [&registration]() -> std::shared_ptr<DesktopApp> {
        // Looked up only if the app has to be added. The capture by reference holds because
        // makeApp is called before reconcileModAdminRegistration returns and is not kept.
        auto own = registration.ownApps.find(kModAdminAppID);
        return own == registration.ownApps.end() ? nullptr : own->second;
    });
    reconcileWorldInstall(registry, registration.devUnlock);
    registry.seedDefaultsIfNeeded();
    if (registration.registerControls)
        registration.registerControls();
    registry.activateInstalledApps();
    registration.appHost.refresh();
    // Comes last so that the subscriptions see the visibility left by all the steps above,
    // including the administration app when developer mode is on.
    handOverVisibility(registry, registration.subscriptions);
}

} // namespace kiv::desktop
