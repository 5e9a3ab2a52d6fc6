/*
 * Answers module calls from the apps in the process's registry: it lists them, keeps one active at
 * a time and reports through the host's log callback. The callbacks, active id and render size
 * share one mutex that is not recursive, so apps, registry and callback are called with it
 * released. Log lines written before attach supplies a callback are dropped.
 */
#include "KivModXPCBridge/XPCAppBridge.h"

#include "KivAppKit/KivAppRegistry.h"

#include "KivBase/Json.h"

namespace kiv::modxpc {

XPCAppBridge& XPCAppBridge::shared()
{
    static XPCAppBridge bridge;
    return bridge;
}

void XPCAppBridge::attach(KivModPostLayerHostContextFn postLayerHostContext, KivModPostLogFn postLog)
{
    std::lock_guard lock(m_mutex);
    m_postLayerHostContext = postLayerHostContext;
    m_postLog = postLog;
}

std::string XPCAppBridge::listAppsJSON() const
{
    auto apps = json::Value::array();
    for (const auto& app : appkit::KivAppRegistry::shared().catalog())
        apps.push_back({ { "id", app->id() }, { "displayName", app->displayName() }, { "icon", app->icon() } });
    return json::dump(apps);
}

XPCAppBridge::Activation XPCAppBridge::activate(const std::string& appId)
{
    auto app = appkit::KivAppRegistry::shared().app(appId);
    if (!app)
        return { false, "no app with id '" + appId + "' in this module" };
    // The lookup above comes first, so an unknown id leaves the current app running. The old app
    // stops before the new one starts, even when both are the same.
    deactivate();
    app->activate();
    {
        std::lock_guard lock(m_mutex);
        m_activeAppID = appId;
    }
    log("info", "activated " + appId);
    return { true, std::nullopt };
}

void XPCAppBridge::deactivate()
{
    std::optional<std::string> active;
    {
        std::lock_guard lock(m_mutex);
        // The swap takes the id and leaves none, so a second call finds nothing to stop.
        active.swap(m_activeAppID);
    }
    if (!active)
        return;
    if (auto app = appkit::KivAppRegistry::shared().app(*active))
        app->deactivate();
}

void XPCAppBridge::deliverInput(std::string_view eventJSON)
{
    // The apps of an in-process-style module draw no surface of their own
    // here, so input has nowhere to go; it is only noted when it is malformed.
    if (!json::parse(eventJSON))
        log("warn", "input event that is not JSON dropped");
}

void XPCAppBridge::setRenderSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor)
{
    std::lock_guard lock(m_mutex);
    m_widthPx = widthPx;
    m_heightPx = heightPx;
    m_scaleFactor = scaleFactor;
}

std::string XPCAppBridge::appIdFromActivatePayload(std::string_view payload)
{
    if (payload.empty())
        return {};
    auto parsed = json::parse(payload);
    if (!parsed || !parsed->is_object())
        return {};
    for (const auto& [key, value] : parsed->items()) {
        // One value of another type rejects the whole payload: {"appId":"a","n":1} gives an empty
        // id.
        if (!value.is_string())
            return {};
    }
    return json::stringIfPresent(*parsed, "appId").value_or("");
}

std::optional<std::string> XPCAppBridge::activeAppID() const
{
    std::lock_guard lock(m_mutex);
    return m_activeAppID;
}

void XPCAppBridge::log(const char* level, const std::string& message) const
{
    KivModPostLogFn postLog = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called after it, so a callback that comes back into the bridge
        // does not deadlock.
        postLog = m_postLog;
    }
    if (postLog)
        postLog(level, ("[XPCAppBridge] " + message).c_str());
}

} // namespace kiv::modxpc
