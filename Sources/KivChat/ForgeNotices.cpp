/*
 * Reads optional values out of a notice's user info, so absent entries come back as nothing or
 * false.
 */
#include "KivChat/ForgeNotices.h"

#include "KivBase/Json.h"

namespace kiv::chat::forge {

std::optional<std::string> textEntry(const nlohmann::json& userInfo, std::string_view key)
{
    return json::stringIfPresent(userInfo, key);
}

std::optional<std::string> targetAppID(const nlohmann::json& userInfo)
{
    // The current spelling wins when a notice carries both.
    if (auto target = textEntry(userInfo, kTargetAppIDKey))
        return target;
    return textEntry(userInfo, kTargetAppIdLegacyKey);
}

bool wantsOverlay(const nlohmann::json& userInfo)
{
    // User info that is no object reads false without a lookup.
    const auto* member = userInfo.is_object() ? json::find(userInfo, kOverlayKey) : nullptr;
    return member && member->is_boolean() && member->get<bool>();
}

} // namespace kiv::chat::forge
