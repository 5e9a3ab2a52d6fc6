#pragma once

#include "KivNotifications/ForgeNoticeNames.h"
#include "KivNotifications/NotificationCenter.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::desktop {

// What the shell's module reactions need of the module subsystems (the
// forging view, the draft store, the live-module script bridge) and of the
// workbench's sheet controls. Each arrives with its own subsystem; until then
// the shell holds the answers below, which are what the shell expects of a
// service that is not there.

// Notice names the module tools post and the shell reads, and their keys.
namespace forgenotices {
inline constexpr const char* kStarted = notify::forge::kStarted;
inline constexpr const char* kCompleted = notify::forge::kCompleted;
inline constexpr const char* kSurfaced = "kiv.forge.surfaced";
inline constexpr const char* kModReload = "kiv.mod.reload";
inline constexpr const char* kModOpen = "kiv.mod.open";
inline constexpr const char* kModEval = "kiv.mod.eval";
inline constexpr const char* kModEvalResult = "kiv.mod.eval.result";
inline constexpr const char* kInstallCompleted = "kiv.didodura.installCompleted";
inline constexpr const char* kInstallFailed = "kiv.didodura.installFailed";
inline constexpr const char* kAskVelloFix = "kiv.didodura.askVelloFix";
inline constexpr const char* kMakeModule = "kiv.canvas.makeModule";
// The posters write "targetAppID"; older ones wrote "targetAppId".
inline constexpr const char* kTargetAppIDKey = "targetAppID";
inline constexpr const char* kTargetAppIdKey = "targetAppId";
} // namespace forgenotices

// The forge's progress display. Without the forging view nothing is shown
// and the phase stays "idle".
class ForgingState {
public:
    virtual ~ForgingState() = default;
    virtual void start(const std::string& intent, bool overlay)
    {
        (void)intent;
        (void)overlay;
    }
    virtual std::string phase() const { return "idle"; }
};

// Runs a script in the live canvas module's web view and posts the answer as
// "kiv.mod.eval.result" with the request id. With no module web view in this
// program, every request is answered with the error a missing one gets.
class ModEvalBridge {
public:
    explicit ModEvalBridge(notify::NotificationCenter& center)
        : m_center(center)
    {
    }
    virtual ~ModEvalBridge() = default;
    virtual void evaluate(const std::string& js, const std::string& requestId)
    {
        const char* error = js.empty() ? "empty js" : "no live canvas mod is the active app";
        m_center.post(forgenotices::kModEvalResult, nlohmann::json { { "requestId", requestId }, { "error", error } });
    }

protected:
    notify::NotificationCenter& m_center;
};

// Makes module drafts in the forge's draft store.
class ModuleDraftStore {
public:
    virtual ~ModuleDraftStore() = default;
    // From the canvas's HTML when `fromCanvasHTML` holds it, else empty.
    virtual void create(const std::string& name, const std::optional<std::string>& targetAppId,
        const std::optional<std::string>& fromCanvasHTML)
        = 0;
};

// The three workbench sheets that the assistant can drive; the shell mirrors
// their visibility into their app controls. Without the workbench's controls
// there is nothing to mirror into.
enum class SystemSheet {
    launchpad,
    modules,
    quickNotes,
};

class SystemSheetControls {
public:
    virtual ~SystemSheetControls() = default;
    virtual void setVisible(SystemSheet sheet, bool visible)
    {
        (void)sheet;
        (void)visible;
    }
};

// The module services the shell's reactions call, as the forge offers them.
struct ShellModulePorts {
    ForgingState& forging;
    ModEvalBridge& modEval;
    ModuleDraftStore& drafts;
};

} // namespace kiv::desktop
