#include "KivSettingsCore/WebHostingCheck.h"

#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace kiv::settings::webhosting {

std::string apiHost(const defaults::UserDefaults& settings)
{
    auto host = settings.stringForKey(kAPIHostSetting).value_or("");
    return host.starts_with("https://") ? host : std::string(kDefaultAPIHost);
}

std::string dashboardHost(const defaults::UserDefaults& settings)
{
    auto host = text::trimmedWhitespace(settings.stringForKey(kDashboardHostSetting).value_or(""));
    return host.empty() ? std::string(kDefaultDashboardHost) : host;
}

std::string storedToken(std::string_view typed)
{
    return text::trimmedWhitespace(typed);
}

bool canVerify(std::string_view typed)
{
    return !text::trimmed(typed, text::kSpacesAndTabs).empty();
}

CheckOutcome readAnswer(const nlohmann::json& answer)
{
    if (!answer.is_object())
        return { false, "Couldn't parse Cloudflare response." };
    auto success = answer.find("success");
    auto result = answer.find("result");
    if (success != answer.end() && success->is_boolean() && success->get<bool>() && result != answer.end() && result->is_object()) {
        auto status = result->find("status");
        if (status != result->end() && status->is_string() && status->get<std::string>() == "active") {
            auto id = result->find("id");
            auto shown = id != result->end() && id->is_string() ? text::characterPrefix(id->get<std::string>(), kShownIDCharacters) : std::string();
            return { true, "token id " + shown + std::string(text::kEllipsis) };
        }
    }
    auto errors = answer.find("errors");
    bool listOfObjects = errors != answer.end() && errors->is_array()
        && std::all_of(errors->begin(), errors->end(), [](const nlohmann::json& entry) { return entry.is_object(); });
    if (!listOfObjects)
        return { false, "Token rejected by Cloudflare." };
    std::vector<std::string> messages;
    for (const auto& entry : *errors)
        if (auto message = entry.find("message"); message != entry.end() && message->is_string())
            messages.push_back(message->get<std::string>());
    return { false, fmt::format("{}", fmt::join(messages, "; ")) };
}

} // namespace kiv::settings::webhosting
