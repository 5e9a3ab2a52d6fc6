#pragma once

#include "KivMemory/Upkeep/UpkeepServices.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kiv::memory {

class OllamaTagsCache;
class RepairCycle;

// The army's observer: a health check that logs the store's size and mix,
// runs an overdue repair cycle and warns about a missing model server or
// embedding model; and the reflection pass, which has the local model find
// patterns in the recent memories and keeps them as "reflection" memories.
class Watcher {
public:
    static constexpr std::size_t kMinReflectionMemories = 20;
    static constexpr std::size_t kMaxReflectionMemories = 50;
    static constexpr std::size_t kMaxEntityNames = 15;
    static constexpr std::size_t kMemoryListCharacters = 4000;
    static constexpr std::size_t kShortestReflection = 10;
    static constexpr double kDefaultReflectionImportance = 0.7;
    static constexpr double kMinReflectionImportance = 0.5;
    static constexpr double kMaxReflectionImportance = 0.9;
    static constexpr std::string_view kReflectionCategory = "reflection";
    static constexpr std::string_view kReflectionSource = "watcher";

    struct Services {
        UpkeepServices upkeep;
        RepairCycle& repair;
        OllamaTagsCache& tags;
        // The active embedding model's name.
        std::function<std::string()> embeddingModelName;
    };

    explicit Watcher(Services services);

    void check();
    void generateReflection();

private:
    time::TimePoint now() const;

    Services m_services;
    ArmyLog m_log;
};

std::string reflectionPrompt(std::size_t recentCount, std::string_view entityList, std::string_view memoryList);

} // namespace kiv::memory
