/*
 * Splits a model's context window among sections and picks one of three fixed budgets from the
 * model's name. Each budget goes through makeBudget, which gives all tiers the same section order
 * and required flags, so they differ just in size, reserve and shares. Token counts are estimated
 * from character counts, not by a tokenizer.
 */
#include "KivMemory/Weaving/ContextBudget.h"

#include "KivText/Text.h"

namespace kiv::memory {

namespace {

constexpr std::int64_t kShortTextCharacters = 8;

// Filled by position in the budgets below. All members are floats, so two swapped values would
// still compile.
struct Shares {
    float identity, systemKnowledge, pinnedMemories, recentStream, retrievedMemory, skills, platform, entities, commitments;
};

// The number after each share is its priority, 0 to 8 in list order; the first five sections are
// required.
ContextBudget makeBudget(std::int64_t totalTokens, std::int64_t reserved, const Shares& shares)
{
    using S = ContextSection;
    return { totalTokens, reserved,
        {
            { S::identity, shares.identity, 0, true },
            { S::systemKnowledge, shares.systemKnowledge, 1, true },
            { S::pinnedMemories, shares.pinnedMemories, 2, true },
            { S::recentStream, shares.recentStream, 3, true },
            { S::retrievedMemory, shares.retrievedMemory, 4, true },
            { S::skills, shares.skills, 5, false },
            { S::platform, shares.platform, 6, false },
            { S::entities, shares.entities, 7, false },
            { S::commitments, shares.commitments, 8, false },
        } };
}

} // namespace

std::string_view rawValue(ContextSection section)
{
    switch (section) {
    case ContextSection::identity:
        return "identity";
    case ContextSection::systemKnowledge:
        return "systemKnowledge";
    case ContextSection::pinnedMemories:
        return "pinnedMemories";
    case ContextSection::recentStream:
        return "recentStream";
    case ContextSection::retrievedMemory:
        return "retrievedMemory";
    case ContextSection::skills:
        return "skills";
    case ContextSection::platform:
        return "platform";
    case ContextSection::entities:
        return "entities";
    case ContextSection::commitments:
        return "commitments";
    }
    // Reached just by a value outside the enumerators. Without a default case, compilers can warn
    // when a new section has no name here.
    return "identity";
}

std::optional<ContextSection> contextSectionFromRaw(std::string_view raw)
{
    // Searches through rawValue, so the two directions cannot disagree about a name.
    for (auto section : allContextSections) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

const ContextBudget& ContextBudget::budget8K()
{
    // Built on first use and shared afterwards. The reserve leaves 5952 of 8000 tokens, and the
    // shares add up to 0.87. The 0.00 for entities lifts the cap rather than denying room.
    static const ContextBudget budget = makeBudget(8000, 2048, { 0.08f, 0.08f, 0.06f, 0.38f, 0.15f, 0.05f, 0.02f, 0.00f, 0.05f });
    return budget;
}

const ContextBudget& ContextBudget::budget32K()
{
    static const ContextBudget budget = makeBudget(32000, 4096, { 0.06f, 0.06f, 0.05f, 0.33f, 0.18f, 0.08f, 0.02f, 0.05f, 0.05f });
    return budget;
}

const ContextBudget& ContextBudget::budget128K()
{
    static const ContextBudget budget = makeBudget(128000, 4096, { 0.04f, 0.04f, 0.05f, 0.30f, 0.22f, 0.10f, 0.02f, 0.08f, 0.05f });
    return budget;
}

const ContextBudget& ContextBudget::budgetForModel(std::string_view model)
{
    const std::string lower = text::lowercased(model);
    // Has to be tested before the shorter names: "GPT-4o-mini" also contains "gpt-4" and would
    // otherwise get the 32K budget.
    if (text::containsAny(lower, { "claude", "gpt-4-turbo", "gpt-4o", "gemini", "deepseek" }))
        return budget128K();
    if (text::containsAny(lower, { "gpt-4", "gpt-3.5" }))
        return budget32K();
    if (text::containsAny(lower, { "llama", "qwen", "mistral", "phi", "gemma", "codellama" }))
        return budget8K();
    // An unknown or empty name gets the middle tier.
    return budget32K();
}

std::int64_t estimateTokens(std::string_view text)
{
    auto characters = static_cast<std::int64_t>(text::characterCount(text));
    // Keeps short and even empty text from counting as 0. From 8 characters on, division rounds
    // down: 11 characters give 2 tokens.
    if (characters < kShortTextCharacters)
        return 1;
    return characters / kCharactersPerToken;
}

} // namespace kiv::memory
