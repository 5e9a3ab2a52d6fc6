/*
 * Holds one page of entries and keeps it in step with the store through asynchronous client calls.
 * An operation changes the state, announces it, sends a request, and its answer changes and
 * announces the state again. Changes to the entry list are announced separately, before and after,
 * so a list model can bracket them. Loading a page clears the error, so an answer that both
 * reloads and reports a failure must set the error after the reload.
 */
#include "KivMemoryEditorCore/ZuZEditorViewModel.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv::memoryeditor {

ZuZEditorViewModel::ZuZEditorViewModel(DiRArudirAzevizProtocol& client, Scheduler& scheduler, Observer observer)
    : m_client(client)
    , m_scheduler(scheduler)
    , m_observer(std::move(observer))
{
}

// The wrapper holds a weak pointer to m_alive, which is released with the model. An answer
// arriving later fails the lock and never touches the dangling this that the function captured.
template <typename Function>
auto ZuZEditorViewModel::whileAlive(Function function)
{
    return [alive = std::weak_ptr<bool>(m_alive), function = std::move(function)](auto&&... arguments) mutable {
        if (alive.lock())
            function(std::forward<decltype(arguments)>(arguments)...);
    };
}

// Rounds up and never goes below 1: 101 entries at 50 a page give 3 pages, 0 entries give 1. A
// page size below 1 is answered first, which also avoids dividing by zero.
int64_t ZuZEditorViewModel::totalPages() const
{
    if (m_pageSize < 1)
        return 1;
    auto pages = static_cast<int64_t>(std::ceil(static_cast<double>(m_totalCount) / static_cast<double>(m_pageSize)));
    return std::max<int64_t>(pages, 1);
}

bool ZuZEditorViewModel::isSearchActive() const { return !text::trimmedWhitespace(m_searchQuery).empty(); }

std::vector<std::pair<std::string, int64_t>> ZuZEditorViewModel::sortedCategories() const
{
    std::vector<std::pair<std::string, int64_t>> sorted(m_categories.begin(), m_categories.end());
    // The map yields names in order and the stable sort keeps that order among equal counts: art
    // 2, code 5, zoo 2 becomes code, art, zoo.
    std::ranges::stable_sort(sorted, std::greater {}, &std::pair<std::string, int64_t>::second);
    return sorted;
}

std::string ZuZEditorViewModel::residentCapText() const
{
    // Under a search, a category or the entity view the total counts only matches, so comparing it
    // with the stored count would say nothing about how much is loaded.
    if (isSearchActive() || m_categoryFilter || m_namingEntities || m_storedCount <= m_totalCount)
        return {};
    return fmt::format("Showing {} loaded scrolls of {}", m_totalCount, m_storedCount);
}

void ZuZEditorViewModel::changed()
{
    if (m_observer.stateChanged)
        m_observer.stateChanged();
}

// The same change goes out on both sides of the swap. The observer must see the old list in the
// first call and the new one in the second.
void ZuZEditorViewModel::replaceEntries(std::vector<ZuZEditorEntry> entries)
{
    EntriesChange change { .kind = EntriesChange::Kind::reset };
    if (m_observer.entriesWillChange)
        m_observer.entriesWillChange(change);
    m_entries = std::move(entries);
    if (m_observer.entriesDidChange)
        m_observer.entriesDidChange(change);
}

// Does not announce the change. The caller calls changed() once its other fields are set too.
void ZuZEditorViewModel::setError(std::optional<std::string> error)
{
    m_error = std::move(error);
}

void ZuZEditorViewModel::setSearchQuery(std::string query)
{
    // Equal text is not announced, so a control that writes back the value it was just given sets
    // off no further round.
    if (query == m_searchQuery)
        return;
    m_searchQuery = std::move(query);
    changed();
}

void ZuZEditorViewModel::setEditText(std::string text)
{
    if (text == m_editText)
        return;
    m_editText = std::move(text);
    changed();
}

void ZuZEditorViewModel::setEditImportance(double importance)
{
    if (importance == m_editImportance)
        return;
    m_editImportance = importance;
    changed();
}

// Only records the size and announces it; the entries stay as they are until the next load or
// search uses it.
void ZuZEditorViewModel::setPageSize(int64_t size)
{
    m_pageSize = size;
    changed();
}

