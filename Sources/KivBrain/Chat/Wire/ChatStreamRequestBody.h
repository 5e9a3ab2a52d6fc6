#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Chat/Wire/ClientSource.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"
#include "KivConversation/CutReply.h"

#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::brain::chat {

// One block of a message whose content is a list of blocks. The keys are those
// the Messages API blocks are written with, so a client can send back the
// blocks of a "prior_turns_delta" event unchanged. Here and below every
// member has an initializer, so a designated initializer may leave any out.
struct WireContentBlock {
    std::string type {};
    std::optional<std::string> text {};
    std::optional<std::string> id {};
    std::optional<std::string> name {};
    std::optional<nlohmann::json> input {};
    std::optional<std::string> toolUseId {}; // "tool_use_id"
    std::optional<std::string> content {};
    std::optional<bool> isError {}; // "is_error"

    // Text, tool-use and tool-result blocks; nothing for any other type (images
    // reach the model only as attachments) or for a tool block without its ids.
    std::optional<AnthropicContentBlock> toAnthropicBlock() const;
};

// A tool that lives on the client and is offered to the cloud model.
struct WireClientTool {
    std::string name {};
    std::string description {};
    nlohmann::json inputSchema {}; // "input_schema", normally a JSON-schema object
};

using conversation::cutReplyMark;

struct ChatStreamRequestBody {
    struct MessageContent {
        std::variant<std::string, std::vector<WireContentBlock>> value;

        // The text itself, or the text of every block that has one, joined
        // with line feeds.
        std::string flattenedText() const;
    };

    struct Attachment {
        std::optional<std::string> id {};
        std::string filename {};
        std::string kind {}; // "image", "document", "text", ...; other words mean a binary file
        std::string mimeType {};
        std::optional<std::string> dataBase64 {};
        std::optional<std::string> referenceURL {};
        std::optional<std::int64_t> originalSize {};
        std::optional<bool> wasShrunk {};
    };

    struct Message {
        std::string role {}; // compared exactly with "user"
        MessageContent content {};
        std::optional<std::vector<Attachment>> attachments {};
        std::optional<std::string> id {};
    };

    std::optional<std::string> agentId {};
    // Trimmed of white space; absent when the client sent none or only blanks.
    std::optional<std::string> model {};
    std::vector<Message> messages {};
    std::optional<std::string> client {};
    // The client's id of the conversation the turn belongs to; its paid calls
    // are counted under it. Absent when the client sent none or an empty text.
    std::optional<std::string> conversationId {};
    std::optional<std::string> toolMode {}; // "tool_mode"
    std::optional<std::vector<WireClientTool>> clientTools {}; // "client_tools"
    // Bytes of a "system" text the client sent; the persona's prompt is used
    // instead, but the text is bounded like a message.
    std::size_t systemBytes { 0 };
};

// The most a whole chat body may hold.
inline constexpr std::size_t maxChatBodyBytes = 4 * 1024 * 1024;

// What a message whose content is neither text nor blocks is told, after
// the message's place: "messages[2].content must be ...".
inline constexpr std::string_view malformedContentDescription = ".content must be a string or an array of content blocks";

// Decodes the JSON body of POST /v1/chat/stream. Keys not listed are ignored,
// null counts as absent for an optional key, and any missing required key or
// wrong type fails the whole body; the error text is for logs only.
Expected<ChatStreamRequestBody> decodeChatStreamRequestBody(std::string_view body);

// Why a body is refused before it is decoded: a body over the whole-body
// cap ("body exceeds 4194304-byte cap (got N)"); nothing when it fits.
std::optional<std::string> oversizedBody(std::string_view body);

// Why a decoded body is refused before any model sees it: a "system" text, or
// the first message whose text is longer than one chat message may be, named
// with its place ("messages[2].content exceeds 1048576-byte cap (got N)");
// nothing when all fit.
std::optional<std::string> oversizedMessage(const ChatStreamRequestBody& request);

// Why a decoded body holds no turn a model could answer: no messages, a role
// other than "user", "assistant" and "system", or a last message with nothing
// in it (no text, no blocks, no attachments); nothing when it holds one.
std::optional<std::string> unanswerableConversation(const ChatStreamRequestBody& request);

// The last message whose role is "user", or null.
const ChatStreamRequestBody::Message* lastUserMessage(const std::vector<ChatStreamRequestBody::Message>& messages);
std::vector<const ChatStreamRequestBody::Message*> userMessages(const std::vector<ChatStreamRequestBody::Message>& messages);

// True for an empty list.
bool attachmentsAllImages(const std::vector<ChatStreamRequestBody::Attachment>& attachments);
bool hasImageAttachment(const std::vector<ChatStreamRequestBody::Attachment>& attachments);

// The tag a turn's source is logged and costed under: iOS, web, desktop
// (also when the client names none) or unknown.
std::string clientSourceTag(const std::optional<std::string>& client);

// "host:port" of the caller for log lines; "unknown" when there is no
// endpoint or its address cannot be written.
std::string remoteAddress(const std::optional<PeerEndpoint>& endpoint);

// Characters of the body shown by the immune event's preview.
inline constexpr std::size_t decodeFailureEventPreviewCharacters = 200;

// The first `characters` characters of a request body for a log line or an
// event, scrubbed by the brain log's redactions first so that a cut through
// a prompt or a key cannot slip past them; nothing when the body is not UTF-8.
std::optional<std::string> redactedBodyPreview(std::string_view body, std::size_t characters);

// Why a body does not decode, and its size, as the turn's log line tells it.
// What a client sent is its own; the log never shows it.
std::string decodeFailureReason(std::string_view body, const Error& error);

// The "body_preview" of the immune event published when a body does not
// decode: the redacted preview, or "<N bytes non-utf8>".
std::string decodeFailureEventPreview(std::string_view body);

} // namespace kiv::brain::chat
