#pragma once

#include "KivMemory/ZuZ/ZuZConnection.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

// The patterns table of zuz.db: recurring behaviours or preferences whose
// confidence grows each time they are observed again.
class PatternStore {
public:
    static constexpr double kReinforcement = 0.05;
    static constexpr double kMaximumReinforcedConfidence = 0.99;

    explicit PatternStore(zuz::Connection connection)
        : m_connection(std::move(connection))
    {
    }

    void createSchema();
    std::vector<zuz::ScoredItem> searchPatterns(const std::string& pattern);
    std::vector<json::Value> getPatterns();
    [[nodiscard]] zuz::Written upsertPattern(const std::string& patternType, const std::string& description, double confidence);

private:
    zuz::Connection m_connection;
};

} // namespace kiv::memory
