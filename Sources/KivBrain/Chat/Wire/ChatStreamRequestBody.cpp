/*
 * Turns the JSON body of a chat stream request into a ChatStreamRequestBody and words the reasons
 * for refusing one. The object decoders share ObjectReader: they open an object with its path,
 * read its keys and pass nested arrays on to the next decoder, so an error names the place where
 * decoding stopped. The cap on raw bytes belongs before decoding, while the message size and
 * conversation checks need the decoded request. The remaining helpers select user messages,
 * classify attachments and clients, and describe a failed body for logs and events. No state is
 * kept between calls.
 */
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"

#include "KivBase/Json.h"
#include "KivBrain/BrainLog.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"
#include "KivBrain/Gateway/GatewayResponse.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kiv::brain::chat {

namespace {

std::optional<std::string> normalizedModelName(std::optional<std::string> model)
{
    if (!model)
        return std::nullopt;
    std::string trimmed = text::trimmedWhitespace(*model);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

using Json = nlohmann::json;

// Two to the 63rd power: the first whole number past the signed 64-bit range.
constexpr double int64UpperBound = 9223372036854775808.0;

// What a decoder of array elements gives for one element.
template <typename Decode>
using DecodedElement = typename std::invoke_result_t<Decode, const Json&, std::string>::value_type;

// The keys of one JSON object, read with the path that error texts name.
class ObjectReader {
public:
    // The only way to get a reader, as the constructor is private: the object test here lets the
    // lookups below call find without checking the type again. The reader keeps a reference, so
    // the JSON value must outlive both it and the pointers it hands out.
    static Expected<ObjectReader> open(const Json& value, std::string path)
    {
        if (!value.is_object())
            return fail(fmt::format("{}: expected an object", path));
        return ObjectReader(value, std::move(path));
    }

    // A present key whose value may be null.
    Expected<const Json*> required(std::string_view key) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end())
            return fail(fmt::format("{}: missing required key \"{}\"", m_path, key));
        return &*found;
    }

    // Null or absent gives nothing.
    const Json* optional(std::string_view key) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return nullptr;
        return &*found;
    }

    Expected<std::string> requiredString(std::string_view key) const
    {
        auto value = KIV_TRY(required(key));
        return string(*value, key);
    }

    Expected<std::optional<std::string>> optionalString(std::string_view key) const
    {
        auto value = optional(key);
        if (!value)
            return std::optional<std::string> {};
        return std::optional<std::string>(KIV_TRY(string(*value, key)));
    }

    Expected<std::optional<bool>> optionalBool(std::string_view key) const
    {
        auto value = optional(key);
        if (!value)
            return std::optional<bool> {};
        if (!value->is_boolean())
            return mismatch(key, "a boolean");
        return std::optional<bool>(value->get<bool>());
    }

    Expected<std::optional<std::int64_t>> optionalInteger(std::string_view key) const
    {
        auto value = optional(key);
        if (!value)
            return std::optional<std::int64_t> {};
        // The JSON library also calls an unsigned number an integer, so this case has to come
        // first; otherwise 9223372036854775808 would reach the signed read and turn negative. Here
        // it fails the range test, falls out of the branch and ends as a mismatch.
        if (value->is_number_unsigned()) {
            if (value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::optional<std::int64_t>(value->get<std::int64_t>());
        } else if (value->is_number_integer()) {
            return std::optional<std::int64_t>(value->get<std::int64_t>());
        } else if (value->is_number_float()) {
            double number = value->get<double>();
            // A whole number written as a float is taken: 2048.0 gives 2048, and 2048.5 is
            // refused. The upper bound is exclusive because the largest signed 64-bit value has no
            // exact double and rounds up to the bound itself. The range must be tested before the
            // cast, which is undefined outside it.
            if (std::trunc(number) == number && number >= -int64UpperBound && number < int64UpperBound)
                return std::optional<std::int64_t>(static_cast<std::int64_t>(number));
        }
        return mismatch(key, "an integer");
    }

    // Each element of an array through `decode`, named "<key>[i]" in errors.
    template <typename Decode>
    Expected<std::optional<std::vector<DecodedElement<Decode>>>> optionalArray(std::string_view key, Decode decode) const
    {
        // An absent or null key stays apart from an empty array: the former gives no vector, "[]"
        // gives an empty one.
        auto value = optional(key);
        if (!value)
            return std::optional<std::vector<DecodedElement<Decode>>> {};
        return std::optional<std::vector<DecodedElement<Decode>>>(KIV_TRY(array(*value, key, decode)));
    }

    template <typename Decode>
    Expected<std::vector<DecodedElement<Decode>>> requiredArray(std::string_view key, Decode decode) const
    {
        auto value = KIV_TRY(required(key));
        return array(*value, key, decode);
    }

    const std::string& path() const { return m_path; }

private:
    ObjectReader(const Json& object, std::string path)
        : m_object(object)
        , m_path(std::move(path))
    {
    }

    std::unexpected<Error> mismatch(std::string_view key, std::string_view expected) const
    {
        return fail(fmt::format("{}.{}: expected {}", m_path, key, expected));
    }

    Expected<std::string> string(const Json& value, std::string_view key) const
    {
        if (!value.is_string())
            return mismatch(key, "a string");
        return value.get<std::string>();
    }

    template <typename Decode>
    Expected<std::vector<DecodedElement<Decode>>> array(const Json& value, std::string_view key, Decode decode) const
    {
        if (!value.is_array())
            return mismatch(key, "an array");
        std::vector<DecodedElement<Decode>> elements;
        elements.reserve(value.size());
        // Elements are decoded in order and the first failure ends the whole array, so no caller
        // gets a partial list. The path grows with each level: the second attachment of the first
        // message is "body.messages[0].attachments[1]".
        for (std::size_t index = 0; index < value.size(); ++index)
            elements.push_back(KIV_TRY(decode(value[index], fmt::format("{}.{}[{}]", m_path, key, index))));
        return elements;
    }

    const Json& m_object;
    std::string m_path;
};

