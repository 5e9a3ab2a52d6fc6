#pragma once

#include "KivBase/Scheduler.h"
#include "KivMemoryEditorCore/KnowledgeBrowserClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memoryeditor {

// The panel "What Kiv Knows": every scroll of the library, a debounced
// fused search of 20, and forgetting a scroll after a confirmation with five
// seconds in which to undo. The row leaves only once the store has said yes,
// so a forget it refuses never hides the row nor lowers the count: a record
// of the record store is deleted at once, since Undo writes it back whole
// with its own id and creation time; a scroll of the library, which Undo
// could not put back with its id, embedding and links, is first checked
// (the library runs the delete and rolls it back) and deleted when the five
// seconds are over (or the panel goes), so Undo keeps it as it was; a
// program that quits first sends it and waits. Main thread only.
class KnowledgeBrowserViewModel {
public:
    static constexpr Scheduler::Delay kSearchDelay { 300 };
    static constexpr Scheduler::Delay kUndoWindow { 5000 };
    static constexpr int64_t kSearchLimit = 20;
    static constexpr std::size_t kBannerCharacters = 40;

    KnowledgeBrowserViewModel(KnowledgeBrowserClientProtocol& client, Scheduler& scheduler, std::function<void()> changed);
    ~KnowledgeBrowserViewModel();
    KnowledgeBrowserViewModel(const KnowledgeBrowserViewModel&) = delete;
    KnowledgeBrowserViewModel& operator=(const KnowledgeBrowserViewModel&) = delete;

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
    // Whether the node names what holds it: a record, or a scroll of the library by its id.
    static bool canForget(const ZuZNode& node)
    {
        return node.holder == ZuZNode::Holder::recordStore || (node.holder == ZuZNode::Holder::vectorIndex && node.memoryID);
    }

    void load();
    void setSearchQuery(std::string query);
    void scheduleSearch();
    void requestDelete(const ZuZNode& node);
    void cancelDelete();
    void confirmDelete();
    void undoDelete();
    // The program is ending: a forget held for its undo is sent and its
    // answer awaited, since the person was told the memory is gone.
    void finishHeldForget();

private:
    // Whether Undo can write the node back exactly, so its forget goes at once.
    static bool forgetsAtOnce(const ZuZNode& node) { return node.holder == ZuZNode::Holder::recordStore; }
    void askStore(const ZuZNode& node, KnowledgeBrowserClientProtocol::Reply<void> reply);
    void hideWithUndo(const ZuZNode& node);
    void applySearch();
    void performSearch();
    void setDisplay(std::vector<ZuZNode> nodes);
    void sendHeldForget();
    void forgetRefused(const ZuZNode& node, const std::string& reason);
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
    // The forgets whose store has not answered yet: their rows stay.
    std::vector<Uuid> m_asking;
    // A library scroll whose forget waits for the undo window to close.
    std::optional<ZuZNode> m_heldForget;
    ScheduledCall m_searchTask;
    ScheduledCall m_undoTask;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::memoryeditor
