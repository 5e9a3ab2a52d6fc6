#pragma once

#include "KivAppControl/AppHooks.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/MainQueue.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appcontrol {

// The app_* tools: the language model's way to list, read, patch, drive and
// open the controllable apps. Registered by the brain's tool host as the
// family "app_control". `execute` may be called from any thread; the work
// runs on the main queue, where the registry and the apps live, and the
// caller waits for it. Every outcome is a text: JSON on success, a plain
// sentence on failure.
class KivAppControlTools {
public:
    KivAppControlTools(KivControlRegistry& registry, DockNavigationBridge& dock, MainQueue& mainQueue);

    static const std::vector<std::string>& toolNames();

    // {name, description, parameters {type, properties, required}} of the
    // tool named exactly `name`, or nothing.
    static std::optional<nlohmann::json> definition(const std::string& name);

    std::string execute(const std::string& toolName, const nlohmann::json::object_t& args);

private:
    std::string executeOnMain(const std::string& toolName, const nlohmann::json::object_t& args);
    std::string execList();
    std::string execGet(const nlohmann::json::object_t& args);
    std::string execSet(const nlohmann::json::object_t& args);
    std::string execInvoke(const nlohmann::json::object_t& args);
    // Replies on the main thread once the app answered; without `mayWait`
    // the app answers at once, through its synchronous invoke().
    void startInvoke(const nlohmann::json::object_t& args, std::function<void(std::string)> reply, bool mayWait = true);
    std::string execOpen(const nlohmann::json::object_t& args);

    KivControlRegistry& m_registry;
    DockNavigationBridge& m_dock;
    MainQueue& m_mainQueue;
};

// The conversions between tool arguments and app values. A number written
// with a fraction or exponent is a double; other numbers are ints.
KivAppValue anyToAppValue(const nlohmann::json& value);
KivAppState dictToAppValues(const nlohmann::json::object_t& members);

} // namespace kiv::appcontrol
