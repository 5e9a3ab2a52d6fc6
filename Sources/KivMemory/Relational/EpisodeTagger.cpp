/*
 * Turns a conversation into rows of the relational ledger by way of a model's JSON answer. `tag`
 * works out the agent from the turns and hands over to `tagForAgent`, which builds the prompt,
 * calls the installed model, parses the reply and appends the surviving rows. The model cites
 * turns by number, so the ids given to `parseRows` have to follow the same window as the
 * transcript in the prompt. Each check that fails either ends the run or drops one row, and
 * nothing is reported to the caller.
 */
#include "KivMemory/Relational/EpisodeTagger.h"

#include "KivConversation/ConversationStore.h"
#include "KivMemory/Continuity/ContinuityFile.h"
#include "KivText/Text.h"

#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace kiv::memory {

namespace {

constexpr std::size_t maxTaggedTurnCharacters = 500;

// Ends with an open parenthesis that the first character of the body closes; `taggerPrompt` puts
// the user's name between the two.
constexpr std::string_view taggingPromptOpening = "You are reviewing a conversation between Vello (an AI inside Kiv) and her user (";
constexpr std::string_view taggingPromptBody = R"() for moments that the *pair* would remember — not individual facts about either side, but shared rituals, in-jokes, calibrations, conflict patterns, working tempo, or origin moments.

Output STRICT JSON only:
{
  "rows": [
    {
      "kind": "ritual" | "in_joke" | "calibration" | "conflict_pattern" | "tempo" | "origin",
      "summary": "<one short sentence>",
      "weight": <integer 1-10>,
      "turn_indices": [<int>, ...]
    }
  ]
}

Rules:
- 0 rows is fine. If nothing crystallized, return {"rows": []}.
- "weight" reflects "would the pair remember this in 6 months?" 1=trivia, 5=worth recording, 8=load-bearing, 10=origin moment.
- Only output a row if you can ground it in a specific turn_index from the transcript below. Inventing shared moments without grounding is a critical failure mode — when in doubt, omit.
- Do not paraphrase the user's stated preferences or facts about themselves. Those go to ZuZ, not here. This layer is about the *pair*, not the user.
- Do not output anything outside the JSON object. No prose preamble, no markdown fences.

Transcript:
)";
constexpr std::string_view taggingPromptClosing = "\n\nJSON:";

// A JSON number without a fractional part (7 and 7.0, not 7.5).
std::optional<std::int64_t> wholeNumber(const json::Value& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (!value.is_number_float())
        return std::nullopt;
    // The bound of 9.0e15 lies just under 2^53, so a whole double that passes is exact and fits
    // the cast to 64 bits. 7.0 gives 7, while 7.5, infinity and NaN give nothing.
    double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// One element that is not a whole number discards the entire list: [3, 4.0] gives 3 and 4, but [3,
// "4"] gives none. The row itself survives, with the conversation id as its only evidence.
std::vector<std::int64_t> citedIndices(const json::Value& row)
{
    auto found = row.find("turn_indices");
    if (found == row.end() || !found->is_array())
        return {};
    std::vector<std::int64_t> indices;
    for (const auto& element : *found) {
        auto index = wholeNumber(element);
        if (!index)
            return {};
        indices.push_back(*index);
    }
    return indices;
}

} // namespace

EpisodeTagger::EpisodeTagger(RelationalLedger& ledger, std::string userName)
    : m_ledger(ledger)
    , m_userName(std::move(userName))
{
}

void EpisodeTagger::registerTagger(ExtractorModel tagger)
{
    m_tagger.install(std::move(tagger));
}

std::string EpisodeTagger::accountUserName()
{
    struct passwd* entry = ::getpwuid(::getuid());
    if (!entry)
        return {};
    // Without a comma `find` answers npos, and `substr` then keeps the whole comment as the name.
    std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    // The full name is the first comma-separated field of the comment.
    std::string fullName = text::trimmedWhitespace(gecos.substr(0, gecos.find(',')));
    if (!fullName.empty())
        return fullName;
    return text::trimmedWhitespace(entry->pw_name ? entry->pw_name : "");
}