// Only "type" is required, and its value is not checked here: a block of an unknown type decodes,
// and toAnthropicBlock later gives nothing for it. The other keys are read whatever the type is,
// so a wrongly typed "is_error" fails even a text block.
Expected<WireContentBlock> decodeBlock(const Json& value, std::string path)
{
    auto reader = KIV_TRY(ObjectReader::open(value, std::move(path)));
    WireContentBlock block;
    block.type = KIV_TRY(reader.requiredString("type"));
    block.text = KIV_TRY(reader.optionalString("text"));
    block.id = KIV_TRY(reader.optionalString("id"));
    block.name = KIV_TRY(reader.optionalString("name"));
    if (auto input = reader.optional("input"))
        block.input = *input;
    block.toolUseId = KIV_TRY(reader.optionalString("tool_use_id"));
    block.content = KIV_TRY(reader.optionalString("content"));
    block.isError = KIV_TRY(reader.optionalBool("is_error"));
    return block;
}

// "messages[2].content must be ...", from the message's path "body.messages[2]".
std::unexpected<Error> malformedContent(std::string_view messagePath)
{
    constexpr std::string_view bodyPrefix = "body.";
    if (messagePath.starts_with(bodyPrefix))
        messagePath.remove_prefix(bodyPrefix.size());
    return fail(std::string(messagePath) + std::string(malformedContentDescription));
}

// A string, else a well-formed array of blocks; anything else, a malformed
// block included, gets the one description clients and logs know, with the
// message's place.
Expected<ChatStreamRequestBody::MessageContent> decodeContent(const Json& value, const std::string& path)
{
    if (value.is_string())
        return ChatStreamRequestBody::MessageContent { value.get<std::string>() };
    // A null content ends here too, because required lets null through. An empty array passes;
    // unanswerableConversation refuses it only in a last message without attachments.
    if (!value.is_array())
        return malformedContent(path);
    std::vector<WireContentBlock> blocks;
    blocks.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        auto block = decodeBlock(value[index], fmt::format("{}.content[{}]", path, index));
        if (!block)
            return malformedContent(path);
        blocks.push_back(std::move(*block));
    }
    return ChatStreamRequestBody::MessageContent { std::move(blocks) };
}

