/*
 * Forwards each interface call to the one MemoryIndex it refers to, adding no state, locking or
 * error handling of its own. What it does add is order: calls whose index method works on the hot
 * set without loading it are preceded by ensureLoaded. The rest go straight through, either
 * because the index method loads by itself, as search and the adds do, or because they are passed
 * on as plain reads and writes.
 */
#include "KivMemory/Index/MemoryIndexPorts.h"

namespace kiv::memory {

// Keeps a reference and does not start the index; initialize is a separate call.
MemoryIndexPorts::MemoryIndexPorts(MemoryIndex& index)
    : m_index(index)
{
}

void MemoryIndexPorts::initialize()
{
    m_index.initialize();
}

std::expected<std::int64_t, sqlite::StoreState> MemoryIndexPorts::storedCount()
{
    return m_index.storedCount();
}

std::int64_t MemoryIndexPorts::count()
{
    return m_index.count();
}

std::optional<std::int64_t> MemoryIndexPorts::add(std::string_view text, std::string_view category, std::string_view source,
    double importance, time::TimePoint timestamp)
{
    return m_index.add(text, category, source, importance, timestamp);
}

// Same work as the overload above for callers that hold std::string; the strings convert to views
// that last for the length of the call.
std::optional<int64_t> MemoryIndexPorts::add(const std::string& text, const std::string& category, const std::string& source,
    double importance, time::TimePoint timestamp)
{
    return m_index.add(text, category, source, importance, timestamp);
}

std::optional<std::int64_t> MemoryIndexPorts::addWithEntities(std::string_view text, std::string_view category,
    std::string_view source, double importance, const std::vector<std::string>& entities, time::TimePoint timestamp)
{
    return m_index.addWithEntities(text, category, source, importance, entities, timestamp);
}

// Passes on the whole AddResult, so a duplicate arrives with the existing ID and not just as a
// missing value.
AddResult MemoryIndexPorts::addWithEntitiesReporting(const std::string& text, const std::string& category, const std::string& source,
    double importance, const std::vector<std::string>& entities, time::TimePoint timestamp)
{
    return m_index.addWithEntitiesReporting(text, category, source, importance, entities, timestamp);
}

std::vector<IndexSearchResult> MemoryIndexPorts::search(std::string_view query, int topK, double minScore,
    const std::optional<std::vector<std::string>>& categories, AgentRole role)
{
    // No load is needed first, since MemoryIndex::search calls ensureLoaded once it has found the
    // index ready and the query not empty.
    return m_index.search(query, topK, minScore, categories, role);
}

std::string MemoryIndexPorts::unreadable() { return m_index.unreadableStore(); }

std::vector<IndexSearchResult> MemoryIndexPorts::hybridSearch(const std::string& query, int64_t topK, AgentRole role)
{
    // MemoryIndex::hybridSearch takes its keyword hits and candidates from the hot set as it finds
    // it, so without this load an early query would see an empty one.
    m_index.ensureLoaded();
    return m_index.hybridSearch(query, topK, role);
}

std::vector<IndexEntry> MemoryIndexPorts::loadedEntries()
{
    m_index.ensureLoaded();
    return m_index.allEntries();
}

WriteResult MemoryIndexPorts::updateConfidence(std::int64_t id, double confidence)
{
    return m_index.updateConfidence(id, confidence);
}

WriteResult MemoryIndexPorts::updateWithVersion(std::int64_t id, std::string_view newText, std::string_view reason)
{
    return m_index.updateWithVersion(id, newText, reason);
}

WriteResult MemoryIndexPorts::softDeprecate(std::int64_t id)
{
    return m_index.softDeprecate(id);
}

WriteResult MemoryIndexPorts::removeBatch(const std::vector<int64_t>& ids)
{
    return m_index.removeBatch(ids);
}

std::vector<IndexSearchResult> MemoryIndexPorts::temporalSearch(time::TimePoint from, time::TimePoint to, int64_t topK,
    const std::optional<std::vector<std::string>>& categories)
{
    // The index method is const and scans only the entries in memory, so the load has to happen
    // here.
    m_index.ensureLoaded();
    return m_index.temporalSearch(from, to, topK, categories);
}

std::unordered_map<std::int64_t, std::vector<double>> MemoryIndexPorts::embeddingsForIDs(const std::vector<std::int64_t>& ids)
{
    return m_index.embeddingsForIDs(ids);
}

WriteResult MemoryIndexPorts::remove(std::int64_t id)
{
    return m_index.remove(id);
}

WriteResult MemoryIndexPorts::removeHealthCanary(std::int64_t id)
{
    return m_index.removeHealthCanary(id);
}

WriteResult MemoryIndexPorts::purgeBelow(double importance)
{
    // The one removal here that loads the hot set before it is forwarded.
    m_index.ensureLoaded();
    return m_index.purgeBelow(importance);
}

WriteResult MemoryIndexPorts::updateImportance(std::int64_t id, double importance)
{
    return m_index.updateImportance(id, importance);
}

WriteResult MemoryIndexPorts::updateText(std::int64_t id, std::string_view newText)
{
    return m_index.updateText(id, newText);
}

WriteResult MemoryIndexPorts::updateEntities(std::int64_t id, const std::vector<std::string>& entities)
{
    return m_index.updateEntities(id, entities);
}

std::map<std::string, std::int64_t> MemoryIndexPorts::categoryCounts()
{
    // The counts are read from the store, so they do not depend on the hot set being loaded.
    return m_index.categoryCounts();
}

std::vector<std::string> MemoryIndexPorts::entityNames()
{
    // Entity names come from the in-memory entity index, which the load must fill first.
    m_index.ensureLoaded();
    return m_index.entityNames();
}

} // namespace kiv::memory
