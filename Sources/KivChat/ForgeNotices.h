#pragma once

#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::chat::forge {

// The build-progress notices that the canvas tools, the module tools, the
// coding-agent queue and the coding-agent engine post on the default
// notification centre, and the user-info keys their readers look at.
inline constexpr std::string_view kStarted = notify::forge::kStarted;
inline constexpr std::string_view kDispatched = notify::forge::kDispatched;
inline constexpr std::string_view kClaimed = notify::forge::kClaimed;
inline constexpr std::string_view kFileWrote = notify::forge::kFileWrote;
inline constexpr std::string_view kCompiling = notify::forge::kCompiling;
inline constexpr std::string_view kInstalling = notify::forge::kInstalling;
inline constexpr std::string_view kCompleted = notify::forge::kCompleted;
inline constexpr std::string_view kFailed = notify::forge::kFailed;

inline constexpr std::string_view kPathKey = "path";
inline constexpr std::string_view kContentKey = "content";
inline constexpr std::string_view kErrorKey = "error";
inline constexpr std::string_view kJobIdKey = "jobId";
inline constexpr std::string_view kOverlayKey = "overlay";
// Posters write "targetAppID"; older posters wrote "targetAppId".
inline constexpr std::string_view kTargetAppIDKey = "targetAppID";
inline constexpr std::string_view kTargetAppIdLegacyKey = "targetAppId";

// The text under `key`, when the user info has one.
std::optional<std::string> textEntry(const nlohmann::json& userInfo, std::string_view key);
// The target app of a notice, under either spelling of the key.
std::optional<std::string> targetAppID(const nlohmann::json& userInfo);
// Whether a start notice asks for the overlay; anything but true reads false.
bool wantsOverlay(const nlohmann::json& userInfo);

} // namespace kiv::chat::forge
