/*
 * Checks how the JSON text of a chat stream request becomes typed messages, and how small helpers
 * read the decoded result. The tests hand raw JSON to the decoder and look either at the decoded
 * value or at the message of its error, since a result holds one or the other. Content blocks have
 * their own path: a block list is wrapped in a one-message body, decoded whole and copied back
 * out, so a block is tested as it arrives on the wire. The closing tests call the client tag, peer
 * address and failure preview functions directly, with no gateway running.
 */
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace kiv::brain;
using namespace kiv::brain::chat;

namespace {

// The content goes in as raw JSON and is not quoted here. A caller passes 42 for a number and must
// bring its own quotes for a string, so one wrapper builds both valid and malformed content.
std::string bodyWithContent(const std::string& content)
{
    return R"({"messages":[{"role":"user","content":)" + content + "}]}";
}

// Works on list content only: std::get throws std::bad_variant_access when the message held a
// plain string. The reference points into the message, so the decoded body has to outlive it.
const std::vector<WireContentBlock>& blocksOf(const ChatStreamRequestBody::Message& message)
{
    return std::get<std::vector<WireContentBlock>>(message.content.value);
}

// Blocks as a client writes them.
std::vector<WireContentBlock> blocksFrom(const std::string& json)
{
    // A failed decode is recorded but does not stop the test, because ASSERT macros need a
    // function that returns void. The caller gets an empty list instead, and its own size check
    // can stop it. The blocks are returned by value since the body dies here.
    auto body = decodeChatStreamRequestBody(bodyWithContent(json));
    EXPECT_TRUE(body) << json;
    return body ? blocksOf(body->messages[0]) : std::vector<WireContentBlock> {};
}

// The kind is the one field that varies, because the image checks at the end of the message list
// test are judged by it. The other fields are fixed filler.
ChatStreamRequestBody::Attachment attachmentOfKind(std::string kind)
{
    ChatStreamRequestBody::Attachment attachment;
    attachment.filename = "file";
    attachment.kind = std::move(kind);
    attachment.mimeType = "application/octet-stream";
    return attachment;
}

} // namespace

TEST(ChatStreamRequestBodyTests, EmptyMessageListDecodesWithEveryOptionAbsent)
{
    auto body = decodeChatStreamRequestBody(R"({"messages":[]})");
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_TRUE(body->messages.empty());
    // One check covers six optionals: it fails as soon as one of them holds a value.
    EXPECT_FALSE(body->agentId || body->model || body->client || body->conversationId || body->toolMode || body->clientTools);
    // An empty string is not kept as an id. It decodes to the same absent value as a missing key,
    // so later code has a single case to handle.
    auto blank = decodeChatStreamRequestBody(R"({"messages":[],"conversationId":""})");
    ASSERT_TRUE(blank) << blank.error().message;
    EXPECT_FALSE(blank->conversationId) << "an empty id names no conversation";
}

TEST(ChatStreamRequestBodyTests, ModelNameIsTrimmedAndBlankMeansNone)
{
    // The models are spliced in as raw JSON, so \n and \t are JSON escapes that turn into real
    // whitespace on decoding. Trimming happens after that: " \t " shrinks to nothing and counts as
    // no model at all.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { R"("  gemma4:26b\n")", "gemma4:26b" },
        { R"("claude-sonnet-4-6")", "claude-sonnet-4-6" },
        { R"(" \t ")", std::nullopt },
        { R"("")", std::nullopt },
    };
    for (const auto& [model, expected] : cases) {
        auto body = decodeChatStreamRequestBody(R"({"messages":[],"model":)" + model + "}");
        ASSERT_TRUE(body) << model;
        EXPECT_EQ(body->model, expected) << model;
    }
}

