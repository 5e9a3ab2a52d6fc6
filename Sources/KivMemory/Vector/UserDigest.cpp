/*
 * Builds a Markdown digest of the entries a role may read. Entries are filtered, scored and
 * sorted, then written one per line until the fact count or the character budget stops them; fixed
 * sections follow. The score only decides the order, while the printed number is the entry's own
 * importance.
 */
#include "KivMemory/Vector/UserDigest.h"

#include "KivMemory/RecordTime.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cstdio>

namespace kiv::memory {
namespace {

std::string importanceText(double importance)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", importance);
    return buffer;
}

} // namespace

int64_t UserDigest::estimateTokens(std::string_view text)
{
    auto characters = static_cast<int64_t>(text::characterCount(text));
    // Rounds down but never below 1, even for an empty text.
    return characters < kCharactersPerToken ? 1 : characters / kCharactersPerToken;
}

std::string UserDigest::build(const std::vector<IndexEntry>& residentEntries, AgentRole role, const DigestOptions& options, time::TimePoint now)
{
    std::vector<std::pair<const IndexEntry*, double>> scored;
    for (const auto& entry : residentEntries) {
        if (!canRead(role, entry.sensitivity) || entry.importance < options.minImportance)
            continue;
        // A timestamp in the future counts as age zero, so the recency bonus cannot exceed
        // kRecencyBonus. The bonus fades linearly: halfway through kRecencyDays half of it is
        // left.
        double age = std::max(0.0, std::chrono::duration<double>(now - entry.timestamp).count() / kSecondsPerDay);
        double recency = options.includeRecent ? kRecencyBonus * std::max(0.0, 1 - age / kRecencyDays) : 0;
        scored.emplace_back(&entry, entry.importance + recency + (entry.pinned ? kPinBonus : 0));
    }
    // The stable sort keeps entries with equal scores in their input order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    std::vector<std::string> lines { "# User Digest", "", "## Top facts (importance × recency, sensitivity-filtered for " + std::string(rawValue(role)) + ")" };
    // The budget is counted in characters and covers the heading lines and the facts; the closing
    // sections are added outside it.
    const int64_t budget = options.maxTokens * kCharactersPerToken;
    auto used = static_cast<int64_t>(text::characterCount(lines[0] + "\n" + lines[1] + "\n" + lines[2]));
    int64_t facts = 0;
    for (const auto& [entry, score] : scored) {
        if (facts >= options.factCount)
            break;
        std::string line = "- [" + entry->category + "] " + text::trimmedWhitespace(entry->text) + " (importance: " + importanceText(entry->importance) + ")";
        auto length = static_cast<int64_t>(text::characterCount(line));
        // The extra 1 is the joining newline. The first fact that does not fit ends the list, so a
        // shorter one of lower rank never takes its place.
        if (used + length + 1 > budget)
            break;
        lines.push_back(std::move(line));
        used += length + 1;
        ++facts;
    }
    if (facts == 0)
        lines.push_back("- (no facts available for this role)");
    for (const char* fixed : { "", "## Active commitments", "- (open_loops surface populated once Reflect runs — Phase 6)", "",
             "## Operational patterns", "- (pattern surface populated once Dream runs — Phase 7)" })
        lines.emplace_back(fixed);
    std::string digest;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            digest += '\n';
        digest += lines[i];
    }
    return digest;
}

} // namespace kiv::memory
