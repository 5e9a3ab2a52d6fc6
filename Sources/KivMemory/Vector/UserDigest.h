#pragma once

#include "KivMemory/Vector/AgentRole.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

struct DigestOptions {
    int64_t factCount { 12 };
    int64_t maxTokens { 2000 };
    bool includeRecent { true };
    double minImportance { 0.4 };
};

// A short Markdown text of what the memory knows about the user, for one
// reader role: the most important resident memories it may read, favouring
// recent and pinned ones, within a fact count and a size budget.
struct UserDigest {
    static constexpr double kRecencyBonus = 0.3;
    static constexpr double kRecencyDays = 90;
    static constexpr double kPinBonus = 1.0;
    static constexpr int64_t kCharactersPerToken = 4;

    // `residentEntries` in hot-set order, already loaded by the caller.
    static std::string build(const std::vector<IndexEntry>& residentEntries, AgentRole role, const DigestOptions& options, time::TimePoint now);
    // 1 under four characters, else characters / 4.
    static int64_t estimateTokens(std::string_view text);
};

} // namespace kiv::memory
