#pragma once

#include "KivBase/Error.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv::brain {

// Request bodies keep their members in the order they are written, as the
// provider's examples do; nlohmann::json would sort them.
using WireJson = nlohmann::ordered_json;

// Two to the 63rd power: the first whole number past the signed 64-bit range,
// for the provider's numbers that arrive as doubles.
inline constexpr double kInt64UpperBound = 9223372036854775808.0;

// The one tool-definition record of the system.
struct AnthropicTool {
    std::string name;
    std::string description;
    // JSON Schema of the arguments as UTF-8 JSON text; an object or an array.
    std::string inputSchema;
};

struct AnthropicContentBlock {
    struct Text {
        std::string text;
    };
    struct ToolUse {
        std::string id;
        std::string name;
        // UTF-8 JSON text; empty means the empty object.
        std::string input;
    };
    struct ToolResult {
        std::string toolUseID;
        std::string content;
        bool isError;
    };
    struct Image {
        std::string mediaType;
        std::string dataBase64;
    };
    struct Document {
        std::string mediaType;
        std::string dataBase64;
        std::optional<std::string> name;
    };

    std::variant<Text, ToolUse, ToolResult, Image, Document> value;
};

// One plain-text turn of the plain streaming request.
struct AnthropicMessage {
    std::string role;
    std::string content;

    bool operator==(const AnthropicMessage&) const = default;
};

// One turn of the tool request, made of content blocks.
struct AnthropicBlockMessage {
    std::string role;
    std::vector<AnthropicContentBlock> content;
};

struct AnthropicToolChoice {
    enum class Kind {
        tool, // the model must call the named tool
        automatic, // the model decides
        any, // the model must call some tool
    };

    static AnthropicToolChoice tool(std::string name) { return { Kind::tool, std::move(name) }; }
    static AnthropicToolChoice automatic() { return { Kind::automatic, {} }; }
    static AnthropicToolChoice any() { return { Kind::any, {} }; }

    Kind kind;
    std::string name; // for Kind::tool only

    bool operator==(const AnthropicToolChoice& other) const
    {
        return kind == other.kind && (kind != Kind::tool || name == other.name);
    }
};

// Events of a plain streamed reply.
struct AnthropicStreamEvent {
    struct Token {
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct Usage {
        // -1 when the provider's event carried no input count.
        std::int64_t inputTokens;
        std::int64_t outputTokens;
        bool operator==(const Usage&) const = default;
    };
    struct Failure {
        std::string message;
        bool operator==(const Failure&) const = default;
    };
    struct Done {
        bool operator==(const Done&) const = default;
    };

    static AnthropicStreamEvent token(std::string text) { return { Token { std::move(text) } }; }
    static AnthropicStreamEvent usage(std::int64_t input, std::int64_t output) { return { Usage { input, output } }; }
    static AnthropicStreamEvent error(std::string message) { return { Failure { std::move(message) } }; }
    static AnthropicStreamEvent done() { return { Done {} }; }

    std::variant<Token, Usage, Failure, Done> value;

    bool operator==(const AnthropicStreamEvent&) const = default;
};

// Events of a streamed reply with tools.
struct AnthropicToolStreamEvent {
    struct TextDelta {
        std::string text;
        bool operator==(const TextDelta&) const = default;
    };
    struct ToolUseStart {
        std::int64_t blockIndex;
        std::string id;
        std::string name;
        bool operator==(const ToolUseStart&) const = default;
    };
    struct ToolUseInputDelta {
        std::int64_t blockIndex;
        std::string partialJSON;
        bool operator==(const ToolUseInputDelta&) const = default;
    };
    // Sent for every content block that ends, text blocks included.
    struct ToolUseStop {
        std::int64_t blockIndex;
        bool operator==(const ToolUseStop&) const = default;
    };
    struct Usage {
        std::int64_t inputTokens; // -1 when absent from the provider's event
        std::int64_t outputTokens;
        bool operator==(const Usage&) const = default;
    };
    struct MessageStop {
        std::optional<std::string> stopReason;
        bool operator==(const MessageStop&) const = default;
    };
    struct Failure {
        std::string message;
        bool operator==(const Failure&) const = default;
    };

    static AnthropicToolStreamEvent textDelta(std::string text) { return { TextDelta { std::move(text) } }; }
    static AnthropicToolStreamEvent toolUseStart(std::int64_t index, std::string id, std::string name)
    {
        return { ToolUseStart { index, std::move(id), std::move(name) } };
    }
    static AnthropicToolStreamEvent toolUseInputDelta(std::int64_t index, std::string partialJSON)
    {
        return { ToolUseInputDelta { index, std::move(partialJSON) } };
    }
    static AnthropicToolStreamEvent toolUseStop(std::int64_t index) { return { ToolUseStop { index } }; }
    static AnthropicToolStreamEvent usage(std::int64_t input, std::int64_t output) { return { Usage { input, output } }; }
    static AnthropicToolStreamEvent messageStop(std::optional<std::string> reason) { return { MessageStop { std::move(reason) } }; }
    static AnthropicToolStreamEvent error(std::string message) { return { Failure { std::move(message) } }; }

    std::variant<TextDelta, ToolUseStart, ToolUseInputDelta, ToolUseStop, Usage, MessageStop, Failure> value;

    bool operator==(const AnthropicToolStreamEvent&) const = default;
};

// Encoders to the provider's JSON. Only embedded JSON (a tool's schema, a
// tool-use input) can fail, with the JSON parser's message.
Expected<WireJson> encodeJson(const AnthropicTool& tool);
Expected<WireJson> encodeJson(const AnthropicContentBlock& block);
Expected<WireJson> encodeJson(const AnthropicBlockMessage& message);
WireJson encodeJson(const AnthropicMessage& message);

// Keys "role" and "content", both strings, both required.
Expected<AnthropicMessage> decodeAnthropicMessage(const nlohmann::json& json);

// Parses UTF-8 JSON text whose top level must be an object or an array and
// writes it back as a nested value: null, booleans, whole numbers in the
// signed 64-bit range as integers, other numbers as floating point, strings,
// arrays and objects.
Expected<WireJson> embeddedJson(std::string_view text);

} // namespace kiv::brain
