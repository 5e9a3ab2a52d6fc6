#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::memorylab {

// Anything the lab can score: a question in, memory ids out, best first.
// Never fails: a retriever that cannot answer returns nothing.
class MemoryRetriever {
public:
    virtual ~MemoryRetriever() = default;

    virtual std::vector<std::int64_t> retrieve(std::string_view query, std::int64_t topK) = 0;

    // How many fixtures a sandbox left out because their vector could not be
    // scored; nothing for a retriever over the live memory.
    virtual std::optional<std::int64_t> skippedFixtures() const { return std::nullopt; }
};

} // namespace kiv::memorylab
