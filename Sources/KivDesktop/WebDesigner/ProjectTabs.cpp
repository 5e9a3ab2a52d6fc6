/*
 * Keeps the ordered list of open project tabs and turns it into JSON text and back. Lookups go by
 * project ID, and the changing methods report whether anything changed, so a caller can tell when
 * there is something to store or redraw. Closing takes two steps: close gives the index the tab
 * had, and successorAt, called on the already shortened list, turns that index into the next
 * project to show.
 */
#include "ProjectTabs.h"

#include "KivBase/Json.h"

#include <algorithm>

namespace kiv::webdesigner::views {

std::string encodeTabs(const std::vector<OpenTab>& tabs)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& tab : tabs) {
        nlohmann::json entry = { { "projectID", tab.projectID } };
        // The key is left out when there is no file; decodeTabs reads a missing key as no file as
        // well.
        if (tab.filePath)
            entry["filePath"] = *tab.filePath;
        array.push_back(std::move(entry));
    }
    return json::checkedDump(array).value_or("");
}

std::optional<std::vector<OpenTab>> decodeTabs(std::string_view text)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an array and so fails the check below.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_array())
        return std::nullopt;
    std::vector<OpenTab> tabs;
    for (const auto& entry : parsed) {
        // One bad entry rejects the whole text rather than being skipped, so a caller gets either
        // the full list or nothing.
        const auto* id = entry.is_object() ? json::findString(entry, "projectID") : nullptr;
        if (!id)
            return std::nullopt;
        OpenTab tab { *id, std::nullopt };
        if (auto file = entry.find("filePath"); file != entry.end() && !file->is_null()) {
            if (!file->is_string())
                return std::nullopt;
            tab.filePath = file->get<std::string>();
        }
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

const OpenTab* ProjectTabs::find(std::string_view projectID) const
{
    // The returned pointer refers into m_tabs and holds only until the list is next changed.
    auto found = std::ranges::find(m_tabs, projectID, &OpenTab::projectID);
    return found == m_tabs.end() ? nullptr : &*found;
}

bool ProjectTabs::ensure(std::string_view projectID)
{
    if (find(projectID))
        return false;
    m_tabs.push_back({ std::string(projectID), std::nullopt });
    return true;
}

bool ProjectTabs::setFile(std::string_view projectID, const std::optional<std::string>& filePath)
{
    auto found = std::ranges::find(m_tabs, projectID, &OpenTab::projectID);
    // An unknown project and an unchanged file both give false; no tab is added here, that is left
    // to ensure.
    if (found == m_tabs.end() || found->filePath == filePath)
        return false;
    found->filePath = filePath;
    return true;
}

bool ProjectTabs::prune(const std::vector<std::string>& loaded)
{
    return std::erase_if(m_tabs, [&](const OpenTab& tab) { return std::ranges::find(loaded, tab.projectID) == loaded.end(); }) > 0;
}

std::optional<std::size_t> ProjectTabs::close(std::string_view projectID)
{
    auto found = std::ranges::find(m_tabs, projectID, &OpenTab::projectID);
    if (found == m_tabs.end())
        return std::nullopt;
    // The index has to be taken before the erase, which invalidates the iterator.
    auto index = static_cast<std::size_t>(found - m_tabs.begin());
    m_tabs.erase(found);
    return index;
}

std::optional<std::string> ProjectTabs::successorAt(std::size_t index) const
{
    // The list no longer holds the closed tab, so its right neighbour has moved into its index.
    // With A, B, C, closing B gives 1, where C now stands; closing C gives 2, past the end of A,
    // B, so the last tab, B, is taken.
    if (index < m_tabs.size())
        return m_tabs[index].projectID;
    if (!m_tabs.empty())
        return m_tabs.back().projectID;
    return std::nullopt;
}

} // namespace kiv::webdesigner::views