TEST(ChatStreamRequestBodyTests, FullBodyDecodesEveryKeyByItsWireName)
{
    // The wire mixes two naming styles: agentId and conversationId are camel case, tool_mode and
    // client_tools are snake case. The body also carries a toolMode key with another value and an
    // unknown extra key; both must be passed over without an error, which the "none" read back
    // below proves for the first.
    auto body = decodeChatStreamRequestBody(R"({
        "agentId": "vello", "model": "claude-sonnet-4-5", "client": "ios", "tool_mode": "none", "conversationId": "C0FFEE",
        "client_tools": [{"name": "photo", "description": "Takes a photo", "input_schema": {"type": "object"}}],
        "toolMode": "ignored", "extra": [1, 2],
        "messages": [
            {"role": "user", "content": "hello", "id": "6F1C", "attachments": [
                {"filename": "a.png", "kind": "image", "mimeType": "image/png", "dataBase64": "AAAA",
                 "referenceURL": "file:///a.png", "originalSize": 2048, "wasShrunk": true, "id": "att1"},
                {"filename": "b.txt", "kind": "text", "mimeType": "text/plain", "dataBase64": null}]},
            {"role": "assistant", "content": [
                {"type": "tool_use", "id": "t1", "name": "photo", "input": {"zoom": 2}},
                {"type": "tool_result", "tool_use_id": "t1", "content": "ok", "is_error": false}]}
        ]})");
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body->agentId, "vello");
    EXPECT_EQ(body->model, "claude-sonnet-4-5");
    EXPECT_EQ(body->client, "ios");
    EXPECT_EQ(body->conversationId, "C0FFEE");
    EXPECT_EQ(body->toolMode, "none");
    ASSERT_TRUE(body->clientTools);
    // Stops the test on a wrong size, because front() on an empty vector is undefined.
    ASSERT_EQ(body->clientTools->size(), 1u);
    EXPECT_EQ(body->clientTools->front().description, "Takes a photo");
    // The schema is compared as a JSON value, so key order and spacing in the text play no part.
    EXPECT_EQ(body->clientTools->front().inputSchema, nlohmann::json({ { "type", "object" } }));

    ASSERT_EQ(body->messages.size(), 2u);
    const auto& first = body->messages[0];
    EXPECT_EQ(first.id, "6F1C");
    EXPECT_EQ(first.content.flattenedText(), "hello");
    ASSERT_TRUE(first.attachments);
    ASSERT_EQ(first.attachments->size(), 2u);
    const auto& image = first.attachments->at(0);
    EXPECT_EQ(image.id, "att1");
    EXPECT_EQ(image.mimeType, "image/png");
    EXPECT_EQ(image.dataBase64, "AAAA");
    EXPECT_EQ(image.referenceURL, "file:///a.png");
    EXPECT_EQ(image.originalSize, 2048);
    // An empty optional never equals a plain value, so this also proves that the key was present.
    // The same holds for the other optionals compared with a value here.
    EXPECT_EQ(image.wasShrunk, true);
    // The second attachment sends dataBase64 as null, which must read as no data rather than as an
    // error or an empty string.
    EXPECT_FALSE(first.attachments->at(1).dataBase64);

    const auto& blocks = blocksOf(body->messages[1]);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].input, nlohmann::json({ { "zoom", 2 } }));
    EXPECT_EQ(blocks[1].toolUseId, "t1");
    // An explicit false has to survive as false. Were it dropped as a default, the optional would
    // be empty and the comparison would fail.
    EXPECT_EQ(blocks[1].isError, false);
}

TEST(ChatStreamRequestBodyTests, NullOptionalKeysCountAsAbsent)
{
    // A client may send null for a key it has no value for. That must be treated like leaving the
    // key out at each level: the body, the message and the content block.
    auto body = decodeChatStreamRequestBody(
        R"({"agentId":null,"model":null,"client":null,"conversationId":null,"tool_mode":null,"client_tools":null,
            "messages":[{"role":"user","content":[{"type":"tool_use","id":"t","name":"n","input":null}],"attachments":null,"id":null}]})");
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_FALSE(body->agentId || body->model || body->client || body->conversationId || body->toolMode || body->clientTools);
    EXPECT_FALSE(body->messages[0].attachments || body->messages[0].id);
    EXPECT_FALSE(blocksOf(body->messages[0])[0].input);
}

