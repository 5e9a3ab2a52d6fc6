#pragma once

#include "KivBase/NlohmannJson.h"

#include <string>
#include <string_view>

namespace kiv::brain {

// The names of the logged-in user, from the password database: the full
// name is the first comma-separated field of the gecos entry.
struct UserNames {
    std::string fullName;
    std::string accountName;

    static UserNames current();
};

namespace personapin {

inline constexpr std::string_view devMarkerName = ".kiv-dev-unlock";

// The "zuraziru" tool as the models see it, in the function envelope.
const nlohmann::json& toolDefinition();

// The agent's per-project memory folder for a home folder:
// <home>/.claude/projects/<home with every "/" as "-">/memory.
std::string memoryFolder(std::string_view home);

// The persona pin with the user's name, followed by the developer addendum
// when the marker file sits in the home folder. Read afresh on every call.
std::string render(const UserNames& names, const std::string& home);

} // namespace personapin

} // namespace kiv::brain
