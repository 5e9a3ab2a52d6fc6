#pragma once

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivChat/Attachment.h"
#include "KivChat/ChatStreamEvent.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::chat {

// One entry of the live transcript. A plain value: the session replaces the
// element to change it, so views bound to the list redraw.
struct ChatMessage {
    enum class Role { user, assistant, tool };
    enum class Status { idle, thinking, streaming, error, failed };

    // One tool call shown inside an assistant bubble.
    struct ToolCallDisplay {
        Uuid id { Uuid::random() };
        std::string name;
        std::string arguments;
        std::optional<std::string> result;
        bool isRunning { false };
        time::TimePoint startedAt;
        // Why a failed call failed, in the tool's words; shown as plain text.
        std::string error {};
        friend bool operator==(const ToolCallDisplay&, const ToolCallDisplay&) = default;
    };

    Uuid id { Uuid::random() };
    Role role { Role::user };
    std::string content;
    bool isStreaming { false };
    std::optional<std::string> agentName;
    Status status { Status::idle };
    time::TimePoint timestamp;
    std::optional<std::vector<ToolCallDisplay>> toolCalls;
    std::optional<std::vector<Attachment>> attachments;
    bool flaggedToBrain { false };
    std::optional<std::vector<InstallOffer>> installOffers;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

std::string_view rawValue(ChatMessage::Role role);
std::string_view rawValue(ChatMessage::Status status);
std::optional<ChatMessage::Role> chatRole(std::string_view raw);
std::optional<ChatMessage::Status> chatStatus(std::string_view raw);

} // namespace kiv::chat
