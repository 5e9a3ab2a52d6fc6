#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner::views {

// One open project in the window's tab strip, with the file last selected in it.
struct OpenTab {
    std::string projectID;
    std::optional<std::string> filePath;

    friend bool operator==(const OpenTab&, const OpenTab&) = default;
};

// The tabs as "kiv.webdesigner.openTabsJSON" keeps them: a compact array of
// {"projectID", "filePath"} with no "filePath" key for a tab without a file.
std::string encodeTabs(const std::vector<OpenTab>& tabs);
// Nothing unless the text is such an array (a null "filePath" is none).
std::optional<std::vector<OpenTab>> decodeTabs(std::string_view text);

// The tab strip's rules: at most one tab per project, new tabs at the right.
class ProjectTabs {
public:
    const std::vector<OpenTab>& tabs() const { return m_tabs; }
    void replace(std::vector<OpenTab> tabs) { m_tabs = std::move(tabs); }

    const OpenTab* find(std::string_view projectID) const;
    // Whether a tab was added.
    bool ensure(std::string_view projectID);
    // Whether the tab's file changed.
    bool setFile(std::string_view projectID, const std::optional<std::string>& filePath);
    // Whether a tab went; keeps only tabs of `loaded` projects.
    bool prune(const std::vector<std::string>& loaded);
    // The index the tab had, when there was one.
    std::optional<std::size_t> close(std::string_view projectID);
    // After closing the active tab at `index`: its right neighbour, else the
    // last tab, else none.
    std::optional<std::string> successorAt(std::size_t index) const;

private:
    std::vector<OpenTab> m_tabs;
};

} // namespace kiv::webdesigner::views