// Requests the page described by m_page, m_pageSize, m_sort and the filter, so callers set those
// first. The counts and categories change together with the entries, and a failure leaves all of
// them as they were.
void ZuZEditorViewModel::loadCurrentPage()
{
    m_isLoading = true;
    setError(std::nullopt);
    changed();
    auto loaded = whileAlive([this](Expected<ZuZBrowseResult> result) {
        m_isLoading = false;
        if (!result) {
            // The page on show stays; the failure is said.
            setError(result.error().message);
            changed();
            return;
        }
        m_totalCount = result->total;
        m_storedCount = result->stored;
        m_categories = std::move(result->categories);
        replaceEntries(std::move(result->entries));
        changed();
    });
    if (m_namingEntities)
        m_client.browseNamingEntities(m_page, m_pageSize, m_sort, std::move(loaded));
    else
        m_client.browse(m_page, m_pageSize, m_categoryFilter, m_sort, std::move(loaded));
}

void ZuZEditorViewModel::refreshStats()
{
    m_client.stats(whileAlive([this](Expected<ZuZEditorStats> stats) {
        // A failed read keeps the last figures without setting an error, and equal figures cause
        // no announcement.
        if (!stats || *stats == m_stats)
            return;
        m_stats = std::move(*stats);
        changed();
    }));
}

// The query is copied now and compared when the delay ends. A call that fires after more typing
// finds a different query and does nothing.
void ZuZEditorViewModel::scheduleSearch()
{
    m_searchTask = m_scheduler.schedule(kSearchDelay, whileAlive([this, captured = m_searchQuery] { runSearch(captured); }));
}

void ZuZEditorViewModel::runSearch(std::string captured)
{
    if (m_searchQuery != captured)
        return;
    auto trimmed = text::trimmedWhitespace(captured);
    // A blank query means browsing, so the page comes back instead of a search for nothing.
    if (trimmed.empty()) {
        loadCurrentPage();
        return;
    }
    m_isLoading = true;
    setError(std::nullopt);
    changed();
    m_client.search(trimmed, m_pageSize, whileAlive([this, captured = std::move(captured)](Expected<std::vector<ZuZEditorEntry>> results) {
        m_isLoading = false;
        // Results for a query that has since changed are dropped, though loading still ends. The
        // total becomes the number of results, while the stored count and the categories keep
        // their values from the last browse.
        if (!results)
            setError(results.error().message);
        else if (m_searchQuery == captured) {
            m_totalCount = static_cast<int64_t>(results->size());
            replaceEntries(std::move(*results));
        }
        changed();
    }));
}

void ZuZEditorViewModel::clearSearch()
{
    setSearchQuery({});
    // Cancelled so that a search still waiting out its delay does not cause a second load of the
    // page.
    m_searchTask.cancel();
    loadCurrentPage();
}

void ZuZEditorViewModel::setSort(ZuZBrowseSort sort)
{
    m_sort = sort;
    // The old page number means nothing in a new order, and browsing starts again from the first
    // page.
    m_page = 1;
    loadCurrentPage();
}

void ZuZEditorViewModel::setCategoryFilter(std::optional<std::string> category)
{
    m_categoryFilter = std::move(category);
    m_namingEntities = false;
    m_page = 1;
    loadCurrentPage();
}

// The query is emptied before the load, so isSearchActive() is already false when the category's
// page arrives. The filter setter resets the page and sends the browse request.
void ZuZEditorViewModel::showCategory(std::string category)
{
    m_searchTask.cancel();
    setSearchQuery({});
    setCategoryFilter(std::move(category));
    refreshStats();
}

void ZuZEditorViewModel::showEntityScrolls()
{
    m_searchTask.cancel();
    setSearchQuery({});
    m_categoryFilter.reset();
    m_namingEntities = true;
    m_page = 1;
    loadCurrentPage();
    refreshStats();
}

// The current query is passed as the captured one, so the check in runSearch passes and the search
// goes out without the delay.
void ZuZEditorViewModel::reloadShown()
{
    if (isSearchActive())
        runSearch(m_searchQuery);
    else
        loadCurrentPage();
}

void ZuZEditorViewModel::goToNextPage()
{
    if (!hasNextPage())
        return;
    ++m_page;
    loadCurrentPage();
}

void ZuZEditorViewModel::goToPreviousPage()
{
    if (!hasPreviousPage())
        return;
    --m_page;
    loadCurrentPage();
}

// Keeps a copy of the entry, so the edit survives a reload that replaces the list. commitEdit
// later compares the typed values with this copy to find what changed.
void ZuZEditorViewModel::beginEdit(const ZuZEditorEntry& entry)
{
    m_editingEntry = entry;
    m_editText = entry.text;
    m_editImportance = entry.importance;
    changed();
}

void ZuZEditorViewModel::cancelEdit()
{
    m_editingEntry.reset();
    m_editText.clear();
    m_editImportance = 0.5;
    changed();
}

void ZuZEditorViewModel::finishSave()
{
    m_isSavingEdit = false;
    changed();
}