TEST(ChatStreamRequestBodyTests, MalformedBodiesFailAsAWhole)
{
    // The decoder gives this one text for a fault at whatever depth of the content, down to a
    // block without a type or a wrongly typed is_error. It names the message by index but not the
    // block.
    const std::string contentError = "messages[0].content must be a string or an array of content blocks";
    struct Case {
        std::string body;
        std::string error; // empty: any error
    };
    // Null stands for absence just where a key is optional: a null role is still an error. Sizes
    // must be whole, so 1.5 is refused here while 10.0 passes in the next test, and wasShrunk
    // takes no 1 for true. A single bad attachment or tool rejects the whole body; nothing is
    // decoded in part.
    const Case cases[] = {
        { "not json", "" },
        { "", "" },
        { R"([{"messages":[]}])", "" },
        { R"({"model":"m"})", R"(body: missing required key "messages")" },
        { R"({"messages":{}})", "" },
        { R"({"messages":[{"content":"hi"}]})", "" },
        { R"({"messages":[{"role":null,"content":"hi"}]})", "" },
        { R"({"messages":[{"role":"user"}]})", "" },
        { bodyWithContent("42"), contentError },
        { bodyWithContent("null"), contentError },
        { bodyWithContent(R"({"type":"text"})"), contentError },
        { bodyWithContent(R"([{"text":"no type"}])"), contentError },
        { bodyWithContent(R"([{"type":"tool_result","tool_use_id":"t","content":[{"type":"text","text":"x"}]}])"), contentError },
        { bodyWithContent(R"([{"type":"tool_result","tool_use_id":"t","is_error":"yes"}])"), contentError },
        { bodyWithContent(R"(["text"])"), contentError },
        { R"({"messages":[{"role":"user","content":"hi","attachments":[{"kind":"image","mimeType":"image/png"}]}]})", "" },
        { R"({"messages":[{"role":"user","content":"hi","attachments":[{"filename":"a","mimeType":"image/png"}]}]})", "" },
        { R"({"messages":[{"role":"user","content":"hi","attachments":[{"filename":"a","kind":"image"}]}]})", "" },
        { R"({"messages":[{"role":"user","content":"hi","attachments":[{"filename":"a","kind":"image","mimeType":"x","originalSize":1.5}]}]})", "" },
        { R"({"messages":[{"role":"user","content":"hi","attachments":[{"filename":"a","kind":"image","mimeType":"x","wasShrunk":1}]}]})", "" },
        { R"({"messages":[],"client_tools":[{"name":"a","description":"b"}]})", "" },
        { R"({"messages":[],"client_tools":[{"name":"a","input_schema":{}}]})", "" },
        { R"({"messages":[],"agentId":7})", "body.agentId: expected a string" },
        { R"({"messages":[],"conversationId":7})", "body.conversationId: expected a string" },
        { R"({"messages":[],"tool_mode":false})", "" },
    };
    for (const auto& c : cases) {
        auto body = decodeChatStreamRequestBody(c.body);
        // Stops before error() is read from a body that decoded after all.
        ASSERT_FALSE(body) << c.body;
        EXPECT_FALSE(body.error().message.empty()) << c.body;
        if (!c.error.empty()) {
            EXPECT_EQ(body.error().message, c.error) << c.body;
        }
    }
}

TEST(ChatStreamRequestBodyTests, WholeFloatSizesAndBlockTextOfEveryTypeAreKept)
{
    auto body = decodeChatStreamRequestBody(
        R"({"messages":[{"role":"user","content":[{"type":"text","text":"a"},{"type":"tool_use","id":"t","name":"n"},{"type":"text","text":"b"}],
            "attachments":[{"filename":"a","kind":"doc","mimeType":"x","originalSize":10.0}]}]})");
    ASSERT_TRUE(body) << body.error().message;
    // The tool_use block between the two texts has no text and leaves no gap: "a" and "b" are
    // joined by one newline, not two.
    EXPECT_EQ(body->messages[0].content.flattenedText(), "a\nb");
    // 10.0 is a float in the JSON text but has no fraction, so it is taken as the integer 10.
    EXPECT_EQ(body->messages[0].attachments->front().originalSize, 10);

    // Text is collected by the presence of the text field, not by the block type. The tool_result
    // has content but no text and is skipped, the image adds "caption", and the empty text still
    // counts as an entry. Joining "caption" and "" with a newline gives "caption\n".
    ChatStreamRequestBody::MessageContent mixed { blocksFrom(
        R"([{"type":"tool_result","tool_use_id":"t","content":"ignored"},{"type":"image","text":"caption"},{"type":"text","text":""}])") };
    EXPECT_EQ(mixed.flattenedText(), "caption\n");
    EXPECT_EQ((ChatStreamRequestBody::MessageContent { std::vector<WireContentBlock> {} }).flattenedText(), "");
}

