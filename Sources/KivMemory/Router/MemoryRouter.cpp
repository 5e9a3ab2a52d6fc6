/*
 * Connects callers to the memory index and the librarian army. Searches and edits run on the
 * caller's thread, while finished exchanges cross a bounded queue to one worker: processExchange
 * feeds it and runQueue drains it. The name-matching functions decide which agent a marked text is
 * meant for, and both the search and the block filter rely on them. Readiness is a separate flag
 * under its own mutex; searching and queueing do not check it.
 */
#include "KivMemory/Router/MemoryRouter.h"

#include "KivConversation/CutReply.h"

#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace kiv::memory {

namespace {

constexpr std::string_view kAgentWord = "agent ";

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a word, so "jos"
// does not match "agent josé". The cast matters because std::isalnum is undefined for negative
// values.
bool isIdentifierByte(char byte)
{
    auto value = static_cast<unsigned char>(byte);
    return value >= 0x80 || std::isalnum(value) || byte == '_';
}

std::string queuedLinePreview(std::string_view text)
{
    return text::characterPrefix(text, MemoryRouter::kQueuedLinePreviewCharacters);
}

// A text carrying a marker is kept for `lowerAgent` when it names no agent
// or names that one.
bool keptForAgent(std::string_view lowerScope, std::string_view lowerAgent)
{
    return !namesAnyAgent(lowerScope) || namesAgent(lowerScope, lowerAgent);
}

} // namespace

json::Value RouterSearchResult::toJson() const
{
    return json::Value { { "id", id }, { "text", text }, { "category", category }, { "source", source },
        { "timestamp", time::iso8601(timestamp) }, { "importance", importance }, { "score", score } };
}

bool namesAnyAgent(std::string_view lowerText)
{
    return lowerText.find(kAgentWord) != std::string_view::npos;
}

// The id must be lower-cased by the caller as well, since the comparison is exact.
bool namesAgent(std::string_view lowerText, std::string_view agentID)
{
    if (agentID.empty())
        return false;
    // The search goes on after a near miss: in "agent vello, agent vel" the first place fails the
    // word-end test and the second matches "vel".
    for (auto at = lowerText.find(kAgentWord); at != std::string_view::npos; at = lowerText.find(kAgentWord, at + 1)) {
        auto idStart = at + kAgentWord.size();
        if (lowerText.substr(idStart, agentID.size()) != agentID)
            continue;
        auto after = idStart + agentID.size();
        // "vel" must not match "agent vello".
        if (after == lowerText.size() || !isIdentifierByte(lowerText[after]))
            return true;
    }
    return false;
}

MemoryRouter::MemoryRouter(Services services)
    : m_services(std::move(services))
    , m_log(m_services.log)
    , m_queue(std::max<std::size_t>(m_services.queueCapacity, 1))
{
    // The default captures the army's address, so the army must outlive this router.
    if (!m_services.processExchange) {
        auto* army = &m_services.army;
        m_services.processExchange = [army](const QueuedExchange& exchange) {
            army->librarianProcess(exchange.userMessage, exchange.assistantResponse, exchange.model, exchange.activeSkillIDs,
                exchange.executedToolNames);
        };
    }
    // The worker starts last, once the processor it calls has been settled.
    m_worker = std::jthread([this](std::stop_token stop) { runQueue(stop); });
}

// The stop request comes before the close, so a worker that wakes with an exchange sees the stop
// and does not process it. Joining waits for an extraction already under way, so destruction can
// take as long as that does.
MemoryRouter::~MemoryRouter()
{
    m_worker.request_stop();
    m_queue.close();
    if (m_worker.joinable())
        m_worker.join();
}

// The processor must not throw, because an exception leaving a thread's function ends the program.
void MemoryRouter::runQueue(std::stop_token stop)
{
    while (auto exchange = m_queue.pop(stop)) {
        if (stop.stop_requested())
            return;
        m_services.processExchange(*exchange);
    }
}

time::TimePoint MemoryRouter::now() const
{
    return m_services.now ? m_services.now() : time::Clock::now();
}

void MemoryRouter::initialize()
{
    {
        // Changing the flag under the mutex ensures a waiter between its check and its sleep
        // cannot miss the notification below.
        std::lock_guard lock(m_readyMutex);
        m_isReady = true;
    }
    m_readyChanged.notify_all();
}

bool MemoryRouter::isReady() const
{
    std::lock_guard lock(m_readyMutex);
    return m_isReady;
}

void MemoryRouter::waitUntilReady()
{
    std::unique_lock lock(m_readyMutex);
    // The predicate returns at once when memory is already ready and ignores spurious wake-ups.
    if (m_readyChanged.wait_for(lock, m_services.readinessTimeout, [this] { return m_isReady; }))
        return;
    // Releases the mutex first so that the log sink does not run under it. The caller is not told
    // of the time-out and has to ask isReady if it matters.
    lock.unlock();
    m_log.warn(kLogSubsystem, kReadinessTimeoutLine);
}

