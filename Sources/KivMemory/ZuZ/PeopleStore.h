#pragma once

#include "KivMemory/ZuZ/ZuZConnection.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

// The people table of zuz.db: one row per person in the user's life.
class PeopleStore {
public:
    static constexpr int kSearchLimit = 10;
    static constexpr double kSearchRelevance = 0.9;

    explicit PeopleStore(zuz::Connection connection)
        : m_connection(std::move(connection))
    {
    }

    void createSchema();
    std::vector<zuz::ScoredItem> searchPeople(const std::string& pattern);
    std::optional<json::Value> getPerson(const std::string& name);
    // Given values replace the stored ones; missing ones keep them.
    [[nodiscard]] zuz::Written upsertPerson(const std::string& name, const std::optional<std::string>& relationship, const std::optional<std::string>& lastContact, const std::optional<std::string>& sentiment, const std::optional<std::string>& notes);

private:
    zuz::Connection m_connection;
};

} // namespace kiv::memory
