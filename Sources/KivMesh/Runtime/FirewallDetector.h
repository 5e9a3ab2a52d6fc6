#pragma once

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// Whether the application firewall lets peers connect to this program,
// asked of the firewall's own command-line tool. Where that tool does not
// exist the answer is unknown, with the reason why.
class FirewallDetector {
public:
    struct State {
        enum class Kind {
            unknown,
            permitted,
            blocked,
            noRule,
            firewallDisabled,
        };
        Kind kind { Kind::unknown };
        // Only for unknown.
        std::string reason;

        static State unknown(std::string reason) { return { Kind::unknown, std::move(reason) }; }
        bool shouldSurfaceBlockedBanner() const { return kind == Kind::blocked; }
        std::string_view name() const;
        // {"state", "reason"}, the reason null when absent.
        nlohmann::json statusJSON() const;
        bool operator==(const State&) const = default;
    };

    static constexpr const char* toolPath = "/usr/libexec/ApplicationFirewall/socketfilterfw";
    static constexpr std::chrono::seconds runLimit { 2 };

    // The state for the running program's own file.
    static State stateForRunningApp();
    static State state(const std::string& applicationPath);

    // What the tool's answer to "--getappblocked" says, matched in this order.
    static State judgeAppBlocked(std::string_view output);

private:
    static std::optional<std::string> run(const std::vector<std::string>& arguments);
};

} // namespace kiv::mesh
