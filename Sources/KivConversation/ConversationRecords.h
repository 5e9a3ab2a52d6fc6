#pragma once

#include "KivBase/Error.h"
#include "KivBase/Uuid.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::conversation {

using kiv::Uuid;

// Seconds since 1970-01-01 00:00:00 UTC, with fraction: the form the
// database stores, so values round-trip exactly.
using Timestamp = double;

Timestamp currentTimestamp();

enum class Role {
    user,
    assistant,
    system,
};

// Exactly "user", "assistant" or "system"; letter case matters.
std::optional<Role> roleFromText(std::string_view text);
std::string_view roleText(Role role);

struct Turn {
    Uuid id;
    Uuid conversationId;
    Role role { Role::user };
    std::string content {};
    std::optional<std::string> agentId {};
    Timestamp createdAt { 0 };
    std::optional<double> costUSD {};
    // The client surface the turn came from; absent for turns stored before
    // surfaces were recorded.
    std::optional<std::string> surface {};

    friend bool operator==(const Turn&, const Turn&) = default;
};

struct Conversation {
    Uuid id;
    std::optional<std::string> title {};
    Timestamp createdAt { 0 };
    Timestamp updatedAt { 0 };
    std::optional<std::string> folderId {};
    bool isPinned { false };
    std::optional<std::string> colorLabel {};
    std::optional<Uuid> parentConversationId {};
    std::optional<int64_t> branchedAtIndex {};
    std::optional<std::string> canvasTitle {};
    std::optional<std::string> canvasContent {};

    friend bool operator==(const Conversation&, const Conversation&) = default;
};

struct Folder {
    std::string id {};
    std::string name {};
    std::optional<std::string> parentId {};
    Timestamp createdAt { 0 };
    Timestamp updatedAt { 0 };

    friend bool operator==(const Folder&, const Folder&) = default;
};

// One line of the conversation list.
struct ConversationSummary {
    Uuid id;
    // Whole, its line breaks read as spaces: the chats are searched by it.
    std::string firstUserMessage {};
    std::optional<std::string> primaryAgentID {};
    int64_t turnCount { 0 };
    // The newest user or assistant turn, cut and flattened as the first one.
    std::string latestMessage {};
    // Every user message whole, oldest first, each flattened as the first
    // one and one a line: the chats are searched by it.
    std::string userMessages {};

    friend bool operator==(const ConversationSummary&, const ConversationSummary&) = default;
};

struct AppliedMigration {
    int64_t version { 0 };
    Timestamp appliedAt { 0 };

    friend bool operator==(const AppliedMigration&, const AppliedMigration&) = default;
};

// A snapshot of the whole database.
struct ConversationExport {
    int64_t schemaVersion { 0 };
    std::vector<AppliedMigration> migrationHistory;
    std::vector<Conversation> conversations;
    std::vector<Turn> turns;
};

// JSON coding: keys are the field names; an absent optional is left out when
// writing and may be missing or null when reading; every other key must be
// present with the right type, or the whole read fails.
nlohmann::json toJson(const Turn& turn);
nlohmann::json toJson(const Conversation& conversation);
nlohmann::json toJson(const Folder& folder);
nlohmann::json toJson(const AppliedMigration& migration);
nlohmann::json toJson(const ConversationExport& snapshot);

Expected<Turn> turnFromJson(const nlohmann::json& json);
Expected<Conversation> conversationFromJson(const nlohmann::json& json);
Expected<Folder> folderFromJson(const nlohmann::json& json);
Expected<AppliedMigration> appliedMigrationFromJson(const nlohmann::json& json);
Expected<ConversationExport> conversationExportFromJson(const nlohmann::json& json);

} // namespace kiv::conversation
