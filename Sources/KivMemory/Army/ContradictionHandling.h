#pragma once

#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Army/LibrarianExtraction.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <string>
#include <string_view>
#include <vector>

// Retiring stored memories that a newly extracted one updates: the stored
// memory is rewritten as "[outdated] …" with its old text kept as a version,
// soft-deprecated, and the new memory keeps at least its importance.
namespace kiv::memory {

class MemoryIndexOperations;
class WorkerModelResolver;

namespace contradictions {

inline constexpr int kSearchTopK = 5;
inline constexpr double kSearchMinScore = 0.3;
inline constexpr double kMinImportance = 0.5;
inline constexpr double kScoreFloor = 0.4;   // exclusive
inline constexpr double kScoreCeiling = 0.85; // exclusive
inline constexpr std::size_t kPromptTextCharacters = 300;
inline constexpr std::string_view kOutdatedPrefix = "[outdated] ";
inline constexpr std::string_view kVersionReason = "contradiction";

// Facts about the user or the user's world of importance 0.5 or more.
bool isCandidate(const ExtractedMemory& memory);
// A stored hit worth asking the model about.
bool shouldAskAbout(const IndexSearchResult& hit);
std::string verdictPrompt(std::string_view oldText, std::string_view newText);
// The reply names UPDATE anywhere, in any letter case.
bool isUpdateVerdict(std::string_view reply);
// The prompt may go to the bridge unless it holds a restricted memory.
BridgeFallback fallbackFor(const IndexSearchResult& hit, const ExtractedMemory& memory);
// The new memory with the importance of the one it replaces, when higher.
ExtractedMemory replacing(ExtractedMemory memory, const IndexSearchResult& hit);

} // namespace contradictions

// The services one contradiction check uses.
struct ContradictionServices {
    MemoryIndexOperations& index;
    WorkerModelResolver& resolver;
    const WorkerModelQuery& query;
    const ArmyLog& log;
};

// One new memory against the index; at most one stored memory is retired.
ExtractedMemory processContradiction(ExtractedMemory memory, const ContradictionServices& services);
// The same memories, in the same order and number, some with a raised importance.
std::vector<ExtractedMemory> detectContradictions(std::vector<ExtractedMemory> memories, const ContradictionServices& services);

} // namespace kiv::memory
