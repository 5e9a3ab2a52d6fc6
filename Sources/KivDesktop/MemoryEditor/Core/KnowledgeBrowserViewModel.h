#pragma once

#include "KivBase/Scheduler.h"
#include "KivMemoryEditorCore/KnowledgeBrowserClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memoryeditor {

// The panel "What Kiv Knows": every memory record, a debounced fused search
// of 20, and forgetting a record after a confirmation with five seconds in
// which to undo. Undo puts back only what Forget took from the record store,
// with its own id and creation time; a hit of the vector index offers no
// Forget here. Main thread only.
class KnowledgeBrowserViewModel {
public:
    static constexpr Scheduler::Delay kSearchDelay { 300 };
    static constexpr Scheduler::Delay kUndoWindow { 5000 };
    static constexpr int64_t kSearchLimit = 20;
    static constexpr std::size_t kBannerCharacters = 40;

    KnowledgeBrowserViewModel(KnowledgeBrowserClientProtocol& client, Scheduler& scheduler, std::function<void()> changed);

    const std::vector<ZuZNode>& items() const { return m_items; }
    const std::vector<ZuZNode>& displayItems() const { return m_displayItems; }
    std::size_t displayVersion() const { return m_displayVersion; }
    const std::string& searchQuery() const { return m_searchQuery; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& error() const { return m_error; }
    const std::optional<ZuZNode>& pendingDeleteItem() const { return m_pendingDeleteItem; }
    bool showUndoBanner() const { return m_showUndoBanner; }
    const std::string& undoBannerText() const { return m_undoBannerText; }
    std::string subtitleText() const;
    // Whether the node may be forgotten here: only records of the record store.
    static bool canForget(const ZuZNode& node) { return node.holder == ZuZNode::Holder::recordStore; }

    void load();
    void setSearchQuery(std::string query);
    void scheduleSearch();
    void requestDelete(const ZuZNode& node);
    void cancelDelete();
    void confirmDelete();
    void undoDelete();

private:
    void applySearch();
    void performSearch();
    void setDisplay(std::vector<ZuZNode> nodes);
    template <typename Function>
    auto whileAlive(Function function);

    KnowledgeBrowserClientProtocol& m_client;
    Scheduler& m_scheduler;
    std::function<void()> m_changed;
    std::vector<ZuZNode> m_items;
    std::vector<ZuZNode> m_displayItems;
    std::size_t m_displayVersion { 0 };
    std::string m_searchQuery;
    bool m_isLoading { false };
    std::optional<std::string> m_error;
    std::optional<ZuZNode> m_pendingDeleteItem;
    bool m_showUndoBanner { false };
    std::string m_undoBannerText;
    std::optional<ZuZNode> m_recentlyDeletedItem;
    ScheduledCall m_searchTask;
    ScheduledCall m_undoTask;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::memoryeditor
