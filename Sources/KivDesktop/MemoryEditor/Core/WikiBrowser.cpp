/*
 * Feeds a list of cards from the client, browsing for a blank query and searching for any other.
 * setQuery delays a load, load sends one request at a time, and finish takes its answer, replaces
 * the cards if the query still matches, and starts the load that was asked for meanwhile.
 */
#include "KivMemoryEditorCore/WikiBrowser.h"

#include "KivText/Text.h"

namespace kiv::memoryeditor {

WikiBrowser::WikiBrowser(DiRArudirAzevizProtocol& client, Scheduler& scheduler, std::function<void()> changed)
    : m_client(client)
    , m_scheduler(scheduler)
    , m_changed(std::move(changed))
{
}

void WikiBrowser::setQuery(std::string query)
{
    if (query == m_query)
        return;
    m_query = std::move(query);
    m_changed();
    m_pending = m_scheduler.schedule(kSearchDelay, [alive = std::weak_ptr<bool>(m_alive), this] {
        if (alive.lock())
            load();
    });
}

// A load asked for while one runs waits for it, then runs for the query of
// that moment, so the cards always end on the latest query.
void WikiBrowser::load()
{
    if (m_isLoading) {
        m_loadAgain = true;
        return;
    }
    m_isLoading = true;
    m_changed();
    auto askedFor = std::string(text::trimmedHorizontalSpace(m_query));
    // Serves both routes, so a browse page is first reduced to its entries. It carries the query
    // it was sent for, which finish compares with the current one.
    auto answer = [alive = std::weak_ptr<bool>(m_alive), this, askedFor](auto entries) {
        if (alive.lock())
            finish(std::move(entries), askedFor);
    };
    if (askedFor.empty()) {
        m_client.browse(1, kBrowseLimit, std::nullopt, ZuZBrowseSort::newest, [answer](Expected<ZuZBrowseResult> page) mutable {
            if (!page) {
                answer(Expected<std::vector<ZuZEditorEntry>>(std::unexpected(page.error())));
                return;
            }
            answer(Expected<std::vector<ZuZEditorEntry>>(std::move(page->entries)));
        });
        return;
    }
    m_client.search(askedFor, kSearchLimit, answer);
}

void WikiBrowser::finish(Expected<std::vector<ZuZEditorEntry>> entries, std::string askedFor)
{
    m_isLoading = false;
    if (!entries) {
        m_error = entries.error().message;
    } else if (askedFor == text::trimmedHorizontalSpace(m_query)) {
        m_error.reset();
        ++m_cardsVersion;
        m_cards.clear();
        for (const auto& entry : *entries)
            m_cards.push_back(nodeFromEditor(entry));
        // Moved only after the cards were built from it; both lists keep the same order, so an
        // index fits either.
        m_entries = std::move(*entries);
    }
    // m_isLoading is already false here, otherwise load() would just set the flag again. load()
    // reports the change itself.
    if (std::exchange(m_loadAgain, false)) {
        load();
        return;
    }
    m_changed();
}

} // namespace kiv::memoryeditor