TEST(ChatStreamRequestBodyTests, ToAnthropicBlockConvertsTextAndToolBlocksOnly)
{
    using Block = AnthropicContentBlock;
    struct Case {
        std::string name;
        std::string wire;
        // An empty optional means that the block has no counterpart and must convert to nothing.
        std::optional<std::variant<Block::Text, Block::ToolUse, Block::ToolResult>> expected;
    };
    // Input is passed on as JSON text. An object is written anew with sorted keys and escaped
    // slashes, so {"url":"a/b","n":1} becomes {"n":1,"url":"a\/b"}. Missing or scalar input
    // becomes {}, while an array is kept. A tool block without the id or name that it needs is
    // dropped; a text block without text becomes an empty one.
    const Case cases[] = {
        { "text without text", R"({"type":"text"})", Block::Text { "" } },
        { "text", R"({"type":"text","text":"hi"})", Block::Text { "hi" } },
        { "tool_use without input", R"({"type":"tool_use","id":"t1","name":"clock"})", Block::ToolUse { "t1", "clock", "{}" } },
        { "tool_use with object input", R"({"type":"tool_use","id":"t1","name":"web","input":{"url":"a/b","n":1}})",
            Block::ToolUse { "t1", "web", R"({"n":1,"url":"a\/b"})" } },
        { "tool_use with array input", R"({"type":"tool_use","id":"t1","name":"web","input":[1, "x"]})", Block::ToolUse { "t1", "web", R"([1,"x"])" } },
        { "tool_use with scalar input", R"({"type":"tool_use","id":"t1","name":"web","input":5})", Block::ToolUse { "t1", "web", "{}" } },
        { "tool_use without name", R"({"type":"tool_use","id":"t1"})", std::nullopt },
        { "tool_use without id", R"({"type":"tool_use","name":"clock"})", std::nullopt },
        { "tool_result bare", R"({"type":"tool_result","tool_use_id":"t1"})", Block::ToolResult { "t1", "", false } },
        { "tool_result full", R"({"type":"tool_result","tool_use_id":"t1","content":"boom","is_error":true})", Block::ToolResult { "t1", "boom", true } },
        { "tool_result without id", R"({"type":"tool_result","content":"x"})", std::nullopt },
        { "image", R"({"type":"image","text":"x"})", std::nullopt },
        { "document", R"({"type":"document"})", std::nullopt },
        { "type compared exactly", R"({"type":"Text","text":"x"})", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto wire = blocksFrom("[" + c.wire + "]");
        // Guards the index below, also when the decode failed and blocksFrom returned an empty
        // list.
        ASSERT_EQ(wire.size(), 1u);
        auto block = wire[0].toAnthropicBlock();
        ASSERT_EQ(block.has_value(), c.expected.has_value());
        // Both sides are empty here, since the line above has compared them. Going on would read
        // through an empty optional.
        if (!block)
            continue;
        // The expected value picks the branch and the converted block must then hold the same
        // kind. The last branch can use std::get on the expected value without a check, because
        // ToolResult is the one alternative left.
        if (auto text = std::get_if<Block::Text>(&*c.expected)) {
            ASSERT_TRUE(std::holds_alternative<Block::Text>(block->value));
            EXPECT_EQ(std::get<Block::Text>(block->value).text, text->text);
        } else if (auto use = std::get_if<Block::ToolUse>(&*c.expected)) {
            ASSERT_TRUE(std::holds_alternative<Block::ToolUse>(block->value));
            const auto& got = std::get<Block::ToolUse>(block->value);
            EXPECT_EQ(got.id, use->id);
            EXPECT_EQ(got.name, use->name);
            EXPECT_EQ(got.input, use->input);
        } else {
            const auto& want = std::get<Block::ToolResult>(*c.expected);
            ASSERT_TRUE(std::holds_alternative<Block::ToolResult>(block->value));
            const auto& got = std::get<Block::ToolResult>(block->value);
            EXPECT_EQ(got.toolUseID, want.toolUseID);
            EXPECT_EQ(got.content, want.content);
            EXPECT_EQ(got.isError, want.isError);
        }
    }
}

TEST(ChatStreamRequestBodyTests, MessageListTests)
{
    // The last two roles, "User" and "system", are there to be passed over. Roles are compared
    // exactly, so the last user message is "three" and not "four".
    auto body = decodeChatStreamRequestBody(R"({"messages":[
        {"role":"user","content":"one"},
        {"role":"assistant","content":"two"},
        {"role":"user","content":"three"},
        {"role":"User","content":"four"},
        {"role":"system","content":"five"}]})");
    ASSERT_TRUE(body) << body.error().message;
    auto last = lastUserMessage(body->messages);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->content.flattenedText(), "three");
    auto users = userMessages(body->messages);
    ASSERT_EQ(users.size(), 2u);
    // The lists hold pointers to messages, so body must stay alive while they are read.
    EXPECT_EQ(users[0]->content.flattenedText(), "one");
    // No user message is reported as a null pointer, which callers must check before use.
    EXPECT_EQ(lastUserMessage({}), nullptr);
    EXPECT_TRUE(userMessages({}).empty());

    using Attachment = ChatStreamRequestBody::Attachment;
    const std::vector<Attachment> none;
    const std::vector<Attachment> images { attachmentOfKind("image"), attachmentOfKind("image") };
    // "Image" with a capital is not an image kind. This list therefore counts as one image and one
    // other attachment, which is why the two checks below disagree about it.
    const std::vector<Attachment> mixed { attachmentOfKind("image"), attachmentOfKind("Image") };
    const std::vector<Attachment> documents { attachmentOfKind("document") };
    // With no attachments, "all are images" is true, as nothing contradicts it. A caller that
    // needs at least one image has to ask hasImageAttachment as well.
    EXPECT_TRUE(attachmentsAllImages(none));
    EXPECT_FALSE(hasImageAttachment(none));
    EXPECT_TRUE(attachmentsAllImages(images));
    EXPECT_TRUE(hasImageAttachment(images));
    EXPECT_FALSE(attachmentsAllImages(mixed));
    EXPECT_TRUE(hasImageAttachment(mixed));
    EXPECT_FALSE(attachmentsAllImages(documents));
    EXPECT_FALSE(hasImageAttachment(documents));
}

