#pragma once

#include "KivAppleApps/AppleScriptRunner.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivShell/HostConfirmer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::appleapps {

// The user's say over a call that sends, creates or deletes something in an
// application. Only a runner that can act asks: a call that cannot act
// shows the user no question.
class ActionApproval {
public:
    // Without a confirmer no such call may act.
    ActionApproval() = default;
    explicit ActionApproval(std::shared_ptr<const shell::HostConfirmer> confirmer);

    // Nothing when the call may go on; otherwise the tool's answer. The
    // user is shown the tool and its arguments, and the application.
    std::optional<std::string> refusal(const ScriptRunner& runner, std::string_view toolName, const ToolArgs& args, std::string_view appName) const;

private:
    std::shared_ptr<const shell::HostConfirmer> m_confirmer;
};

} // namespace kiv::appleapps
