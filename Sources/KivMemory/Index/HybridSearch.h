#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::memory {

class EntityGraph;
class MemoryIndex;

// The three ranked lists the knowledge browser's search fuses.
enum class SearchStream { bm25, vector, graph };

std::string_view rawValue(SearchStream stream);
std::optional<SearchStream> searchStreamFromRaw(std::string_view raw);

// One memory of a fused browser search, with the streams that found it.
struct SearchResult {
    std::string memoryId;
    std::string content;
    double score { 0 };
    std::set<SearchStream> sources;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// Answers a free-text query from three streams over the same memories:
// keyword hits of the hot set, the plain vector recall, and memories tagged
// with entities the query names, widened by one hop through the entity
// graph; fused by unweighted reciprocal rank.
class HybridSearch {
public:
    static constexpr double k = 60;
    static constexpr double kVectorMinScore = 0.3;

    // A stream item: the memory id in decimal and its text.
    using Item = std::pair<std::string, std::string>;

    // Without an entity graph the graph stream is empty.
    HybridSearch(MemoryIndex& memoryIndex, EntityGraph* entityGraph);

    std::vector<SearchResult> search(std::string_view query, int64_t limit);
    std::vector<Item> graphSearch(std::string_view query, int64_t topK);
    static std::vector<SearchResult> fuse(const std::vector<Item>& bm25, const std::vector<Item>& vector, const std::vector<Item>& graph,
        int64_t limit);

private:
    MemoryIndex& m_memoryIndex;
    EntityGraph* m_entityGraph;
};

} // namespace kiv::memory
