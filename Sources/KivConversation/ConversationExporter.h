#pragma once

#include "KivConversation/ConversationRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::conversation {

enum class ExportFormat {
    json,
    ndjson,
    markdown,
    plaintext,
};

// Exactly "json", "ndjson", "markdown" or "plaintext".
std::optional<ExportFormat> exportFormatFromText(std::string_view text);
std::string_view exportFormatText(ExportFormat format);

using TurnsMap = std::unordered_map<Uuid, std::vector<Turn>>;

// Turns records into text the user can save or share. Never fails. Dates
// shown to people use the local time zone; `exportedAt` is the moment the
// export names.
struct ConversationExporter {
    static std::string exportConversation(const Conversation& conversation, const std::vector<Turn>& turns, ExportFormat format, Timestamp exportedAt = currentTimestamp());
    static std::string exportConversations(const std::vector<Conversation>& conversations, const TurnsMap& turnsMap, ExportFormat format, Timestamp exportedAt = currentTimestamp());

    // The anchor form of a title: lower case, each run of characters other
    // than a-z and 0-9 made one hyphen, hyphens trimmed at both ends.
    static std::string slugify(std::string_view text);
};

} // namespace kiv::conversation
