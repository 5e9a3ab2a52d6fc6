#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::settings {

// The iMessage bridge's allowed senders as the Messaging section edits them:
// typed as one comma-separated line, stored whole as an array of handles.
struct MessagingAllowlist {
    // The bridge's two switches, which it reads before every poll.
    static constexpr std::string_view kAllowlistKey = "kiv.imessage.bridge.allowlist";
    static constexpr std::string_view kEnabledKey = "kiv.imessage.bridge.enabled";

    // The pieces between commas, trimmed of spaces and tabs, empty ones
    // dropped; order, case and repeats as typed.
    static std::vector<std::string> parse(std::string_view typed);
    // The handles joined by a comma and one space.
    static std::string text(const std::vector<std::string>& handles);
    // The stored list; empty when absent or not an array of texts.
    static std::vector<std::string> stored(const defaults::UserDefaults& settings);
    // Replaces the stored list; an empty list is stored as an empty array.
    static Expected<void> store(defaults::UserDefaults& settings, const std::vector<std::string>& handles);
};

} // namespace kiv::settings
