#pragma once

#include "KivConfabulation/Confabulation.h"
#include "KivText/Regex.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::confabulation {

// One row of the claim table: a pattern that recognises a claimed action and
// the tools that would back it (none: backed by any tool call at all).
struct ClaimRow {
    text::Regex regex;
    std::string description;
    std::vector<std::string> requiredTools;
};

struct FilteredReply {
    std::string filtered;
    int strippedCount { 0 };
};

// The claim detection both guard builds share; each build brings its own
// compiled table.
class ClaimDetector {
public:
    explicit ClaimDetector(std::vector<ClaimRow> rows)
        : m_rows(std::move(rows))
    {
    }

    std::size_t rowCount() const { return m_rows.size(); }
    std::vector<Confabulation> detect(std::string_view responseText, const ToolSet& toolCallsMade) const;
    FilteredReply filterBeforeDelivery(std::string_view responseText, const ToolSet& toolCallsMade) const;

private:
    std::vector<ClaimRow> m_rows;
};

// The eighteen claim rows, compiled; a pattern that does not compile is left
// out after `onFailure` (when given) has been told its text.
std::vector<ClaimRow> compileClaimRows(text::CompileFailureReporter onFailure);

// Whether a stalling phrase occurs in a reply of a turn without tool calls.
bool containsBannedPhrases(std::string_view responseText, const ToolSet& toolCallsMade);

// The note that tells an agent which claims it made without tool calls.
std::string confabulationNote(const std::vector<Confabulation>& findings, std::string_view agentID);

} // namespace kiv::confabulation
