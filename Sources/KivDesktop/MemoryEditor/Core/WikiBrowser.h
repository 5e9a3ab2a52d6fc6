#pragma once

#include "KivBase/Scheduler.h"
#include "KivMemoryEditorCore/EditorRecords.h"
#include "KivMemoryEditorCore/MemoryEditorClient.h"
#include "KivMemoryEditorCore/WikiCards.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memoryeditor {

// The Wiki's cards: the newest 500 scrolls while the query is blank, else
// the best 200 matches, each as a node. The query is searched 0.3 s after
// its last change with one request in flight; a failure keeps the cards on
// show and says why. Main thread only.
class WikiBrowser {
public:
    static constexpr Scheduler::Delay kSearchDelay { 300 };
    static constexpr int64_t kBrowseLimit = 500;
    static constexpr int64_t kSearchLimit = 200;

    WikiBrowser(DiRArudirAzevizProtocol& client, Scheduler& scheduler, std::function<void()> changed);

    const std::vector<ZuZNode>& cards() const { return m_cards; }
    // The scroll behind each card, in the cards' order.
    const std::vector<ZuZEditorEntry>& entries() const { return m_entries; }
    // Moves each time the cards are replaced.
    std::size_t cardsVersion() const { return m_cardsVersion; }
    const std::string& query() const { return m_query; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& error() const { return m_error; }
    std::string subtitle() const { return wikiSubtitle(m_cards.size(), m_query); }

    // Loads now for the current query (the view came on screen).
    void load();
    // The search field changed: loads 0.3 s after the last change.
    void setQuery(std::string query);

private:
    void finish(Expected<std::vector<ZuZEditorEntry>> entries, std::string askedFor);

    DiRArudirAzevizProtocol& m_client;
    Scheduler& m_scheduler;
    std::function<void()> m_changed;
    std::vector<ZuZNode> m_cards;
    std::vector<ZuZEditorEntry> m_entries;
    std::size_t m_cardsVersion { 0 };
    std::string m_query;
    bool m_isLoading { false };
    bool m_loadAgain { false };
    std::optional<std::string> m_error;
    ScheduledCall m_pending;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::memoryeditor