TEST(ChatStreamRequestBodyTests, ClientSourceTag)
{
    // The name is trimmed and lowercased, and the chat- prefix is optional: " \tiOS\n" becomes
    // "ios" and then "chat-ios". An absent or blank client counts as the desktop, but a name that
    // is not recognised becomes "unknown" and not the desktop. Blanks inside a name stay, so "ios
    // app" matches nothing.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        { " \tiOS\n", "chat-ios" },
        { "chat-ios", "chat-ios" },
        { "CHAT-WEB", "chat-web" },
        { "web", "chat-web" },
        { std::nullopt, "chat-desktop" },
        { "", "chat-desktop" },
        { "  ", "chat-desktop" },
        { "Desktop", "chat-desktop" },
        { "chat-desktop", "chat-desktop" },
        { "Messages", "chat-messages" },
        { "chat-messages", "chat-messages" },
        { "watch", "unknown" },
        { "ios app", "unknown" },
    };
    for (const auto& [client, tag] : cases)
        EXPECT_EQ(chat::clientSourceTag(client), tag) << client.value_or("(absent)");
}

TEST(ChatStreamRequestBodyTests, RemoteAddress)
{
    EXPECT_EQ(chat::remoteAddress(PeerEndpoint { "127.0.0.1", 50123 }), "127.0.0.1:50123");
    // An IPv6 host gets no brackets, so the port is whatever follows the last colon.
    EXPECT_EQ(chat::remoteAddress(PeerEndpoint { "::1", 8 }), "::1:8");
    // An empty host is treated like a missing peer, and its port is dropped with it.
    EXPECT_EQ(chat::remoteAddress(PeerEndpoint { "", 8 }), "unknown");
    EXPECT_EQ(chat::remoteAddress(std::nullopt), "unknown");
}

TEST(ChatStreamRequestBodyTests, DecodeFailurePreviewsScrubWhatTheCutKeeps)
{
    // A prompt that runs past the preview's end: its closing quote is cut
    // off, and the part that is kept is still scrubbed. Only the kept part is
    // scrubbed, so a huge body costs no more than a small one.
    const std::string prompt(500, 'p');
    const std::string body = R"({"messages":[{"role":"user","content":42}],"system":")" + prompt + R"("})";
    auto preview = chat::decodeFailureEventPreview(body);
    EXPECT_EQ(preview, R"({"messages":[<redacted>],"system":"<redacted>")");

    // Past the limits, the previews are cut at whole characters.
    const std::string longBody = "{\"note\":\"" + std::string(450, 'x') + "é\"}";
    // The opening {"note":" takes 9 characters, so the 200 that are kept are those and 191 of the
    // x's. The text under this field is not replaced, unlike the messages and the system prompt
    // above.
    EXPECT_EQ(chat::decodeFailureEventPreview(longBody), longBody.substr(0, 200));

    // This body is far below the limit, so nothing is cut. The value alone is replaced; the field
    // name and the braces around it stay as they were.
    const std::string keyed = R"({"key":"sk-)" + std::string(30, 'a') + R"("})";
    EXPECT_EQ(chat::decodeFailureEventPreview(keyed), R"({"key":"<key-redacted>"})");

    // The bytes 0xff and 0xfe never occur in UTF-8. Six bytes come before them and two after,
    // which makes the 10 that both texts report; such a body is described by its size and none of
    // it is shown.
    const std::string notUtf8 = "{\"a\":\"\xff\xfe\"}";
    EXPECT_EQ(chat::decodeFailureReason(notUtf8, kiv::Error { "x" }), "the body does not decode: body not UTF-8 (10 bytes)");
    EXPECT_EQ(chat::decodeFailureEventPreview(notUtf8), "<10 bytes non-utf8>");
}
