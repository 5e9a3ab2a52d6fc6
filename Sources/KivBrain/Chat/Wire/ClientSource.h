#pragma once

#include <string_view>

namespace kiv::brain::chat {

// The tags a chat turn's source is logged, mirrored and costed under; what
// `clientSourceTag` makes of the client a request names.
// What a request's "client" field names (any letter case).
inline constexpr std::string_view clientKeyIOS = "ios";
inline constexpr std::string_view clientKeyWeb = "web";
inline constexpr std::string_view clientKeyDesktop = "desktop";
// The desktop's answers to texts that reached the Messages bridge.
inline constexpr std::string_view clientKeyMessages = "messages";

inline constexpr std::string_view clientSourceIOS = "chat-ios";
inline constexpr std::string_view clientSourceWeb = "chat-web";
inline constexpr std::string_view clientSourceDesktop = "chat-desktop";
inline constexpr std::string_view clientSourceMessages = "chat-messages";
inline constexpr std::string_view clientSourceUnknown = "unknown";

// A turn for someone the gateway cannot vouch for: neither a coding agent
// nor a tool outside the bridge's policy serves it.
inline bool isOutsideSenderSource(std::string_view source)
{
    return source == clientSourceMessages || source == clientSourceUnknown;
}

} // namespace kiv::brain::chat
