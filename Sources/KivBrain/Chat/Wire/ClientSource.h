#pragma once

#include <string_view>

namespace kiv::brain::chat {

// The tags a chat turn's source is logged, mirrored and costed under; what
// `clientSourceTag` makes of the client a request names.
// What a request's "client" field names (any letter case).
inline constexpr std::string_view clientKeyIOS = "ios";
inline constexpr std::string_view clientKeyWeb = "web";
inline constexpr std::string_view clientKeyDesktop = "desktop";

inline constexpr std::string_view clientSourceIOS = "chat-ios";
inline constexpr std::string_view clientSourceWeb = "chat-web";
inline constexpr std::string_view clientSourceDesktop = "chat-desktop";
inline constexpr std::string_view clientSourceUnknown = "unknown";

} // namespace kiv::brain::chat
