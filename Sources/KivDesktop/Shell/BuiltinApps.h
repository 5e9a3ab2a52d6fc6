#pragma once

#include "KivAppKit/DevUnlock.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/DebugTrace.h"
#include "KivBase/Subscription.h"
#include "KivDesktop/Shell/DesktopApp.h"

#include <functional>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::desktop {

class DesktopAppHost;

// One row of the table of apps compiled into the desktop.
struct BuiltinAppEntry {
    std::string id;
    std::string displayName;
    std::string icon;
    bool removable;
    // What it is for, in a few words, as the modules sheet shows it.
    std::string purpose;
};

// The sixteen built-in apps in registration order.
const std::vector<BuiltinAppEntry>& builtinAppTable();

// The purpose of the built-in app `id`; empty for any other app.
std::string builtinAppPurpose(std::string_view id);

// The web designer's showroom pages, refreshed once the built-in apps are in.
class WebDesignerShowroom {
public:
    virtual ~WebDesignerShowroom() = default;
    virtual void refreshAllShowroomInjections() = 0;
};

// The store's module subscriptions: those whose app is now public become
// arrivals, which the shell's banners show until the user opens or dismisses
// them. Without the store there are no arrivals. Main thread only.
class SubscribedModules {
public:
    virtual ~SubscribedModules() = default;
    virtual void reconcile(const std::map<std::string, appkit::AppVisibility>& currentVisibility) { (void)currentVisibility; }
    virtual std::vector<std::string> arrivedIDs() const { return {}; }
    // Removes the arrival and its subscription.
    virtual void dismissArrival(const std::string& id) { (void)id; }
    // Calls `changed` after each change of the arrived ids, for as long as
    // the subscription lives.
    virtual Subscription observeArrivals(std::function<void()> changed)
    {
        (void)changed;
        return {};
    }
};

inline constexpr const char* kWorldAppID = "kiv.world";
inline constexpr const char* kModAdminAppID = "kiv.modadmin";
inline constexpr const char* kModAdminIcon = "gearshape.2";
inline constexpr const char* kWikiAppID = "ai.qavo.apps.knowledge-wiki";

// World is public and, once the person added it, kept across starts like
// any other module; developer mode installs it.
void reconcileWorldInstall(appkit::KivAppRegistry& registry, const appkit::DevUnlock& devUnlock);

// Makes the store administration app; none stands for the app of the
// built-in table's kind whose room is not part of the program.
using MakeModAdminApp = std::function<std::shared_ptr<DesktopApp>()>;

// The store administration app (Zav Ovudu) exists only in developer mode:
// registered and installed when it turns on, uninstalled and unregistered
// when it turns off. A change is announced once on `center`; a call that
// finds nothing to change posts nothing. Answers whether it changed.
bool reconcileModAdminRegistration(appkit::KivAppRegistry& registry, const appkit::DevUnlock& devUnlock, notify::NotificationCenter& center,
    const MakeModAdminApp& makeApp);

// What the registration of the built-in apps works on.
struct BuiltinAppRegistration {
    appkit::KivAppRegistry& registry;
    const appkit::DevUnlock& devUnlock;
    DesktopAppHost& appHost;
    notify::NotificationCenter& center;
    // The web designer's showroom, once the program has one.
    WebDesignerShowroom* webDesigner;
    SubscribedModules& subscriptions;
    // The apps whose subsystems are built, by id; they take their row's
    // place instead of the placeholder.
    std::map<std::string, std::shared_ptr<DesktopApp>> ownApps {};
    // Adds the desktop's own app controls (the system sheets') to the control registry.
    std::function<void()> registerControls {};
    // The program's debug trace, which the Wiki's registration writes its
    // steps to, and whether the brain's memory is up as it does.
    const base::DebugTrace* trace {};
    std::function<bool()> memoryAvailable {};
};

// Registers the built-in apps in table order with the developer-mode
// reconciliations between them, seeds the registry's installed set and dock
// order, activates the installed apps, puts the preferred app in front and
// hands the installed apps' visibility to the store's subscriptions.
void registerBuiltinApps(const BuiltinAppRegistration& registration);

} // namespace kiv::desktop
