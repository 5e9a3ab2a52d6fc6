/*
 * Keeps two lists: m_items, the whole library as last loaded, and m_displayItems, the part on
 * show, which comes from a local filter or from the client's search. A delete passes through
 * stages: requestDelete marks a node, confirmDelete asks the store, hideWithUndo takes the row
 * away and starts the undo timer, and then either undoDelete brings it back or sendHeldForget
 * sends the forget that was waiting. Client replies and timers come back through whileAlive, and
 * m_changed tells the view to read the state again.
 */
#include "KivMemoryEditorCore/KnowledgeBrowserViewModel.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::memoryeditor {

KnowledgeBrowserViewModel::KnowledgeBrowserViewModel(KnowledgeBrowserClientProtocol& client, Scheduler& scheduler, std::function<void()> changed)
    : m_client(client)
    , m_scheduler(scheduler)
    , m_changed(std::move(changed))
{
}

template <typename Function>
auto KnowledgeBrowserViewModel::whileAlive(Function function)
{
    // The weak pointer expires with the model, so an answer or timer that arrives later does
    // nothing instead of touching a destroyed object. The generic arguments let one wrapper serve
    // both timers, which pass none, and replies, which pass a result.
    return [alive = std::weak_ptr<bool>(m_alive), function = std::move(function)](auto&&... arguments) mutable {
        if (alive.lock())
            function(std::forward<decltype(arguments)>(arguments)...);
    };
}

std::string KnowledgeBrowserViewModel::subtitleText() const
{
    if (m_isLoading)
        return "Loading\u2026";
    if (m_items.empty())
        return "Click to explore";
    return fmt::format("{} memories", m_items.size());
}

void KnowledgeBrowserViewModel::setDisplay(std::vector<ZuZNode> nodes)
{
    m_displayItems = std::move(nodes);
    ++m_displayVersion;
}

void KnowledgeBrowserViewModel::load()
{
    m_isLoading = true;
    m_error.reset();
    m_changed();
    m_client.fetchAll(whileAlive([this](Expected<std::vector<ZuZNode>> nodes) {
        m_isLoading = false;
        if (!nodes)
            m_error = nodes.error().message;
        else {
            m_items = std::move(*nodes);
            // A reload keeps the user's query: the fresh items go through the local filter instead
            // of being shown whole.
            applySearch();
        }
        m_changed();
    }));
}

// Filters the loaded items without asking the client. Both sides are lowercased, so "tea" finds
// "Tea" in the content or in a tag; a blank query shows everything.
void KnowledgeBrowserViewModel::applySearch()
{
    if (text::trimmed(m_searchQuery, text::kSpacesAndTabs).empty()) {
        setDisplay(m_items);
        return;
    }
    auto needle = text::lowercased(m_searchQuery);
    std::vector<ZuZNode> shown;
    for (const auto& node : m_items) {
        bool matches = text::lowercased(node.content).contains(needle)
            || std::ranges::any_of(node.tags, [&](const std::string& tag) { return text::lowercased(tag).contains(needle); });
        if (matches)
            shown.push_back(node);
    }
    setDisplay(std::move(shown));
}

void KnowledgeBrowserViewModel::setSearchQuery(std::string query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = std::move(query);
    m_changed();
}

void KnowledgeBrowserViewModel::scheduleSearch()
{
    m_searchTask = m_scheduler.schedule(kSearchDelay, whileAlive([this] { performSearch(); }));
}

void KnowledgeBrowserViewModel::performSearch()
{
    // The query may change while the search runs. The copy travels with the request, and an answer
    // for an older query is dropped below, so it cannot replace the list under newer text.
    auto captured = m_searchQuery;
    m_isLoading = true;
    m_error.reset();
    m_changed();
    m_client.hybridSearch(captured, kSearchLimit, whileAlive([this, captured](Expected<std::vector<ZuZNode>> nodes) {
        m_isLoading = false;
        if (!nodes)
            m_error = nodes.error().message;
        else if (m_searchQuery == captured)
            setDisplay(std::move(*nodes));
        m_changed();
    }));
}

void KnowledgeBrowserViewModel::requestDelete(const ZuZNode& node)
{
    if (!canForget(node))
        return;
    m_pendingDeleteItem = node;
    m_changed();
}

void KnowledgeBrowserViewModel::cancelDelete()
{
    m_pendingDeleteItem.reset();
    m_changed();
}

KnowledgeBrowserViewModel::~KnowledgeBrowserViewModel()
{
    // A forget still held for its undo is the user's last word on it.
    sendHeldForget();
}

