/*
 * Runs one query through the keyword, vector and graph streams and merges their lists into one
 * ranking. The vector stream works on its own thread while the caller's thread does the other two,
 * and fusion starts once all three lists are there. Each stream is asked for three times the
 * wanted number, so a memory that is middling in several lists can still overtake one that is high
 * in a single list. Fusion looks at positions only, so the streams' own scores never need a common
 * scale.
 */
#include "KivMemory/Index/HybridSearch.h"

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Index/SearchArithmetic.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivText/Text.h"

#include <algorithm>
#include <future>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace kiv::memory {

namespace {

constexpr int64_t kFetchPerResult = 3;
constexpr int64_t kEntityFetchPerResult = 2;

std::vector<HybridSearch::Item> itemsOf(const std::vector<IndexSearchResult>& results)
{
    std::vector<HybridSearch::Item> items;
    items.reserve(results.size());
    for (const auto& result : results)
        items.emplace_back(std::to_string(result.id), result.text);
    return items;
}

} // namespace

std::string_view rawValue(SearchStream stream)
{
    switch (stream) {
    case SearchStream::bm25:
        return "bm25";
    case SearchStream::vector:
        return "vector";
    case SearchStream::graph:
        return "graph";
    }
    return "bm25";
}

std::optional<SearchStream> searchStreamFromRaw(std::string_view raw)
{
    for (auto stream : { SearchStream::bm25, SearchStream::vector, SearchStream::graph }) {
        if (rawValue(stream) == raw)
            return stream;
    }
    return std::nullopt;
}

HybridSearch::HybridSearch(MemoryIndex& memoryIndex, EntityGraph* entityGraph)
    : m_memoryIndex(memoryIndex)
    , m_entityGraph(entityGraph)
{
}

std::vector<SearchResult> HybridSearch::search(std::string_view query, int64_t limit)
{
    const int64_t fetch = saturatingProduct(limit, kFetchPerResult);
    // The task on the other thread gets its own string, so it does not depend on the buffer behind
    // the caller's view.
    std::string ownedQuery(query);
    // The vector stream may wait on the encoder; the other two run meanwhile.
    auto vector = std::async(std::launch::async, [this, ownedQuery, fetch] {
        return m_memoryIndex.search(ownedQuery, fetch, kVectorMinScore, std::nullopt, AgentRole::directUser);
    });
    auto keyword = itemsOf(m_memoryIndex.keywordSearch(query, fetch));
    auto graph = graphSearch(query, fetch);
    return fuse(keyword, itemsOf(vector.get()), graph, limit);
}

std::vector<HybridSearch::Item> HybridSearch::graphSearch(std::string_view query, int64_t topK)
{
    if (!m_entityGraph)
        return {};
    auto known = m_entityGraph->knownEntities();
    if (known.empty())
        return {};
    const auto lowered = text::lowercased(query);
    std::vector<std::string> matched;
    for (const auto& name : known) {
        // Only the query is lowercased here, so a name matches only if the graph hands it out in
        // lowercase.
        if (!name.empty() && lowered.find(name) != std::string::npos)
            matched.push_back(name);
    }
    if (matched.empty())
        return {};
    std::vector<std::string> expanded;
    std::unordered_set<std::string> seenNames;
    const auto expand = [&](std::string name) {
        if (seenNames.insert(name).second)
            expanded.push_back(std::move(name));
    };
    // All names found in the query go in before any neighbour. Results are gathered in this order
    // and cut at the end, so direct matches survive the cut first.
    for (const auto& name : matched)
        expand(name);
    for (const auto& name : matched) {
        for (const auto& relationship : m_entityGraph->query(name)) {
            expand(text::lowercased(relationship.subjectEntity));
            expand(text::lowercased(relationship.objectEntity));
        }
    }
    const size_t cap = static_cast<size_t>(std::max<int64_t>(topK, 0));
    std::vector<Item> output;
    std::unordered_set<int64_t> seenIDs;
    for (const auto& name : expanded) {
        auto tagged = m_memoryIndex.searchByEntity(name, saturatingProduct(topK, kEntityFetchPerResult));
        // The cut applies to each name before duplicates are dropped, so one name cannot add more
        // than topK items.
        if (tagged.size() > cap)
            tagged.resize(cap);
        for (const auto& result : tagged) {
            if (seenIDs.insert(result.id).second)
                output.emplace_back(std::to_string(result.id), result.text);
        }
    }
    if (output.size() > cap)
        output.resize(cap);
    return output;
}

std::vector<SearchResult> HybridSearch::fuse(const std::vector<Item>& bm25, const std::vector<Item>& vector, const std::vector<Item>& graph,
    int64_t limit)
{
    std::vector<SearchResult> fused;
    std::unordered_map<std::string, size_t> positions;
    const auto feed = [&](const std::vector<Item>& items, SearchStream stream) {
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& [id, content] = items[i];
            // The map holds positions, not pointers, because fused may move its elements as it
            // grows.
            auto [found, added] = positions.try_emplace(id, fused.size());
            if (added)
                fused.push_back({ id, {}, 0, {} });
            auto& result = fused[found->second];
            // A memory first in one list and third in another gets 1/61 + 1/63, about 0.0323, and
            // beats one that is first in a single list with 1/61, about 0.0164.
            result.score += 1.0 / (static_cast<double>(i + 1) + k);
            result.sources.insert(stream);
            result.content = content;
        }
    };
    feed(bm25, SearchStream::bm25);
    feed(vector, SearchStream::vector);
    feed(graph, SearchStream::graph);
    // Equal scores keep the feeding order: keyword hits, then vector, then graph.
    std::ranges::stable_sort(fused, std::greater {}, &SearchResult::score);
    const size_t cap = static_cast<size_t>(std::max<int64_t>(limit, 0));
    if (fused.size() > cap)
        fused.resize(cap);
    return fused;
}

} // namespace kiv::memory
