#pragma once

#include "KivChat/ChatMessage.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::chat {

// The live transcript that survives a restart: one JSON file of finished
// message texts, rewritten whole on every save. The conversation store stays
// the durable record; this only restores what the drawer showed.
class ChatHistoryPersistence {
public:
    // Under `baseFolder` (the data folder when none): "chat/live/current.json".
    // Nothing when the folder cannot be created.
    static std::unique_ptr<ChatHistoryPersistence> open(const std::optional<std::string>& baseFolder = std::nullopt);
    // As `open`, but only for the first caller in the process: one session
    // owns the file, so no window's transcript overwrites another's.
    static std::unique_ptr<ChatHistoryPersistence> openForFirstWindow(const std::optional<std::string>& baseFolder = std::nullopt);

    // With a non-empty set, messages saved under another surface are dropped
    // (messages saved without one are kept).
    std::vector<ChatMessage> load(const std::optional<std::set<std::string>>& surfaces = std::nullopt) const;
    // Each message names `conversationId`, the conversation the store keeps
    // the transcript in, so a restored transcript goes on in that conversation.
    void save(const std::vector<ChatMessage>& messages, const std::optional<std::string>& surface = std::nullopt,
        const std::optional<Uuid>& conversationId = std::nullopt) const;
    // The conversation the saved transcript belongs to; nothing for a file
    // saved before transcripts named it, or none.
    std::optional<Uuid> conversationId() const;
    void clear() const;

    const std::string& filePath() const { return m_filePath; }

private:
    explicit ChatHistoryPersistence(std::string filePath)
        : m_filePath(std::move(filePath))
    {
    }

    std::string m_filePath;
};

// "[Attachment: a.png — not restored]", "[3 attachments — not restored]";
// nothing without attachments.
std::optional<std::string> attachmentSummary(const std::optional<std::vector<Attachment>>& attachments);

} // namespace kiv::chat
