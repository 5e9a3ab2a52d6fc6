#pragma once

#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivDidOdura/InstalledModule.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::didodura {

inline constexpr const char* kModEvalNotice = "kiv.mod.eval";
inline constexpr const char* kModEvalResultNotice = "kiv.mod.eval.result";
inline constexpr const char* kModOpenNotice = "kiv.mod.open";

// One script sent to the live module's evaluator and its answer: the request
// is posted on the main thread and the answer carrying the same request id
// (or the time-out) ends it. Answers for other requests are left alone, so
// several requests may be outstanding at once.
class ModEvalExchange {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout { 5000 };
    static constexpr std::string_view kTimeoutText
        = "mod_eval: no live canvas mod responded within 5s \u2014 open the mod first, then try again.";

    struct Dependencies {
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        // The desktop's timing seam; its tasks run on the main thread.
        Scheduler& scheduler;
        std::chrono::milliseconds timeout { kDefaultTimeout };
    };

    explicit ModEvalExchange(Dependencies dependencies);

    // Waits for the answer, so it must be called off the main thread, which
    // delivers it. The module's own error, no answer in time or a call from
    // the main thread fail with the text the model reads.
    Expected<std::string> evaluate(const std::string& js, const std::string& requestId) const;

private:
    Dependencies m_deps;
};

// The mod_eval tool: reads and trims "js", then runs the exchange with a
// fresh request id.
Expected<std::string> execModEval(const ModEvalExchange& exchange, const nlohmann::json& arguments);

// The mod_open tool over the installed modules (newest first): the first
// whose target app id equals the query, else whose display name equals it,
// else whose display name contains it or is contained in it, all without
// regard to case. `open` receives the chosen module's target app id.
Expected<std::string> execModOpen(const nlohmann::json& arguments, const std::vector<InstalledModule>& installed,
    const std::function<void(const std::string& appId)>& open);

} // namespace kiv::didodura