// The text and importance are taken when the save starts, so a Cancel
// pressed meanwhile cannot change what is stored.
void ZuZEditorViewModel::commitEdit()
{
    // One save at a time: the flag stays set until finishSave, on success and on failure alike.
    if (!m_editingEntry || m_isSavingEdit)
        return;
    auto edited = *m_editingEntry;
    auto text = text::trimmedWhitespace(m_editText);
    auto importance = m_editImportance;
    m_isSavingEdit = true;
    changed();

    // The second step of a save, run directly when the text needs no write, else only after the
    // text was stored.
    auto saveImportance = [this, edited, importance] {
        auto afterwards = whileAlive([this, id = edited.id](Expected<void> saved) {
            // The user may have cancelled and opened another entry meanwhile; only the edit that
            // was saved is closed.
            if (m_editingEntry && m_editingEntry->id == id)
                m_editingEntry.reset();
            loadCurrentPage();
            if (!saved)
                setError(saved.error().message);
            finishSave();
        });
        // A difference within the epsilon is not written: from 0.5 to 0.5004 sends nothing, from
        // 0.5 to 0.51 does.
        if (std::abs(importance - edited.importance) > kImportanceEpsilon) {
            m_client.updateImportance(edited.id, importance, std::move(afterwards));
            return;
        }
        afterwards(Expected<void> {});
    };
    // Blank text is never stored. It counts as unchanged, and only the importance can still be
    // saved.
    if (text.empty() || text == edited.text) {
        saveImportance();
        return;
    }
    m_client.updateText(edited.id, text, whileAlive([this, saveImportance](Expected<void> stored) {
        if (!stored) {
            // The edit stays open with what the user typed.
            setError(stored.error().message);
            finishSave();
            return;
        }
        saveImportance();
    }));
}

// The entry on show is not changed here; the new pin state arrives with the reload. The reload
// also runs after a failure, and the error is set after it because loading clears the error.
void ZuZEditorViewModel::togglePin(const ZuZEditorEntry& entry)
{
    auto reload = whileAlive([this](Expected<void> done) {
        loadCurrentPage();
        if (!done) {
            setError(done.error().message);
            changed();
        }
    });
    if (entry.pinned)
        m_client.unpin(entry.id, std::move(reload));
    else
        m_client.pin(entry.id, std::move(reload));
}

void ZuZEditorViewModel::requestDelete(const ZuZEditorEntry& entry)
{
    m_pendingDelete = entry;
    changed();
}

void ZuZEditorViewModel::cancelDelete()
{
    if (!m_pendingDelete)
        return;
    m_pendingDelete.reset();
    changed();
}

// The row and the counts stay until the brain has forgotten the scroll: a
// forget it refuses (another program holds vectors.db, the scroll is gone)
// leaves the list as it was and says why. A second Confirm while the first
// is still waiting sends nothing.
void ZuZEditorViewModel::confirmDelete()
{
    if (!m_pendingDelete)
        return;
    // Taking the entry out of m_pendingDelete closes the confirmation at once, before the store
    // has answered.
    auto forgotten = *std::exchange(m_pendingDelete, std::nullopt);
    changed();
    if (std::ranges::find(m_forgetting, forgotten.id) != m_forgetting.end())
        return;
    m_forgetting.push_back(forgotten.id);
    m_client.remove(forgotten.id, whileAlive([this, forgotten](Expected<void> done) {
        // Removed on failure too, so a refused forget can be requested again.
        std::erase(m_forgetting, forgotten.id);
        if (!done) {
            setError(done.error().message);
            changed();
            return;
        }
        dropForgotten(forgotten.id);
        // The store's own counts replace the guess, and the next scroll
        // moves up into the page.
        reloadShown();
        refreshStats();
        if (m_observer.forgotten)
            m_observer.forgotten();
    }));
}

void ZuZEditorViewModel::dropForgotten(int64_t id)
{
    // The entry may have left the page while the answer was on its way. Then no row change is
    // announced, but the counts still fall by one, not below zero.
    auto at = std::ranges::find(m_entries, id, &ZuZEditorEntry::id);
    if (at != m_entries.end()) {
        EntriesChange change { .kind = EntriesChange::Kind::removed, .row = static_cast<std::size_t>(at - m_entries.begin()) };
        if (m_observer.entriesWillChange)
            m_observer.entriesWillChange(change);
        m_entries.erase(at);
        if (m_observer.entriesDidChange)
            m_observer.entriesDidChange(change);
    }
    m_totalCount = std::max<int64_t>(m_totalCount - 1, 0);
    m_storedCount = std::max<int64_t>(m_storedCount - 1, 0);
    setError(std::nullopt);
    changed();
}

} // namespace kiv::memoryeditor
