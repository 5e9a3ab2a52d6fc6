/*
 * Answers keyword and entity lookups over a list of memories that the caller owns. The rebuild
 * methods replace an index from a full list, while the add and remove methods adjust the entity
 * map for one id. An entity search takes ids from that map but its rows from the entries passed
 * in, so an id absent from that list gives no result.
 */
#include "KivMemory/Vector/VectorSearch.h"

#include "KivText/Text.h"
#include "KivBase/KIVLog.h"

#include <algorithm>

namespace kiv::memory {

void VectorSearch::rebuildBM25(const std::vector<IndexEntry>& entries)
{
    std::vector<BM25Index::Entry> documents;
    documents.reserve(entries.size());
    for (const auto& entry : entries)
        documents.push_back({ entry.id, entry.text });
    bm25.build(documents);
}

void VectorSearch::rebuildEntityIndex(const std::vector<IndexEntry>& entries)
{
    // Clearing first also drops the empty sets that removals left behind.
    entityIndex.clear();
    for (const auto& entry : entries)
        addToEntityIndex(entry.id, entry.entities);
    if (!entityIndex.empty())
        base::KIVLog::debug("Entity index rebuilt: " + std::to_string(entityIndex.size()) + " entities", kLogSubsystem);
}

void VectorSearch::addToEntityIndex(int64_t id, const std::vector<std::string>& entities)
{
    for (const auto& name : entities)
        entityIndex[text::lowercased(name)].insert(id);
}

void VectorSearch::removeFromEntityIndex(int64_t id, const std::vector<std::string>& entities)
{
    for (const auto& name : entities) {
        auto found = entityIndex.find(text::lowercased(name));
        if (found != entityIndex.end())
            found->second.erase(id);
    }
}

std::vector<IndexSearchResult> VectorSearch::searchByEntity(std::string_view name, size_t topK, const std::vector<IndexEntry>& entries) const
{
    // Lower-cased as on insertion, so "Berlin" and "BERLIN" reach the same set.
    auto found = entityIndex.find(text::lowercased(name));
    if (found == entityIndex.end())
        return {};
    std::vector<const IndexEntry*> tagged;
    for (const auto& entry : entries) {
        if (found->second.contains(entry.id))
            tagged.push_back(&entry);
    }
    std::ranges::stable_sort(tagged, [](const IndexEntry* a, const IndexEntry* b) { return a->importance > b->importance; });
    if (tagged.size() > topK)
        tagged.resize(topK);
    std::vector<IndexSearchResult> results;
    results.reserve(tagged.size());
    for (const auto* entry : tagged) {
        // Importance is passed twice, once as itself and once as the score.
        results.push_back({ entry->id, entry->text, entry->category, entry->source, entry->timestamp, entry->importance,
            entry->importance, 0, entry->sensitivity });
    }
    return results;
}

std::string VectorSearch::normalizeQueryPreview(std::string_view query, size_t maxLength)
{
    std::string joined;
    size_t start = 0;
    // Each pass moves start past the space it found, so the loop ends. Two spaces in a row give an
    // empty piece, which is dropped: "a  b" becomes "a b".
    while (start <= query.size()) {
        auto end = query.find(' ', start);
        if (end == std::string_view::npos)
            end = query.size();
        auto piece = text::trimmedWhitespace(query.substr(start, end - start));
        if (!piece.empty()) {
            if (!joined.empty())
                joined += ' ';
            joined += piece;
        }
        start = end + 1;
    }
    return text::characterPrefix(joined, maxLength);
}

} // namespace kiv::memory
