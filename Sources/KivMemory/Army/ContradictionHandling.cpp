/*
 * Finds stored memories that a newly extracted one supersedes and retires them. The batch is
 * filtered first, then each candidate is searched in the index, its hits are narrowed by score and
 * a model judges the remaining pairs. A lookup, query or index failure costs the retirement but
 * not the new memory, which still goes back to the caller.
 */
#include "KivMemory/Army/ContradictionHandling.h"

#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Vector/AgentRole.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::memory {

namespace contradictions {

namespace {

constexpr std::array<std::string_view, 5> kScreenedCategories = { "fact", "personal", "identity", "preference", "project" };

} // namespace

bool isCandidate(const ExtractedMemory& memory)
{
    // Importance 0.5 itself passes; a "technical" memory is left out at any importance.
    return memory.importance >= kMinImportance && std::ranges::find(kScreenedCategories, memory.category) != kScreenedCategories.end();
}

bool shouldAskAbout(const IndexSearchResult& hit)
{
    // Without this test a retired memory could be asked about again and given a second prefix.
    if (hit.text.starts_with("[outdated]") || hit.category == "episode")
        return false;
    return hit.score > kScoreFloor && hit.score < kScoreCeiling;
}

std::string verdictPrompt(std::string_view oldText, std::string_view newText)
{
    return "Does the NEW fact update, correct, or replace the OLD fact?\nThey must be about the SAME subject/topic for this to be an update.\n\nOLD: "
        + text::characterPrefix(oldText, kPromptTextCharacters) + "\nNEW: " + text::characterPrefix(newText, kPromptTextCharacters)
        + "\n\nReply with ONLY one word: UPDATE or DIFFERENT";
}

bool isUpdateVerdict(std::string_view reply)
{
    return text::uppercased(text::trimmedWhitespace(reply)).find("UPDATE") != std::string::npos;
}

BridgeFallback fallbackFor(const IndexSearchResult& hit, const ExtractedMemory& memory)
{
    // The prompt carries both texts, so one restricted side is enough. The hit brings its stored
    // sensitivity, while the new memory is classified here.
    const bool holdsRestricted = hit.sensitivity == MemorySensitivity::restricted
        || MemoryDecay::classifySensitivity(memory.text, memory.category) == MemorySensitivity::restricted;
    return holdsRestricted ? BridgeFallback::notAllowed : BridgeFallback::allowed;
}

ExtractedMemory replacing(ExtractedMemory memory, const IndexSearchResult& hit)
{
    // An old importance of 0.9 and a new one of 0.6 give 0.9.
    memory.importance = std::max(memory.importance, hit.importance);
    return memory;
}

} // namespace contradictions

ExtractedMemory processContradiction(ExtractedMemory memory, const ContradictionServices& services)
{
    using namespace contradictions;
    auto hits = services.index.search(memory.text, kSearchTopK, kSearchMinScore, std::nullopt, AgentRole::directUser);
    for (const auto& hit : hits) {
        if (!shouldAskAbout(hit))
            continue;
        // Resolved inside the loop, so no model is looked up when no hit qualifies.
        auto model = services.resolver.resolve(WorkerRole::extraction);
        if (!model)
            continue;
        auto reply = services.query.queryOllama(*model, verdictPrompt(hit.text, memory.text), std::nullopt, fallbackFor(hit, memory));
        if (!reply || !isUpdateVerdict(*reply))
            continue;
        // The old memory is replaced only once the file took its new form.
        auto versioned = services.index.updateWithVersion(hit.id, std::string(kOutdatedPrefix) + hit.text, kVersionReason);
        // Deprecation runs only after the rewrite succeeded; otherwise the rewrite's error is
        // carried over, so the one check below covers both steps.
        auto deprecated = versioned ? services.index.softDeprecate(hit.id) : versioned;
        if (!deprecated) {
            services.log.error("ZuZ·Librarian", fmt::format("Contradiction: memory {} was not marked outdated: {}", hit.id, deprecated.error().message));
            // A failed write ends the loop: later hits are not tried and the importance stays as
            // it was.
            return memory;
        }
        services.log.info("ZuZ·Librarian",
            fmt::format("Contradiction: memory {} ({} chars) → new memory ({} chars)", hit.id, text::characterCount(hit.text),
                text::characterCount(memory.text)));
        return replacing(std::move(memory), hit);
    }
    return memory;
}

std::vector<ExtractedMemory> detectContradictions(std::vector<ExtractedMemory> memories, const ContradictionServices& services)
{
    // An empty index has nothing to contradict, which saves the searches and model calls.
    if (services.index.count() < 1)
        return memories;
    // New memories are compared with the index, not with one another.
    for (auto& memory : memories) {
        if (contradictions::isCandidate(memory))
            memory = processContradiction(std::move(memory), services);
    }
    return memories;
}

} // namespace kiv::memory
