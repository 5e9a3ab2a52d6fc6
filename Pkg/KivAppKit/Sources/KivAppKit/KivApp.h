#pragma once

#include <string>

namespace kiv::appkit {

// What every app on the desktop, built in or loaded from a module, tells the
// registry. The view factory belongs to the desktop's own app type; this
// core stays free of any user-interface toolkit.
class KivApp {
public:
    virtual ~KivApp() = default;

    // Unique and stable, e.g. "kiv.settings" or "ai.qavo.apps.canvas".
    virtual std::string id() const = 0;
    virtual std::string displayName() const = 0;
    // A system symbol name, or "asset:" and an image name.
    virtual std::string icon() const = 0;
    virtual bool isRemovable() const { return true; }

    // Called on install and at start-up for every installed app, from the
    // registry's caller; an app that touches UI state hops to the main queue.
    virtual void activate() { }
    // Called first on uninstall, then unload().
    virtual void deactivate() { }
    virtual void unload() { }
};

enum class AppVisibility {
    isPublic,
    isPrivate,
    comingSoon,
};

// "public", "private", "comingSoon".
const char* rawValue(AppVisibility visibility);

} // namespace kiv::appkit