Expected<ChatStreamRequestBody::Attachment> decodeAttachment(const Json& value, std::string path)
{
    auto reader = KIV_TRY(ObjectReader::open(value, std::move(path)));
    ChatStreamRequestBody::Attachment attachment;
    attachment.id = KIV_TRY(reader.optionalString("id"));
    attachment.filename = KIV_TRY(reader.requiredString("filename"));
    attachment.kind = KIV_TRY(reader.requiredString("kind"));
    attachment.mimeType = KIV_TRY(reader.requiredString("mimeType"));
    attachment.dataBase64 = KIV_TRY(reader.optionalString("dataBase64"));
    attachment.referenceURL = KIV_TRY(reader.optionalString("referenceURL"));
    attachment.originalSize = KIV_TRY(reader.optionalInteger("originalSize"));
    attachment.wasShrunk = KIV_TRY(reader.optionalBool("wasShrunk"));
    return attachment;
}

Expected<ChatStreamRequestBody::Message> decodeMessage(const Json& value, std::string path)
{
    auto reader = KIV_TRY(ObjectReader::open(value, std::move(path)));
    ChatStreamRequestBody::Message message;
    message.role = KIV_TRY(reader.requiredString("role"));
    auto content = KIV_TRY(reader.required("content"));
    message.content = KIV_TRY(decodeContent(*content, reader.path()));
    // Only an assistant message sent as plain text is cut to the length saidPart reports; block
    // lists and other roles stay whole. The later size and emptiness checks therefore see the
    // shortened text.
    if (auto* text = std::get_if<std::string>(&message.content.value); text && message.role == "assistant") {
        text->resize(conversation::saidPart(*text).size());
    }
    message.attachments = KIV_TRY(reader.optionalArray("attachments", decodeAttachment));
    message.id = KIV_TRY(reader.optionalString("id"));
    return message;
}

Expected<WireClientTool> decodeClientTool(const Json& value, std::string path)
{
    auto reader = KIV_TRY(ObjectReader::open(value, std::move(path)));
    WireClientTool tool;
    tool.name = KIV_TRY(reader.requiredString("name"));
    tool.description = KIV_TRY(reader.requiredString("description"));
    tool.inputSchema = *KIV_TRY(reader.required("input_schema"));
    return tool;
}

// A tool call needs some input text, so an absent input, a bare value such as 5 and a failed
// serialization all become "{}".
std::string compactInput(const std::optional<Json>& input)
{
    constexpr std::string_view emptyObject = "{}";
    // The writer takes only an object or an array at the top.
    if (!input || !(input->is_object() || input->is_array()))
        return std::string(emptyObject);
    auto text = jsonSerialize(*input);
    return text ? std::move(*text) : std::string(emptyObject);
}

bool isImage(const ChatStreamRequestBody::Attachment& attachment)
{
    return attachment.kind == "image";
}

} // namespace

// A tool block with an absent id or name yields nothing, but empty ones pass. Other gaps get
// defaults: a text block without text becomes an empty one, and a tool result without "is_error"
// counts as no error.
std::optional<AnthropicContentBlock> WireContentBlock::toAnthropicBlock() const
{
    if (type == "text")
        return AnthropicContentBlock { AnthropicContentBlock::Text { text.value_or("") } };
    if (type == "tool_use") {
        if (!id || !name)
            return std::nullopt;
        return AnthropicContentBlock { AnthropicContentBlock::ToolUse { *id, *name, compactInput(input) } };
    }
    if (type == "tool_result") {
        if (!toolUseId)
            return std::nullopt;
        return AnthropicContentBlock { AnthropicContentBlock::ToolResult { *toolUseId, content.value_or(""), isError.value_or(false) } };
    }
    return std::nullopt;
}

