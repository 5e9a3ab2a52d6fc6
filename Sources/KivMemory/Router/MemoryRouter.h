#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <atomic>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::memory {

class ContextWeaver;
class ConversationCompressor;
class MemoryIndex;
class ZuVUraz;

// One memory as the memory routes answer a search: a hit of the index.
struct RouterSearchResult : IndexSearchResult {
    // {"id", "text", "category", "source", "timestamp", "importance", "score"}.
    json::Value toJson() const;
};

// One finished user/assistant exchange waiting for extraction.
struct QueuedExchange {
    std::string userMessage;
    std::string assistantResponse;
    std::string model;
    std::vector<std::string> activeSkillIDs;
    std::set<std::string, std::less<>> executedToolNames;
};

// Where the router hands a queued exchange: the librarian army in the
// program.
using ExchangeProcessor = std::function<void(const QueuedExchange&)>;

// Whether the client of a request brought its own system prompt.
enum class ClientSystemPrompt {
    absent,
    provided,
};

// The one memory interface of the gateway, the chat surfaces and the sync
// API. It holds no memory of its own: searches, additions and removals go to
// the memory index, finished exchanges to the librarian army through one
// bounded queue worked by one thread, so a burst of exchanges never runs
// more than one extraction at a time nor queues more than the bound.
class MemoryRouter {
public:
    static constexpr std::size_t kExchangeQueueCapacity = 64;
    static constexpr double kSearchMinScore = 0.2;
    static constexpr std::string_view kManualSource = "manual";
    static constexpr std::string_view kLibrarianSubsystem = "ZuZ·Librarian";
    static constexpr std::string_view kLogSubsystem = "MemoryRouter";
    static constexpr std::string_view kGatewaySubsystem = "Gateway";
    static constexpr std::size_t kQueuedLinePreviewCharacters = 40;
    static constexpr std::chrono::seconds kReadinessTimeout { 30 };
    static constexpr std::string_view kReadinessTimeoutLine
        = "MemoryRouter readiness wait timed out — proceeding without full initialization";
    // A memory text carrying one of these may be addressed to one agent by
    // the words "agent <id>" after the marker.
    static constexpr std::array<std::string_view, 2> kAgentScopedMarkers { "[confabulation]", "[mesh-resourcefulness]" };

    struct Services {
        MemoryIndex& index;
        ZuVUraz& army;
        // The repair cycle; empty when there is none to run.
        std::function<void()> repairCycle {};
        // Where queued exchanges go; the army's librarian when empty.
        ExchangeProcessor processExchange {};
        std::size_t queueCapacity { kExchangeQueueCapacity };
        std::chrono::milliseconds readinessTimeout { kReadinessTimeout };
        // The request enricher's helpers; without them it changes nothing.
        ContextWeaver* weaver { nullptr };
        ConversationCompressor* compressor { nullptr };
        // The logged-in user's full name, or the empty text.
        std::function<std::string()> userFullName {};
        ArmyLogSink log {};
        std::function<time::TimePoint()> now {};
    };

    explicit MemoryRouter(Services services);
    // Stops the worker after the exchange in hand; queued ones are dropped.
    ~MemoryRouter();
    MemoryRouter(const MemoryRouter&) = delete;
    MemoryRouter& operator=(const MemoryRouter&) = delete;

    // Marks memory ready and lets every readiness waiter go on.
    void initialize();
    bool isReady() const;
    // Returns once memory is ready, or after the readiness time-out.
    void waitUntilReady();

    // Queues the exchange for extraction and returns at once. A full queue
    // drops its oldest exchange; the drops are counted, and the first is
    // logged, once, so a flood of turns cannot flood the log.
    void processExchange(std::string_view userMessage, std::string_view assistantResponse, std::string_view model,
        std::vector<std::string> activeSkillIDs, std::set<std::string, std::less<>> executedToolNames);

    // At most `topK` hits, best first. With an agent id, memories addressed
    // to another agent are left out.
    std::vector<RouterSearchResult> searchMemories(std::string_view query, std::int64_t topK,
        const std::optional<std::string>& agentID = std::nullopt);
    // The stored memory's id, or why the index declined or could not store it.
    AddResult addMemory(std::string_view text, std::string_view category, double importance);
    [[nodiscard]] WriteResult removeMemory(std::int64_t id);
    // The army's counters with the library's size and the router's state.
    json::Value getStats();
    // Runs one repair cycle and returns when it has finished.
    void triggerRepair();

    // Folds recalled memory and identity into a chat request's "messages".
    void enrichRequest(json::Value& request, std::string_view agentID, std::int64_t accessLevel,
        const std::optional<std::string>& platform, std::int64_t delegationDepth, const std::vector<std::string>& toolNames,
        ClientSystemPrompt clientSystem);

    // The block without the lines addressed to other agents.
    static std::string filterMemoryBlockByAgent(std::string_view block, std::string_view agentID);

    std::size_t queuedExchangeCount() const { return m_queue.size(); }
    // Exchanges dropped unread because the queue was full, since the start.
    std::uint64_t droppedExchangeCount() const { return m_droppedExchanges.load(); }

private:
    void runQueue(std::stop_token stop);
    time::TimePoint now() const;

    Services m_services;
    ArmyLog m_log;

    mutable std::mutex m_readyMutex;
    std::condition_variable m_readyChanged;
    bool m_isReady { false };

    Channel<QueuedExchange> m_queue;
    std::atomic<std::uint64_t> m_droppedExchanges { 0 };
    std::jthread m_worker;
};

// Whether `lowerText` (already lower-cased) addresses an agent at all, and
// whether it addresses `agentID`: "agent " followed by the id as a whole word.
bool namesAnyAgent(std::string_view lowerText);
bool namesAgent(std::string_view lowerText, std::string_view agentID);

} // namespace kiv::memory
