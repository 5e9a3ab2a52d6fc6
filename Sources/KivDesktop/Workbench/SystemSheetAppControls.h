#pragma once

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppControl/KivControllableApp.h"
#include "KivDesktop/Shell/ShellServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::appkit {
class KivAppRegistry;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::desktop {

// The open and close requests of the three system sheets, which the shell
// turns into its sheet flags, and the quick-note request.
namespace systemsheets {
inline constexpr const char* kOpenLaunchpad = "kiv.system.launchpad.open";
inline constexpr const char* kCloseLaunchpad = "kiv.system.launchpad.close";
inline constexpr const char* kOpenModules = "kiv.system.modules.open";
inline constexpr const char* kCloseModules = "kiv.system.modules.close";
inline constexpr const char* kOpenQuickNotes = "kiv.system.quicknotes.open";
inline constexpr const char* kCloseQuickNotes = "kiv.system.quicknotes.close";
// The note's text is the notification's object.
} // namespace systemsheets

// What the three sheet controls share: a "visible" parameter that asks the
// shell to open or close the sheet, the "open" and "close" actions, and the
// visibility the shell reports back. A control never touches a view; its
// own "visible" follows only what the shell reports. Main thread only.
class SystemSheetAppControl : public appcontrol::KivControllableApp {
public:
    struct Identity {
        std::string_view appId;
        std::string_view displayName;
        const char* openNotification;
        const char* closeNotification;
    };

    SystemSheetAppControl(Identity identity, appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center);

    std::string appId() const override { return std::string(m_identity.appId); }
    std::string displayName() const override { return std::string(m_identity.displayName); }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> getState() override;
    // Only "visible" (a bool) is read; other members are ignored.
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState& patch) override;
    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    void notifyExternalChange();

protected:
    // The state beside "visible".
    virtual appcontrol::KivAppState ownState() const = 0;
    // The actions after "open" and "close".
    virtual std::vector<appcontrol::KivAppAction> ownActions() const { return {}; }
    // Runs one of those; an unknown name is reported by the caller.
    virtual bool hasAction(const std::string& action) const;
    virtual Expected<void> runAction(const std::string& action, const appcontrol::KivAppState& args);

    // The argument `key` as text, or the type mismatch for it.
    static Expected<std::string> stringArgument(const appcontrol::KivAppState& args, const std::string& key);
    // Tells the registry's listeners and returns the new state.
    appcontrol::KivAppState published();
    void post(const char* name, nlohmann::json object = nullptr);

private:
    Identity m_identity;
    appcontrol::KivControlRegistry& m_registry;
    notify::NotificationCenter& m_center;
    bool m_visible { false };
};

class LaunchpadAppControl final : public SystemSheetAppControl {
public:
    static constexpr std::string_view kAppID = "kiv.system.launchpad";

    LaunchpadAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center);

    void setCounts(std::int64_t installed, std::int64_t catalog);

private:
    appcontrol::KivAppState ownState() const override;

    std::int64_t m_installedCount { 0 };
    std::int64_t m_catalogCount { 0 };
};

// Also installs and uninstalls modules for the assistant. An uninstall
// refuses an app that is not removable and withdraws the module's tools, as
// the modules sheet's "Remove" does; a refused or failed change is a failed
// action.
class ModulesAppControl final : public SystemSheetAppControl {
public:
    static constexpr std::string_view kAppID = "kiv.system.modules";

    struct CatalogEntry {
        std::string id;
        std::string displayName;
        bool isInstalled { false };
    };
    using WithdrawTools = std::function<void(const std::string& moduleID)>;

    ModulesAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center, appkit::KivAppRegistry& apps,
        WithdrawTools withdrawTools);

    void setCatalog(std::int64_t installed, std::int64_t catalog, std::vector<CatalogEntry> entries);

private:
    appcontrol::KivAppState ownState() const override;
    std::vector<appcontrol::KivAppAction> ownActions() const override;
    bool hasAction(const std::string& action) const override;
    Expected<void> runAction(const std::string& action, const appcontrol::KivAppState& args) override;
    Expected<void> uninstall(const std::string& id);

    appkit::KivAppRegistry& m_apps;
    WithdrawTools m_withdrawTools;
    std::int64_t m_installedCount { 0 };
    std::int64_t m_catalogCount { 0 };
    std::vector<CatalogEntry> m_entries;
};

class QuickNotesAppControl final : public SystemSheetAppControl {
public:
    static constexpr std::string_view kAppID = "kiv.system.quicknotes";

    // Adds a note with the given text and answers once it is kept, or why
    // it is not.
    using AddNote = std::function<Expected<void>(const std::string& text)>;

    QuickNotesAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center);

    void setCounts(std::int64_t notes, std::int64_t folders);
    // Set by the notes' owner once it can keep notes, cleared before it goes.
    void setAddNote(AddNote addNote);

private:
    appcontrol::KivAppState ownState() const override;
    std::vector<appcontrol::KivAppAction> ownActions() const override;
    bool hasAction(const std::string& action) const override;
    Expected<void> runAction(const std::string& action, const appcontrol::KivAppState& args) override;

    std::int64_t m_noteCount { 0 };
    std::int64_t m_folderCount { 0 };
    mutable std::mutex m_addNoteMutex;
    AddNote m_addNote;
};

// The three controls as the shell sees them: it mirrors each sheet's flag
// into its control. `registerAll` puts them in the control registry, in the
// order launchpad, modules, quick notes.
class SystemSheetControlSet final : public SystemSheetControls {
public:
    SystemSheetControlSet(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center, appkit::KivAppRegistry& apps,
        ModulesAppControl::WithdrawTools withdrawTools);

    void setVisible(SystemSheet sheet, bool visible) override;
    void registerAll();

    LaunchpadAppControl& launchpad() { return *m_launchpad; }
    ModulesAppControl& modules() { return *m_modules; }
    QuickNotesAppControl& quickNotes() { return *m_quickNotes; }

private:
    appcontrol::KivControlRegistry& m_registry;
    std::shared_ptr<LaunchpadAppControl> m_launchpad;
    std::shared_ptr<ModulesAppControl> m_modules;
    std::shared_ptr<QuickNotesAppControl> m_quickNotes;
};

} // namespace kiv::desktop
