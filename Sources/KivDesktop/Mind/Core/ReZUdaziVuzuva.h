#pragma once

#include "KivBase/MainQueue.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivMindCore/GatewayFetch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::mind {

// Eight numbers about the long-term memory, none until first read.
struct MemoryFigures {
    std::optional<std::int64_t> memoryCount {};
    // Relationships of the entity graph, not distinct names.
    std::optional<std::int64_t> entityCount {};
    std::optional<std::int64_t> factCount {};
    std::optional<std::int64_t> addedLast24h {};
    std::optional<std::int64_t> pinnedCount {};
    std::optional<std::int64_t> searchesPerformed {};
    std::optional<std::int64_t> repairCycles {};
    std::optional<std::int64_t> categoryCount {};
    // The army's other counters the insights card reads.
    std::optional<std::int64_t> duplicatesRemoved {};
    std::optional<std::int64_t> memoriesCompressed {};
    std::optional<std::int64_t> conversationCount {};
    std::optional<bool> armyRunning {};
    // "never", or when the librarian and the repairer last ran.
    std::optional<std::string> lastLibrarianRun {};
    std::optional<std::string> lastRepairRun {};
    friend bool operator==(const MemoryFigures&, const MemoryFigures&) = default;
};

// The dashboard's memory statistics, read from the gateway's statistics
// route (never from the stores): one fetch per `fetchStats`, at most one in
// flight; a call during one fetches once more after it. Main thread only.
class ReZUdaziVuzuva {
public:
    static constexpr std::chrono::seconds kTimeout { 10 };
    static constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

    ReZUdaziVuzuva(desktop::InAppGateway gateway, MainQueue& mainQueue);

    const MemoryFigures& figures() const { return m_figures; }
    bool isLoading() const { return m_fetch.isLoading(); }
    const std::optional<std::string>& error() const { return m_fetch.error(); }

    void fetchStats(std::function<void()> done = {});

    // The figures `body` holds over `figures`; an error when it is not a
    // JSON object, and then nothing changes.
    static Expected<MemoryFigures> read(std::string_view body, MemoryFigures figures);

    // Runs on the main thread after every change.
    std::function<void()> changed;

private:
    desktop::InAppGateway m_gateway;
    MemoryFigures m_figures;
    GatewayFetch m_fetch;
};

} // namespace kiv::mind
