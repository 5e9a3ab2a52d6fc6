#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// The parts of a woven system context, in declaration order.
enum class ContextSection {
    identity,
    systemKnowledge,
    pinnedMemories,
    recentStream,
    retrievedMemory,
    skills,
    platform,
    entities,
    commitments,
};

inline constexpr std::array<ContextSection, 9> allContextSections {
    ContextSection::identity,
    ContextSection::systemKnowledge,
    ContextSection::pinnedMemories,
    ContextSection::recentStream,
    ContextSection::retrievedMemory,
    ContextSection::skills,
    ContextSection::platform,
    ContextSection::entities,
    ContextSection::commitments,
};

std::string_view rawValue(ContextSection section);
// Exact, case-sensitive; nothing for any other text.
std::optional<ContextSection> contextSectionFromRaw(std::string_view raw);

// A model's context window in tokens, shared out among the sections.
struct ContextBudget {
    struct SectionAlloc {
        ContextSection section;
        // The section's share of the available tokens; 0 sets no cap.
        float percentage;
        // Lower is placed first.
        int priority;
        // A required section is never left out for lack of room.
        bool required;
    };

    std::int64_t totalTokens { 0 };
    std::int64_t reservedForResponse { 0 };
    std::vector<SectionAlloc> sections;

    static const ContextBudget& budget8K();
    static const ContextBudget& budget32K();
    static const ContextBudget& budget128K();
    // The tier a model name falls in, from substrings of its lower-cased form.
    static const ContextBudget& budgetForModel(std::string_view model);
};

// The estimate's characters per token.
inline constexpr std::int64_t kCharactersPerToken = 4;

// Fewer than 8 characters count 1 token, longer texts a quarter of their
// characters, rounded down.
std::int64_t estimateTokens(std::string_view text);

} // namespace kiv::memory