std::string EpisodeTagger::taggerPrompt(const std::vector<conversation::Turn>& turns) const
{
    // Trimming first makes a name of nothing but spaces fall back to "the user" too.
    std::string name = text::trimmedWhitespace(m_userName);
    if (name.empty())
        name = "the user";
    return std::string(taggingPromptOpening) + name + std::string(taggingPromptBody) + numberedTranscript(turns, transcriptWindow, maxTaggedTurnCharacters)
        + std::string(taggingPromptClosing);
}

std::vector<EpisodeTagger::ProposedRow> EpisodeTagger::parseRows(std::string_view reply, std::string_view conversationId,
    const std::vector<std::string>& turnIds)
{
    auto parsed = json::parse(stripFences(reply));
    if (!parsed || !parsed->is_object())
        return {};
    auto rows = parsed->find("rows");
    if (rows == parsed->end() || !rows->is_array())
        return {};
    // A single element that is not an object voids the whole reply, whereas an object with an
    // unusable field is skipped on its own in the loop below.
    if (!std::ranges::all_of(*rows, [](const json::Value& row) { return row.is_object(); }))
        return {};
    std::vector<ProposedRow> proposed;
    for (const auto& row : *rows) {
        const auto* kindText = json::findString(row, "kind");
        auto kind = kindText ? RelationalLedger::kindFromText(*kindText) : std::nullopt;
        std::string summary = text::trimmedWhitespace(json::stringIfPresent(row, "summary").value_or(""));
        auto weightValue = row.find("weight");
        auto weight = weightValue != row.end() ? wholeNumber(*weightValue) : std::nullopt;
        if (!kind || summary.empty() || !weight)
            continue;
        // The conversation id goes in first, so the list is never empty; the ledger refuses a row
        // that has no evidence.
        std::vector<std::string> pointers { std::string(conversationId) };
        for (std::int64_t index : citedIndices(row)) {
            // An index outside the window is ignored without losing the row. With 40 ids, 0 to 39
            // are accepted, and -1 or 40 is passed over.
            if (index >= 0 && index < static_cast<std::int64_t>(turnIds.size()))
                pointers.push_back(turnIds[static_cast<std::size_t>(index)]);
        }
        proposed.push_back({ *kind, std::move(summary), *weight, std::move(pointers) });
    }
    return proposed;
}

void EpisodeTagger::tag(const Uuid& conversationId, conversation::ConversationStore& store, std::string_view fallbackAgentId)
{
    auto turns = store.turnsAsSaid(conversationId);
    if (!turns || turns->empty())
        return;
    // Only the agent is taken from the turns read here; `tagForAgent` reads them again and applies
    // the minimum length.
    tagForAgent(conversationId, conversationAgent(*turns, fallbackAgentId), continuityUserId, store);
}

void EpisodeTagger::tagForAgent(const Uuid& conversationId, std::string_view agentId, std::string_view userId, conversation::ConversationStore& store)
{
    // With no model registered the run ends before the store is read.
    auto tagger = m_tagger.current();
    if (!tagger)
        return;
    auto turns = store.turnsAsSaid(conversationId);
    if (!turns || turns->size() < minTurnsForTag)
        return;
    auto reply = tagger(taggerPrompt(*turns));
    if (!reply)
        return;
    std::vector<std::string> turnIds;
    // Index 0 stands for the first turn of the window, not of the conversation. With 50 turns and
    // a window of 40, `first` is 10, so a cited 0 means turn 10 and a cited 39 means turn 49.
    std::size_t first = turns->size() > transcriptWindow ? turns->size() - transcriptWindow : 0;
    for (std::size_t i = first; i < turns->size(); ++i)
        turnIds.push_back((*turns)[i].id.text());
    // The 64-bit weight is clamped before it is narrowed to int, so a huge value cannot wrap into
    // a plausible one. Stopping one above the ceiling leaves the final lowering to `append`.
    for (const auto& row : parseRows(*reply, conversationId.text(), turnIds)) {
        // The ledger refuses weights below its floor and lowers those above its ceiling.
        int weight = static_cast<int>(std::clamp<std::int64_t>(row.weight, 0, RelationalLedger::weightCeiling + 1));
        m_ledger.append(agentId, userId, row.kind, row.summary, weight, row.evidencePointers);
    }
}

} // namespace kiv::memory
