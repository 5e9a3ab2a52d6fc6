#pragma once

#include "KivMemory/ZuZ/ZuZConnection.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

// The open_loops table of zuz.db: unfinished topics, counted per mention,
// until resolved. A resolved loop is never reopened.
class OpenLoopStore {
public:
    explicit OpenLoopStore(zuz::Connection connection)
        : m_connection(std::move(connection))
    {
    }

    void createSchema();
    std::vector<zuz::ScoredItem> searchOpenLoops(const std::string& pattern);
    std::vector<json::Value> getOpenLoops();
    [[nodiscard]] zuz::Written upsertOpenLoop(const std::string& topic, int priority);
    // True when the statement ran, also for an unknown id.
    // The rows it resolved: 0 when no loop has the id.
    [[nodiscard]] zuz::Written resolveLoop(int64_t id);

private:
    zuz::Connection m_connection;
};

} // namespace kiv::memory
