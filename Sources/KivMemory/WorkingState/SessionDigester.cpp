/*
 * Reduces a conversation to one short text and hands it to WorkingStateStore::recordDigest. digest
 * finds the agent and passes on to digestForAgent, which either builds a line from the last user
 * message or asks the model. A model reply goes through three stages in order:
 * extractAndValidateFacts keeps only quoted facts, composeDigest joins them, and
 * containsConfabulationShapedTokens can reject the joined text as a whole. A rejected or empty
 * result is still passed on, and the store ignores it, so the agent's earlier digest stays.
 */
#include "KivMemory/WorkingState/SessionDigester.h"

#include "KivBase/KIVLog.h"
#include "KivConversation/ConversationStore.h"
#include "KivMemory/WorkingState/WorkingStateStore.h"
#include "KivText/Regex.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <array>
#include <cstdio>

namespace kiv::memory {

namespace {

constexpr std::size_t promptUserMessages = 20;
constexpr std::size_t promptMessageCharacters = 600;
constexpr std::size_t cheapDigestCharacters = 200;
// Three below the limit, so that the cut text with its ellipsis stays under 200 characters.
constexpr std::size_t cheapDigestCut = 197;
constexpr std::size_t minQuotationCharacters = 4;
constexpr std::string_view factPrefix = "FACT:";
constexpr std::string_view backstopLine
    = "composed digest tripped regex backstop after fact validation — falling back to empty";

// extractAndValidateFacts depends on this wording: it looks for the FACT: prefix, the double
// quotes and the bare word NONE. The maximum of 5 stated here matches maxFacts, so a change to one
// needs the other.
constexpr std::string_view instructions = R"(You are extracting user-stated facts from a conversation, so a future conversation can recall what the user told us. You are NOT summarizing, narrating, interpreting, or imagining the conversation's mood. You only extract claims the USER literally made.

Output rules:
  • Each fact on a separate line, prefixed with "FACT: "
  • Each fact MUST contain a verbatim phrase from the user, in double quotes (")
  • The quoted phrase must be a substring of an actual user message — do not paraphrase inside the quotes
  • Maximum 5 facts
  • If you cannot extract any qualifying facts, output exactly: NONE
  • If the conversation was vibes / philosophy / open-ended chat, output exactly: NONE — that is the correct answer

Examples of valid output:
  FACT: User stated they're "on Cellular A's network"
  FACT: User mentioned "the clock module" as a previous project
  FACT: User said "we're shipping next month"

Examples of INVALID output (do not produce these):
  NARRATIVE: "We were discussing the engine architecture"  (this is your interpretation, not a user-stated fact)
  FACT: User seemed excited about the project  (no verbatim quote)
  FACT: User mentioned something about toolsets  (vague, no quote)
  A whole paragraph about what was being built  (this is summarization — banned)

User messages from this conversation:
)";

// Straight, opening and closing marks count alike, so a model that answers with typographic
// quotes, or mixes the kinds, is still understood.
constexpr std::array<std::string_view, 3> quotationMarks = { "\"", "\u201C", "\u201D" };

const text::Regex& whitespaceRuns()
{
    static const text::Regex regex = *text::Regex::compile("\\s+", text::RegexCase::sensitive);
    return regex;
}

// Shapes that seldom come from casual talk, matched with regard to case. ClockModule, notes.md, a
// backtick, ~/work and 30s each match; "and/or" does not, because \B refuses a slash that follows
// a letter, and neither does "30 s" with its space.
const std::vector<text::Regex>& confabulationPatterns()
{
    static const std::vector<text::Regex> patterns = [] {
        std::vector<text::Regex> compiled;
        for (std::string_view pattern : {
                 "\\b[A-Z][a-z]{1,}[A-Z][A-Za-z0-9]+\\b",
                 "\\b[A-Za-z0-9_\\-]+\\.(swift|plist|json|toml|yaml|yml|sh|py|m|h|c|cpp|js|ts|tsx|md|sql|db)\\b",
                 "`",
                 "\\B/[A-Za-z][A-Za-z0-9_/\\.\\-]+",
                 "~/[A-Za-z][A-Za-z0-9_/\\.\\-]+",
                 "\\b\\d+(Hz|hz|ms|s|min|sec|h|hr|hrs|seconds|minutes|hours)\\b",
             })
            compiled.push_back(*text::Regex::compile(pattern, text::RegexCase::sensitive));
        return compiled;
    }();
    return patterns;
}

constexpr std::string_view internalToolNames[] = { "MCP server", "MCP forge", "kiv-forge", "CC-bridge", "CC\u2194CC", "tool registry", "tool catalog" };

// Lowercases, turns each run of whitespace into one space and trims, so "We're  Shipping\nnext"
// becomes "we're shipping next". Both sides of the comparison must pass through here, or a line
// break in the user's message would hide a true quotation.
std::string normalisedForComparison(std::string_view text)
{
    return std::string(text::trimmed(whitespaceRuns().replaceAll(text::lowercased(text), " ").text, text::kSpacesAndTabs));
}

// The text strictly between the first and the last quotation mark, when
// there are two distinct ones.
std::optional<std::string> quotation(std::string_view line)
{
    // The first mark fixes the start and each later one moves the end. In FACT: User said "we
    // ship" the marks are at bytes 16 and 24, so openEnd is 17, closeStart is 24 and the result is
    // the 7 bytes between. With two quotations on a line the result runs from the first to the
    // last, with the words between them included.
    std::optional<std::size_t> openEnd;
    std::optional<std::size_t> closeStart;
    for (std::size_t at = 0; at < line.size(); ++at) {
        for (auto mark : quotationMarks) {
            if (line.substr(at).starts_with(mark)) {
                if (!openEnd)
                    openEnd = at + mark.size();
                closeStart = at;
            }
        }
    }
    // A single mark leaves closeStart before openEnd and counts as no quotation. Two adjacent
    // marks pass with an empty result, which the caller's minimum length then drops.
    if (!openEnd || !closeStart || *closeStart < *openEnd)
        return std::nullopt;
    return std::string(line.substr(*openEnd, *closeStart - *openEnd));
}

} // namespace

SessionDigester::SessionDigester(WorkingStateStore& workingState)
    : m_workingState(workingState)
{
}

void SessionDigester::registerSummarizer(ExtractorModel summarizer)
{
    m_summarizer.install(std::move(summarizer));
}

// Checks only the quotation against the user's words; the rest of each fact is the model's own
// phrasing and is returned as written. Lines without the prefix, a quotation of at least 4
// characters or a match are skipped one by one, so a bad line does not cost the good ones.
std::vector<std::string> SessionDigester::extractAndValidateFacts(std::string_view llmOutput, const std::vector<std::string>& userContents)
{
    std::string output = text::trimmedWhitespace(llmOutput);
    if (output.empty() || text::uppercased(output) == "NONE")
        return {};
    // Normalised once here, not again for each line of the reply.
    std::vector<std::string> normalisedContents;
    for (const auto& content : userContents)
        normalisedContents.push_back(normalisedForComparison(content));
    std::vector<std::string> facts;
    for (auto raw : text::split(output, '\n')) {
        std::string line = text::trimmedWhitespace(raw);
        if (!text::uppercased(line).starts_with(factPrefix))
            continue;
        auto quoted = quotation(line);
        if (!quoted)
            continue;
        std::string phrase = text::trimmedWhitespace(*quoted);
        if (text::characterCount(phrase) < minQuotationCharacters)
            continue;
        std::string normalised = normalisedForComparison(phrase);
        if (normalised.empty())
            continue;
        // The phrase must lie inside one message; words that run from the end of one message into
        // the next do not match.
        bool found = std::ranges::any_of(normalisedContents, [&](const std::string& content) { return content.find(normalised) != std::string::npos; });
        if (!found)
            continue;
        // The prefix test ignores case, so the five bytes are cut by length and "fact: " is
        // removed as well.
        std::string fact(text::trimmed(std::string_view(line).substr(factPrefix.size()), text::kSpacesAndTabs));
        if (!fact.empty())
            facts.push_back(std::move(fact));
        if (facts.size() == maxFacts)
            break;
    }
    return facts;
}

// Two facts A and B give "User mentioned: A; B". No facts give the empty text and not a bare
// heading, which lets the caller tell that there is nothing to record.
std::string SessionDigester::composeDigest(const std::vector<std::string>& facts)
{
    if (facts.empty())
        return {};
    std::string digest = "User mentioned: ";
    for (std::size_t i = 0; i < facts.size(); ++i)
        digest += (i == 0 ? "" : "; ") + facts[i];
    return digest;
}

// One hit anywhere is enough. The quoted words are tested too, so a fact that truthfully quotes a
// file name also counts.
bool SessionDigester::containsConfabulationShapedTokens(std::string_view text)
{
    for (const auto& pattern : confabulationPatterns()) {
        if (pattern.hasMatch(text))
            return true;
    }
    std::string lowered = text::lowercased(text);
    return std::ranges::any_of(internalToolNames, [&](std::string_view name) { return lowered.find(text::lowercased(name)) != std::string::npos; });
}

std::string SessionDigester::cheapSynthesis(const std::vector<conversation::Turn>& turns)
{
    std::string content;
    // Searches from the end for the last user turn; without one, the last turn of any role serves
    // instead.
    auto lastUser = std::find_if(turns.rbegin(), turns.rend(), [](const conversation::Turn& turn) { return turn.role == conversation::Role::user; });
    if (lastUser != turns.rend())
        content = lastUser->content;
    else if (!turns.empty())
        content = turns.back().content;
    std::ranges::replace(content, '\n', ' ');
    content = text::trimmedWhitespace(content);
    // Text of exactly 200 characters stays whole, while 201 or more become the first 197 and an
    // ellipsis.
    if (text::characterCount(content) > cheapDigestCharacters)
        content = text::characterPrefix(content, cheapDigestCut) + "…";
    return "We were just talking about: " + content;
}

std::string SessionDigester::extractionPrompt(const std::vector<conversation::Turn>& turns)
{
    std::vector<const conversation::Turn*> userTurns;
    for (const auto& turn : turns) {
        if (turn.role == conversation::Role::user)
            userTurns.push_back(&turn);
    }
    // Keeps the newest messages: with 25 user turns, first is 5 and turns 5 to 24 go into the
    // prompt, still in spoken order.
    std::size_t first = userTurns.size() > promptUserMessages ? userTurns.size() - promptUserMessages : 0;
    std::string joined;
    for (std::size_t i = first; i < userTurns.size(); ++i) {
        if (i > first)
            joined += "\n";
        joined += "USER: " + cutWithEllipsis(text::trimmedWhitespace(userTurns[i]->content), promptMessageCharacters);
    }
    return std::string(instructions) + joined + "\n\nOutput (FACT: lines or exactly NONE):";
}

void SessionDigester::digest(const Uuid& conversationId, conversation::ConversationStore& store, std::string_view fallbackAgentId, Depth depth)
{
    auto turns = store.turnsAsSaid(conversationId);
    if (!turns || turns->empty())
        return;
    // The turns read here serve only to find the agent; digestForAgent reads the conversation
    // again for itself.
    digestForAgent(conversationId, conversationAgent(*turns, fallbackAgentId), store, depth);
}

void SessionDigester::digestForAgent(const Uuid& conversationId, std::string_view agentId, conversation::ConversationStore& store, Depth depth)
{
    auto turns = store.turnsAsSaid(conversationId);
    if (!turns || turns->empty())
        return;
    auto summarizer = m_summarizer.current();
    // The size counts turns of every role, not just the user's. Without a registered model, even
    // forceModel ends in the cheap digest.
    bool askModel = summarizer && (turns->size() >= minTurnsForLLM || depth == Depth::forceModel);
    if (!askModel) {
        m_workingState.recordDigest(agentId, cheapSynthesis(*turns), conversationId.text());
        return;
    }
    auto reply = summarizer(extractionPrompt(*turns));
    // A failed call counts as an empty reply and so leads to an empty digest; it does not fall
    // back to cheapSynthesis.
    std::string output = reply ? text::trimmedWhitespace(*reply) : std::string();
    // These are the full texts of all user turns, although the prompt showed at most 20 of them
    // and cut the long ones.
    std::vector<std::string> userContents;
    for (const auto& turn : *turns) {
        if (turn.role == conversation::Role::user)
            userContents.push_back(turn.content);
    }
    std::string digest = composeDigest(extractAndValidateFacts(output, userContents));
    // One suspicious token drops all the facts, because the check sees only the joined text.
    if (!digest.empty() && containsConfabulationShapedTokens(digest)) {
        base::KIVLog::warn(backstopLine, "SessionDigester");
        digest.clear();
    }
    m_workingState.recordDigest(agentId, digest, conversationId.text());
}

} // namespace kiv::memory
