#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// One agent the Agents section offers: the stored id, its name and what it is for.
struct BuiltInAgent {
    std::string_view id;
    std::string_view name;
    std::string_view description;
};

// One row of the About section: a symbol, its texts and the page it opens.
struct AboutLink {
    std::string_view icon;
    std::string_view title;
    std::string_view subtitle;
    std::string_view url;
};

// The key the Agents section and the Agents app's surface share.
inline constexpr std::string_view kActiveAgentKey = "ai.qavo.kiv.activeAgent";
inline constexpr std::string_view kDefaultActiveAgent = "vello";

// Vello, Yarrick, Tulla and CC, in the order the section lists them.
const std::vector<BuiltInAgent>& builtInAgents();
// The row of the stored id (the default's while nothing is stored); an id
// of no built-in agent selects no row.
std::optional<std::size_t> selectedAgentRow(const std::optional<std::string>& stored);

// Website, Source, Privacy Policy and Terms of Service; every address https.
const std::vector<AboutLink>& aboutLinks();

// Whether `path` may hold generated videos: an existing folder this
// process can write into. The error is the text the section shows.
bool isWritableFolder(const std::string& path);
inline constexpr std::string_view kFolderNotWritable = "Folder is not writable";

} // namespace kiv::settings