std::string ChatStreamRequestBody::MessageContent::flattenedText() const
{
    if (auto text = std::get_if<std::string>(&value))
        return *text;
    std::string joined;
    bool first = true;
    for (const auto& block : std::get<std::vector<WireContentBlock>>(value)) {
        if (!block.text)
            continue;
        // The flag, rather than a test for an empty result, keeps the separator after a first
        // block whose text is empty: "" and "a" join to a line feed followed by "a".
        if (!first)
            joined += '\n';
        joined += *block.text;
        first = false;
    }
    return joined;
}

std::optional<std::string> oversizedBody(std::string_view body)
{
    if (body.size() > maxChatBodyBytes)
        return text::overLimitMessage("body", maxChatBodyBytes, body.size());
    return std::nullopt;
}

// Sizes are bytes, not characters. A block list is measured as joined, line feeds included, so two
// texts of 10 bytes count as 21. The system text is tested before the messages, and only the first
// text over the cap is reported.
std::optional<std::string> oversizedMessage(const ChatStreamRequestBody& request)
{
    if (request.systemBytes > text::maxChatMessageBytes)
        return text::overLimitMessage("system", text::maxChatMessageBytes, request.systemBytes);
    for (std::size_t index = 0; index < request.messages.size(); ++index) {
        const auto size = request.messages[index].content.flattenedText().size();
        if (size > text::maxChatMessageBytes)
            return text::overLimitMessage(fmt::format("messages[{}].content", index), text::maxChatMessageBytes, size);
    }
    return std::nullopt;
}

namespace {

bool isConversationRole(std::string_view role)
{
    return role == "user" || role == "assistant" || role == "system";
}

// One attachment is enough to make a message count as filled, whatever its text. Plain text of
// white space alone is empty, while a block list is empty only with no blocks at all: a single
// text block holding a blank still counts as content.
bool isEmptyMessage(const ChatStreamRequestBody::Message& message)
{
    if (message.attachments && !message.attachments->empty())
        return false;
    if (const auto* text = std::get_if<std::string>(&message.content.value))
        return text::trimmedWhitespace(*text).empty();
    return std::get<std::vector<WireContentBlock>>(message.content.value).empty();
}

} // namespace

std::optional<std::string> unanswerableConversation(const ChatStreamRequestBody& request)
{
    if (request.messages.empty())
        return "messages is empty: send at least one message, for example " + std::string(BrainLog::exampleChatMessage);
    // Roles are checked in every message but emptiness only in the last, so an earlier blank
    // message passes.
    for (std::size_t index = 0; index < request.messages.size(); ++index) {
        const std::string& role = request.messages[index].role;
        if (!isConversationRole(role))
            return fmt::format(R"(messages[{}].role must be "user", "assistant" or "system", not "{}")", index, role);
    }
    // Relies on the empty list having returned above; with zero messages the subtraction would
    // wrap to the largest size.
    const std::size_t last = request.messages.size() - 1;
    if (isEmptyMessage(request.messages[last]))
        return fmt::format("messages[{}].content is empty: the last message needs text (or an attachment) to answer", last);
    return std::nullopt;
}

Expected<ChatStreamRequestBody> decodeChatStreamRequestBody(std::string_view body)
{
    auto parsed = kiv::json::parse(body);
    if (!parsed)
        return fail("request body is not valid JSON: " + parsed.error().message);
    // Held in a named local for the whole decoding, because the reader keeps a reference to it and
    // the decoders follow pointers into it.
    const Json json = std::move(*parsed);
    auto reader = KIV_TRY(ObjectReader::open(json, "body"));
    ChatStreamRequestBody request;
    request.agentId = KIV_TRY(reader.optionalString("agentId"));
    request.model = normalizedModelName(KIV_TRY(reader.optionalString("model")));
    request.messages = KIV_TRY(reader.requiredArray("messages", decodeMessage));
    request.client = KIV_TRY(reader.optionalString("client"));
    request.conversationId = KIV_TRY(reader.optionalString("conversationId"));
    if (request.conversationId && request.conversationId->empty())
        request.conversationId.reset();
    request.toolMode = KIV_TRY(reader.optionalString("tool_mode"));
    request.clientTools = KIV_TRY(reader.optionalArray("client_tools", decodeClientTool));
    // Looked up without the reader, so that a "system" of another type, such as a block list, is
    // ignored and leaves the size at 0 instead of failing the body. Only the length is kept, for
    // oversizedMessage to test.
    if (const auto system = json.find("system"); system != json.end() && system->is_string())
        request.systemBytes = system->get_ref<const std::string&>().size();
    return request;
}

