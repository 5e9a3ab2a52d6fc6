#pragma once

#include "KivBase/Uuid.h"
#include "KivSQLite/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::conversation {

// Full-text search over the turns' index. Works on a connection it does not
// own; its operations never fail: a database problem gives an empty or
// shortened list.
class ConversationSearch {
public:
    static constexpr int kSnippetTokens = 60;

    struct SearchResult {
        std::string turnId;
        std::string conversationId;
        std::string role;
        std::optional<std::string> agentId;
        std::string content;
        // An excerpt with each matched word between "→" and "←".
        std::string snippet;
        // Lower is more relevant.
        double rank { 0 };

        friend bool operator==(const SearchResult&, const SearchResult&) = default;
    };

    struct ConversationHit {
        std::string conversationId;
        int64_t hitCount { 0 };
        double bestRank { 0 };

        friend bool operator==(const ConversationHit&, const ConversationHit&) = default;
    };

    explicit ConversationSearch(sqlite::Database& db)
        : m_db(db)
    {
    }

    std::vector<SearchResult> search(std::string_view query, const std::optional<Uuid>& conversationId, const std::optional<std::string>& agent, int64_t limit, int64_t offset) const;
    std::vector<ConversationHit> searchConversations(std::string_view query, int64_t limit) const;
    int64_t indexedCount() const;

    // Drops the characters and operator words of FTS5's query syntax and
    // normalises spaces; what is left are plain words.
    static std::string sanitizeFTSQuery(std::string_view text);
    // The MATCH text for a user query: each cleaned word as a quoted FTS5
    // string, so hyphens, apostrophes, colons and the like mean themselves
    // and every word must occur. Empty when no word is left.
    static std::string matchExpression(std::string_view query);

private:
    sqlite::Database& m_db;
};

} // namespace kiv::conversation
