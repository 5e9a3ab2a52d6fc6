/*
 * Searches stored turns through the SQLite full-text table turns_fts. Free text is first reduced
 * to plain words and then rebuilt as quoted phrases, so nothing the user types acts as query
 * syntax. Both searches join the index to the turns table by rowid, order by rank and skip rows
 * without an id. They report no errors: an unusable query or a failed statement gives an empty or
 * shortened list.
 */
#include "KivConversation/ConversationSearch.h"

#include "KivBase/Ascii.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kiv::conversation {

using sqlite::Statement;

namespace {

constexpr std::string_view kSyntaxCharacters = "*\"(){}^~+";
constexpr std::string_view kOperatorWords[] = { "AND", "OR", "NOT", "NEAR" };

// Keeps the sign and only limits the size: 5000000000 becomes 2147483647. Negative values pass
// through, and SQLite reads a negative LIMIT as no limit.
int64_t clampToInt32(int64_t value)
{
    return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// Horizontal white space splits words; line breaks do not.
constexpr std::string_view kHorizontalSpace = " \t\v\f";

// Compares in upper case, so "and" and "And" count as operators just as "AND" does.
bool isOperatorWord(std::string_view piece)
{
    const std::string upper = text::asciiUppercased(piece);
    return std::ranges::find(kOperatorWords, std::string_view(upper)) != std::end(kOperatorWords);
}

// A piece the tokenizer would turn into no token at all, such as a lone
// hyphen, would make an empty phrase; it is left out.
bool holdsWordCharacter(std::string_view piece)
{
    // Bytes outside ASCII count as word characters, which keeps words in other scripts. An empty
    // piece holds none and is dropped.
    return std::ranges::any_of(piece, [](char c) { return !base::isAscii(c) || base::isAsciiLetterOrDigit(c); });
}

// The pieces are views into the text passed in, which must outlive them; the callers keep it in a
// local variable.
std::vector<std::string_view> splitWords(std::string_view text) { return text::splitAtAny(text, kHorizontalSpace); }

std::string textColumn(const Statement& statement, int column) { return statement.columnText(column); }

} // namespace

// Reduces a query to words joined by single spaces. Syntax characters go first, so an operator
// hidden behind one is still recognised: cats AND (NOT dogs*) becomes cats dogs.
std::string ConversationSearch::sanitizeFTSQuery(std::string_view text)
{
    std::string stripped;
    for (char c : text) {
        // A removed character leaves no space behind, so foo(bar becomes the one word foobar.
        if (kSyntaxCharacters.find(c) == std::string_view::npos)
            stripped += c;
    }
    std::string joined;
    for (auto piece : splitWords(stripped)) {
        if (isOperatorWord(piece))
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += piece;
    }
    return std::string(text::trimmed(joined, text::kSpacesAndTabs));
}

// Puts each remaining word in double quotes, and phrases side by side must all match. For
// well-known - fox* the lone hyphen is dropped and the result is "well-known" "fox". An empty
// result means there is nothing to search for, and callers must not pass it to MATCH.
std::string ConversationSearch::matchExpression(std::string_view query)
{
    auto cleaned = sanitizeFTSQuery(text::trimmed(query, text::kSpacesAndTabs));
    std::string expression;
    for (auto piece : splitWords(cleaned)) {
        if (!holdsWordCharacter(piece))
            continue;
        if (!expression.empty())
            expression += ' ';
        // Double quotes were removed by the cleaning, so the word needs no
        // escaping inside its quotes.
        expression += '"';
        expression += piece;
        expression += '"';
    }
    return expression;
}

std::vector<ConversationSearch::SearchResult> ConversationSearch::search(std::string_view query, const std::optional<Uuid>& conversationId, const std::optional<std::string>& agent, int64_t limit, int64_t offset) const
{
    std::vector<SearchResult> results;
    auto match = matchExpression(query);
    if (match.empty())
        return results;
    // The table is aliased as f, but turns_fts still works in MATCH and snippet because FTS5 gives
    // the table a hidden column of its own name. Snippets come from the first indexed column, with
    // matches set between the arrows.
    std::string sql = "SELECT t.id, t.conversation_id, t.role, t.agent_id, t.content, "
                      "snippet(turns_fts, 0, '→', '←', '...', "
        + std::to_string(kSnippetTokens) + "), rank FROM turns_fts f JOIN turns t ON t.rowid = f.rowid WHERE turns_fts MATCH ?";
    // Values are bound in the order they are added, so each clause with a placeholder must add its
    // value at the same time. With both filters the match is 1, the conversation 2, the agent 3,
    // the limit 4 and the offset 5; with neither, limit and offset are 2 and 3.
    std::vector<std::string> parameters { match };
    if (conversationId) {
        sql += " AND t.conversation_id = ?";
        parameters.push_back(conversationId->text());
    }
    // An empty agent name means no filter, the same as none.
    if (agent && !agent->empty()) {
        sql += " AND t.agent_id = ?";
        parameters.push_back(*agent);
    }
    // FTS5 ranks better matches with lower numbers, so ascending order puts the best first.
    sql += " ORDER BY rank LIMIT ? OFFSET ?";
    auto statement = m_db.prepare(sql);
    if (!statement)
        return results;
    int index = 1;
    for (const auto& parameter : parameters)
        statement->bind(index++, parameter);
    statement->bind(index, clampToInt32(limit));
    statement->bind(index + 1, clampToInt32(offset));
    for (;;) {
        auto stepped = statement->step();
        // An error ends the loop just as the last row does, and the results read so far are
        // returned.
        if (!stepped || *stepped != Statement::Step::row)
            return results;
        // The items follow the order of the selected columns, so a change to the SELECT list must
        // be made here too.
        SearchResult result { textColumn(*statement, 0), textColumn(*statement, 1), textColumn(*statement, 2), textColumn(*statement, 3), textColumn(*statement, 4), textColumn(*statement, 5), statement->columnDouble(6) };
        if (result.turnId.empty() || result.conversationId.empty())
            continue;
        if (result.agentId && result.agentId->empty())
            result.agentId.reset();
        results.push_back(std::move(result));
    }
}

std::vector<ConversationSearch::ConversationHit> ConversationSearch::searchConversations(std::string_view query, int64_t limit) const
{
    std::vector<ConversationHit> hits;
    auto match = matchExpression(query);
    if (match.empty())
        return hits;
    // Groups the matching turns by conversation. One whose turns rank -4.2 and -1.0 has a hit
    // count of 2 and a best rank of -4.2, and so comes before one with a single hit at -3.0.
    auto statement = m_db.prepare("SELECT DISTINCT t.conversation_id, COUNT(*) AS hit_count, MIN(rank) AS best_rank "
                                  "FROM turns_fts f JOIN turns t ON t.rowid = f.rowid WHERE turns_fts MATCH ?1 "
                                  "GROUP BY t.conversation_id ORDER BY best_rank ASC LIMIT ?2");
    if (!statement)
        return hits;
    statement->bind(1, match).bind(2, clampToInt32(limit));
    for (;;) {
        auto stepped = statement->step();
        if (!stepped || *stepped != Statement::Step::row)
            return hits;
        auto id = textColumn(*statement, 0);
        if (!id.empty())
            hits.push_back({ std::move(id), statement->columnInt64(1), statement->columnDouble(2) });
    }
}

// Gives 0 both for an empty index and when the count cannot be read, so 0 alone does not prove
// that the index is empty.
int64_t ConversationSearch::indexedCount() const
{
    auto statement = m_db.prepare("SELECT COUNT(*) FROM turns_fts");
    if (!statement)
        return 0;
    auto stepped = statement->step();
    if (!stepped || *stepped != Statement::Step::row)
        return 0;
    return statement->columnInt64(0);
}

} // namespace kiv::conversation
