#pragma once

#include "KivMemory/ZuZ/ZuZConnection.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

// The signals table of zuz.db: an append-only log of typed observations.
class SignalStore {
public:
    static constexpr double kSearchRelevance = 0.6;

    explicit SignalStore(zuz::Connection connection)
        : m_connection(std::move(connection))
    {
    }

    // The engine creates the table; the store only reads and appends.
    static void createSchema(const zuz::Connection& connection);
    std::vector<zuz::ScoredItem> searchSignals(const std::string& pattern);
    [[nodiscard]] zuz::Written logSignal(const std::string& signalType, const std::string& value);

private:
    zuz::Connection m_connection;
};

} // namespace kiv::memory
