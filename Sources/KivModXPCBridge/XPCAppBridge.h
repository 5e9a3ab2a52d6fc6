#pragma once

#include <kiv_module.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::modxpc {

// Lets a module written for in-process use run in a module host unchanged:
// the generated bridge entry forwards the module C interface here, and this
// answers from the apps the module's own entry registered in the host
// process's app registry.
class XPCAppBridge {
public:
    struct Activation {
        bool ok { false };
        std::optional<std::string> error;
    };

    static XPCAppBridge& shared();

    void attach(KivModPostLayerHostContextFn postLayerHostContext, KivModPostLogFn postLog);
    // [{"id","displayName","icon"}] of every registered app, in catalogue order.
    std::string listAppsJSON() const;
    Activation activate(const std::string& appId);
    void deactivate();
    void deliverInput(std::string_view eventJSON);
    void setRenderSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor);

    // The "appId" of an "activate" payload: a JSON object whose values are
    // all strings; empty for anything else.
    static std::string appIdFromActivatePayload(std::string_view payload);

    std::optional<std::string> activeAppID() const;

private:
    void log(const char* level, const std::string& message) const;

    mutable std::mutex m_mutex;
    KivModPostLayerHostContextFn m_postLayerHostContext { nullptr };
    KivModPostLogFn m_postLog { nullptr };
    std::optional<std::string> m_activeAppID;
    std::int32_t m_widthPx { 0 };
    std::int32_t m_heightPx { 0 };
    double m_scaleFactor { 1 };
};

} // namespace kiv::modxpc