// The pointer reaches into the caller's vector and holds only until that vector is changed or
// destroyed; the same goes for the pointers from userMessages.
const ChatStreamRequestBody::Message* lastUserMessage(const std::vector<ChatStreamRequestBody::Message>& messages)
{
    auto found = std::find_if(messages.rbegin(), messages.rend(), [](const auto& message) { return message.role == "user"; });
    return found == messages.rend() ? nullptr : &*found;
}

std::vector<const ChatStreamRequestBody::Message*> userMessages(const std::vector<ChatStreamRequestBody::Message>& messages)
{
    std::vector<const ChatStreamRequestBody::Message*> users;
    for (const auto& message : messages) {
        if (message.role == "user")
            users.push_back(&message);
    }
    return users;
}

bool attachmentsAllImages(const std::vector<ChatStreamRequestBody::Attachment>& attachments)
{
    return std::all_of(attachments.begin(), attachments.end(), isImage);
}

bool hasImageAttachment(const std::vector<ChatStreamRequestBody::Attachment>& attachments)
{
    return std::any_of(attachments.begin(), attachments.end(), isImage);
}

// Takes a key or a finished tag, so running a result through again gives the same tag. " IOS " is
// trimmed and lowered to "ios" and gives "chat-ios"; a missing or blank client counts as the
// desktop. A client word not listed here ends as unknown, which isOutsideSenderSource treats as an
// outside sender.
std::string clientSourceTag(const std::optional<std::string>& client)
{
    auto tag = text::lowercased(text::trimmedWhitespace(client.value_or("")));
    if (tag == clientKeyIOS || tag == clientSourceIOS)
        return std::string(clientSourceIOS);
    if (tag == clientKeyWeb || tag == clientSourceWeb)
        return std::string(clientSourceWeb);
    if (tag == clientKeyDesktop || tag == clientSourceDesktop || tag.empty())
        return std::string(clientSourceDesktop);
    if (tag == clientKeyMessages || tag == clientSourceMessages)
        return std::string(clientSourceMessages);
    return std::string(clientSourceUnknown);
}

std::string remoteAddress(const std::optional<PeerEndpoint>& endpoint)
{
    if (!endpoint || endpoint->address.empty())
        return "unknown";
    return endpoint->address + ":" + std::to_string(endpoint->port);
}

std::optional<std::string> redactedBodyPreview(std::string_view body, std::size_t characters)
{
    // The whole body is checked, not just the part shown: one bad byte far beyond the cut still
    // means no preview.
    if (!text::isValidUtf8(body))
        return std::nullopt;
    // Only what is shown is scrubbed; the redactions also catch a prompt
    // whose closing quote the cut removed.
    return BrainLog::redact(text::characterPrefix(body, characters));
}

std::string decodeFailureReason(std::string_view body, const Error& error)
{
    // The two tests replace the decoder's message with fixed words, so the parser's own text stays
    // out of the log line. UTF-8 comes first so that a body failing both is told as not UTF-8. A
    // body that parses but has the wrong shape keeps the error's message.
    std::string reason = error.message;
    if (!text::isValidUtf8(body))
        reason = "body not UTF-8";
    else if (!kiv::json::parse(body))
        reason = "body is not JSON";
    return fmt::format("the body does not decode: {} ({} bytes)", reason, body.size());
}

std::string decodeFailureEventPreview(std::string_view body)
{
    if (auto preview = redactedBodyPreview(body, decodeFailureEventPreviewCharacters))
        return std::move(*preview);
    return fmt::format("<{} bytes non-utf8>", body.size());
}

} // namespace kiv::brain::chat