void KnowledgeBrowserViewModel::confirmDelete()
{
    if (!m_pendingDeleteItem)
        return;
    // Emptied before the store is asked, so a second confirm finds nothing pending. `node` is a
    // copy because the reply needs it after this call has returned.
    auto node = *std::exchange(m_pendingDeleteItem, std::nullopt);
    m_changed();
    // The row stays on show until the store answers, so the same node can be requested and
    // confirmed again; the second confirm ends here instead of sending a second request.
    if (std::ranges::find(m_asking, node.id) != m_asking.end())
        return;
    m_asking.push_back(node.id);
    askStore(node, whileAlive([this, node](Expected<void> said) {
        std::erase(m_asking, node.id);
        if (!said) {
            m_error = "Delete failed: " + said.error().message;
            m_changed();
            return;
        }
        hideWithUndo(node);
    }));
}

void KnowledgeBrowserViewModel::askStore(const ZuZNode& node, KnowledgeBrowserClientProtocol::Reply<void> reply)
{
    if (forgetsAtOnce(node))
        m_client.remove(node, std::move(reply));
    else
        m_client.checkRemove(node, std::move(reply));
}

void KnowledgeBrowserViewModel::hideWithUndo(const ZuZNode& node)
{
    // Only the newest forget can be undone: an older one held goes now.
    sendHeldForget();
    auto same = [&](const ZuZNode& item) { return item.id == node.id; };
    std::erase_if(m_items, same);
    // Works on a copy and goes through setDisplay, so the display version moves along with the
    // list.
    auto shown = m_displayItems;
    std::erase_if(shown, same);
    setDisplay(std::move(shown));
    m_error.reset();
    m_recentlyDeletedItem = node;
    m_showUndoBanner = true;
    // The cut is by characters and the test below compares bytes, which still tells whether
    // anything was cut: a preview of exactly 40 characters gets no ellipsis, one of 41 does.
    auto shownText = text::characterPrefix(node.contentPreview, kBannerCharacters);
    // A memory cut for the banner says so.
    if (shownText.size() < node.contentPreview.size())
        shownText += text::kEllipsis;
    m_undoBannerText = fmt::format("Deleted \"{}\"", shownText);
    // The library cannot take a scroll back under its own id, so its forget
    // waits out the undo window and an undo simply drops it.
    if (!forgetsAtOnce(node))
        m_heldForget = node;
    m_undoTask = m_scheduler.schedule(kUndoWindow, whileAlive([this] {
        m_showUndoBanner = false;
        m_recentlyDeletedItem.reset();
        sendHeldForget();
        m_changed();
    }));
    m_changed();
}

// Reached from the undo timer, the next forget, the program's end and the destructor. The slot is
// emptied before the request goes out, so whichever comes first sends the forget and the others
// find nothing to send.
void KnowledgeBrowserViewModel::sendHeldForget()
{
    if (!m_heldForget)
        return;
    auto node = *std::exchange(m_heldForget, std::nullopt);
    m_client.remove(node, whileAlive([this, node](Expected<void> done) {
        if (!done)
            forgetRefused(node, done.error().message);
    }));
}

void KnowledgeBrowserViewModel::finishHeldForget()
{
    // Cancelled first, since the forget is sent here and the window no longer has to run out.
    // finishRequests then blocks until the client's requests are answered.
    m_undoTask.cancel();
    m_showUndoBanner = false;
    m_recentlyDeletedItem.reset();
    sendHeldForget();
    m_client.finishRequests();
}

void KnowledgeBrowserViewModel::forgetRefused(const ZuZNode& node, const std::string& reason)
{
    // The node was taken out when the row was hidden, so it goes back at the front, whatever its
    // earlier place, and applySearch decides whether the current query shows it.
    m_items.insert(m_items.begin(), node);
    applySearch();
    m_error = "Delete failed: " + reason;
    // The banner may belong to another node: forgetting B sends the held forget of A, and if A is
    // then refused, B's banner and its undo must stay.
    if (m_recentlyDeletedItem && m_recentlyDeletedItem->id == node.id) {
        m_showUndoBanner = false;
        m_recentlyDeletedItem.reset();
    }
    m_changed();
}

void KnowledgeBrowserViewModel::undoDelete()
{
    if (!m_recentlyDeletedItem)
        return;
    auto node = *std::exchange(m_recentlyDeletedItem, std::nullopt);
    m_undoTask.cancel();
    m_showUndoBanner = false;
    m_changed();
    // Still held means the store was only asked to check, so dropping the forget is the whole undo
    // and a reload brings the row back. Otherwise the record is already deleted and has to be
    // restored first.
    if (m_heldForget && m_heldForget->id == node.id) {
        m_heldForget.reset();
        load();
        return;
    }
    m_client.restore(node, whileAlive([this](Expected<void> done) {
        if (done) {
            load();
            return;
        }
        m_error = "Undo failed: " + done.error().message;
        m_changed();
    }));
}

} // namespace kiv::memoryeditor
