#pragma once

#include "KivBase/Scheduler.h"
#include "KivMemoryEditorCore/MemoryEditorClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::memoryeditor {

// How the editor's entries changed, for a list over them.
struct EditorEntriesChange {
    enum class Kind { reset, removed, inserted };
    Kind kind { Kind::reset };
    std::size_t row { 0 };
};

struct EditorObserver {
    // Any other published value changed.
    std::function<void()> stateChanged {};
    // Called before and after each change of the entries.
    std::function<void(const EditorEntriesChange&)> entriesWillChange {};
    std::function<void(const EditorEntriesChange&)> entriesDidChange {};
    // The store confirmed a forget: figures read elsewhere are stale.
    std::function<void()> forgotten {};
};

// The memory editor's state and operations: one page of scrolls with its
// paging, order and category filter, a debounced search that stands in for
// the page while the search text is not blank, one edit and one forget
// waiting for its confirmation. Main thread only; the client's answers come
// back there, and those for a model that has gone are dropped.
class ZuZEditorViewModel {
public:
    static constexpr Scheduler::Delay kSearchDelay { 300 };
    static constexpr int64_t kPageSize = 50;
    static constexpr double kImportanceEpsilon = 0.001;

    using EntriesChange = EditorEntriesChange;
    using Observer = EditorObserver;

    ZuZEditorViewModel(DiRArudirAzevizProtocol& client, Scheduler& scheduler, Observer observer = {});

    // Published state.
    const std::vector<ZuZEditorEntry>& entries() const { return m_entries; }
    int64_t totalCount() const { return m_totalCount; }
    // Every scroll the library holds, of which `totalCount` are loaded.
    int64_t storedCount() const { return m_storedCount; }
    const std::map<std::string, int64_t>& categories() const { return m_categories; }
    const ZuZEditorStats& stats() const { return m_stats; }
    int64_t page() const { return m_page; }
    int64_t pageSize() const { return m_pageSize; }
    ZuZBrowseSort sort() const { return m_sort; }
    const std::optional<std::string>& categoryFilter() const { return m_categoryFilter; }
    // The pages hold the scrolls that name an entity, of any category.
    bool showsEntityScrolls() const { return m_namingEntities; }
    const std::string& searchQuery() const { return m_searchQuery; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& error() const { return m_error; }
    const std::optional<ZuZEditorEntry>& editingEntry() const { return m_editingEntry; }
    const std::string& editText() const { return m_editText; }
    double editImportance() const { return m_editImportance; }
    bool isSavingEdit() const { return m_isSavingEdit; }
    const std::optional<ZuZEditorEntry>& pendingDelete() const { return m_pendingDelete; }

    // Derived values.
    int64_t totalPages() const;
    bool hasNextPage() const { return m_page < totalPages(); }
    bool hasPreviousPage() const { return m_page > 1; }
    bool isSearchActive() const;
    std::vector<std::pair<std::string, int64_t>> sortedCategories() const;
    // "Showing <total> loaded scrolls of <stored>" while browsing a library
    // larger than its loaded set; empty otherwise.
    std::string residentCapText() const;

    // The bound controls.
    void setSearchQuery(std::string query);
    void setEditText(std::string text);
    void setEditImportance(double importance);
    void setPageSize(int64_t size);

    void scheduleSearch();
    void clearSearch();
    void loadCurrentPage();
    void refreshStats();
    void setSort(ZuZBrowseSort sort);
    // A category, or none, also leaves the entity scrolls.
    void setCategoryFilter(std::optional<std::string> category);
    // Browses that category from its first page, leaving any search, and
    // reads the figures again: asked twice, it loads twice.
    void showCategory(std::string category);
    // The same for the scrolls that name an entity.
    void showEntityScrolls();
    void goToNextPage();
    void goToPreviousPage();

    void beginEdit(const ZuZEditorEntry& entry);
    void cancelEdit();
    void commitEdit();
    void togglePin(const ZuZEditorEntry& entry);
    void requestDelete(const ZuZEditorEntry& entry);
    void cancelDelete();
    void confirmDelete();

private:
    void runSearch(std::string captured);
    // Reads again what is on show: the search's results or the page.
    void reloadShown();
    void changed();
    void replaceEntries(std::vector<ZuZEditorEntry> entries);
    void setError(std::optional<std::string> error);
    void finishSave();
    // Takes a scroll the brain has forgotten out of the page and the counts.
    void dropForgotten(int64_t id);
    // Wraps an answer so it runs only while this model exists.
    template <typename Function>
    auto whileAlive(Function function);

    DiRArudirAzevizProtocol& m_client;
    Scheduler& m_scheduler;
    Observer m_observer;

    std::vector<ZuZEditorEntry> m_entries;
    int64_t m_totalCount { 0 };
    int64_t m_storedCount { 0 };
    std::map<std::string, int64_t> m_categories;
    ZuZEditorStats m_stats;
    int64_t m_page { 1 };
    int64_t m_pageSize { kPageSize };
    ZuZBrowseSort m_sort { ZuZBrowseSort::newest };
    std::optional<std::string> m_categoryFilter;
    bool m_namingEntities { false };
    std::string m_searchQuery;
    bool m_isLoading { false };
    std::optional<std::string> m_error;
    std::optional<ZuZEditorEntry> m_editingEntry;
    std::string m_editText;
    double m_editImportance { 0.5 };
    bool m_isSavingEdit { false };
    std::optional<ZuZEditorEntry> m_pendingDelete;
    // The scrolls whose forget waits for the brain's answer.
    std::vector<int64_t> m_forgetting;
    ScheduledCall m_searchTask;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::memoryeditor