void MemoryRouter::processExchange(std::string_view userMessage, std::string_view assistantResponse, std::string_view model,
    std::vector<std::string> activeSkillIDs, std::set<std::string, std::less<>> executedToolNames)
{
    // The queue line shows sizes; what the user said is for debugging only.
    m_log.trace(fmt::format("[ZuZ·Librarian] processExchange queued: userLen={} replyLen={} model={}", text::characterCount(userMessage),
        text::characterCount(assistantResponse), model));
    m_log.debug(kLibrarianSubsystem, fmt::format("processExchange queued: user[{}…]", queuedLinePreview(userMessage)));
    // Every road into the memory (the brain's turns, the desktop's, the route)
    // passes here, so a cut reply becomes memory only as far as it was said.
    QueuedExchange exchange { std::string(userMessage), std::string(conversation::saidPart(assistantResponse)), std::string(model), std::move(activeSkillIDs),
        std::move(executedToolNames) };
    // A push fails when the queue is full or closed. With 64 waiting, the 65th exchange removes
    // the oldest and tries again; on a closed queue it is discarded without being counted.
    while (!m_queue.push(exchange)) {
        if (m_queue.isClosed())
            return;
        // Another producer may have made room meanwhile; then nothing is dropped.
        if (auto dropped = m_queue.tryPop(); dropped && m_droppedExchanges.fetch_add(1) == 0) {
            // fetch_add returns the count before the addition, so just one drop sees 0 and logs,
            // even with several producers at once.
            m_log.warn(kLibrarianSubsystem,
                fmt::format("processExchange queue full ({}) — dropped oldest exchange: userLen={}; further drops are counted in "
                            "/v1/memory/health (dropped_exchanges), not logged",
                    m_services.queueCapacity, text::characterCount(dropped->userMessage)));
        }
    }
}

std::vector<RouterSearchResult> MemoryRouter::searchMemories(std::string_view query, std::int64_t topK, const std::optional<std::string>& agentID)
{
    auto& index = m_services.index;
    index.ensureLoaded();
    auto hits = index.search(query, topK, kSearchMinScore, std::nullopt, AgentRole::directUser);
    const std::string lowerAgent = agentID ? text::lowercased(*agentID) : std::string();
    std::vector<RouterSearchResult> results;
    for (auto& hit : hits) {
        // This filter runs after the index has applied topK, so if 2 of 5 hits belong to other
        // agents, 3 are returned. A hit without a marker stays even when it names another agent.
        if (agentID) {
            bool marked = std::ranges::any_of(kAgentScopedMarkers, [&](std::string_view marker) { return hit.text.find(marker) != std::string::npos; });
            if (marked && !keptForAgent(text::lowercased(hit.text), lowerAgent))
                continue;
        }
        results.push_back({ std::move(hit) });
    }
    return results;
}

AddResult MemoryRouter::addMemory(std::string_view text, std::string_view category, double importance)
{
    return m_services.index.addReporting(text, category, kManualSource, importance, now());
}

WriteResult MemoryRouter::removeMemory(std::int64_t id)
{
    return m_services.index.remove(id);
}

// The values are read one after another, not as one snapshot, so they can differ slightly while
// the worker runs. Keys set here replace equal ones from the army.
json::Value MemoryRouter::getStats()
{
    auto stats = m_services.army.getStats();
    stats["memoryCount"] = m_services.index.count();
    stats["isReady"] = isReady();
    stats["queuedExchanges"] = m_queue.size();
    stats["droppedExchanges"] = droppedExchangeCount();
    return stats;
}

void MemoryRouter::triggerRepair()
{
    if (m_services.repairCycle)
        m_services.repairCycle();
}

std::string MemoryRouter::filterMemoryBlockByAgent(std::string_view block, std::string_view agentID)
{
    if (block.empty())
        return {};
    const std::string lowerAgent = text::lowercased(agentID);
    std::string kept;
    bool first = true;
    for (std::string_view line : text::split(block, '\n')) {
        // The trimmed copy serves only the test; a kept line is added with its original
        // indentation.
        std::string_view trimmed = text::trimmed(line, text::kSpacesAndTabs);
        bool keep = true;
        // The first marker in list order that occurs in the line decides, and only the words after
        // its last occurrence count. For agent "vel", "[confabulation] agent nova guessed" is
        // dropped and "[confabulation] check dates" stays.
        for (auto marker : kAgentScopedMarkers) {
            auto at = trimmed.rfind(marker);
            if (at == std::string_view::npos)
                continue;
            keep = keptForAgent(text::lowercased(trimmed.substr(at + marker.size())), lowerAgent);
            break;
        }
        if (keep) {
            // A flag is used because the kept text can still be empty after a blank first line,
            // whose newline would otherwise be lost.
            if (!first)
                kept += '\n';
            kept += line;
            first = false;
        }
    }
    return kept;
}

} // namespace kiv::memory
