#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::settings {

// The Web Hosting section's check of a Cloudflare DNS token against the
// provider's token-verification service.
namespace webhosting {

inline constexpr std::string_view kAPIHostSetting = "kiv.webHosting.cloudflareAPIBaseURL";
inline constexpr std::string_view kDashboardHostSetting = "kiv.webHosting.cloudflareDashboardHost";
inline constexpr std::string_view kDefaultAPIHost = "https://api.cloudflare.com";
inline constexpr std::string_view kDefaultDashboardHost = "dash.cloudflare.com";
inline constexpr std::string_view kVerifyPath = "/client/v4/user/tokens/verify";
inline constexpr std::int64_t kMaxAnswerBytes = 1'048'576;
inline constexpr double kIdleTimeout = 30;
inline constexpr double kAbsoluteTimeout = 60;
inline constexpr int kSaveDelayMilliseconds = 400;
inline constexpr std::size_t kShownIDCharacters = 8;

// The API host the setting names when it is an https address, else the
// provider's; the token is never sent in the clear.
std::string apiHost(const defaults::UserDefaults& settings);
std::string dashboardHost(const defaults::UserDefaults& settings);

// The token as stored: without white space and line breaks at either end.
std::string storedToken(std::string_view typed);
// "Verify" is offered unless the field holds only spaces and tabs.
bool canVerify(std::string_view typed);

// What an answer of the service says.
struct CheckOutcome {
    bool works { false };
    // "token id abc12345…" when it works; else why not.
    std::string text;

    bool operator==(const CheckOutcome&) const = default;
};
CheckOutcome readAnswer(const nlohmann::json& answer);

} // namespace webhosting
} // namespace kiv::settings
