/*
 * Checks the pieces that carry a chat turn between the client and a model. On the way in,
 * localMessage turns a message and its attachments into the JSON for a local model, and
 * clientToolInput parses tool arguments. On the way out, the local and cloud handler sets turn
 * tool-loop callbacks into stream events, which a RecordingConnection collects so that the tests
 * can read their types, order and contents.
 */
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"

#include "ChatRoadTestSupport.h"
#include "KivBase/Base64.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"

#include <gtest/gtest.h>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::brain::test::RecordingConnection;
using Attachment = ChatStreamRequestBody::Attachment;
using Message = ChatStreamRequestBody::Message;

namespace {

Message userMessageWith(std::string text, std::vector<Attachment> attachments = {})
{
    // The text becomes the single content element even when it is empty, so the cases below can
    // cover attachments sent without words.
    return Message { .role = "user", .content = { std::move(text) }, .attachments = std::move(attachments) };
}

} // namespace

TEST(LocalMessageRendering, AttachmentsBecomeNotes)
{
    const std::string encodedText = kiv::base::base64Encode("print('hi')");
    // A note follows the text after a blank line, or stands alone when the text is empty. The
    // input %%% has three characters, so it fails on its length before its characters matter. The
    // bytes ff fe are a UTF-16 byte-order mark and decode to no text, which leaves the heading and
    // its line break. An unknown kind such as zip counts as binary, and without a reference its
    // filename is shown twice.
    struct Case {
        const char* name;
        std::string text;
        Attachment attachment;
        std::string content;
    } cases[] = {
        { "image without data", "hi", { .filename = "a.png", .kind = "image" }, "hi\n\n[Image attached: a.png — it carries no data]" },
        { "video by reference", "", { .filename = "v.mp4", .kind = "video", .referenceURL = "file:///v.mp4" }, "[Video reference: file:///v.mp4 — v.mp4. Treat as a pointer; never claim to have watched it. Use a video-analysis tool if available, "
                                                                                                  "otherwise ask the user.]" },
        { "audio by name", "", { .filename = "s.m4a", .kind = "audio" }, "[Audio attached: s.m4a — transcription tool required to read it]" },
        { "code that decodes", "see", { .filename = "x.py", .kind = "code", .dataBase64 = encodedText }, "see\n\n[Attached: x.py]\nprint('hi')" },
        { "text not Base64", "", { .filename = "t.txt", .kind = "text", .dataBase64 = "%%%" },
            "[Attached: t.txt — its data is not valid Base64: Base64 text has a length that is not a multiple of 4.]" },
        { "a byte-order mark alone", "", { .filename = "t.txt", .kind = "text", .dataBase64 = kiv::base::base64Encode("\xff\xfe") }, "[Attached: t.txt]\n" },
        { "link", "", { .filename = "page", .kind = "link", .referenceURL = "https://x.test" }, "[Link: https://x.test]" },
        { "binary without reference", "", { .filename = "b.bin", .kind = "zip" }, "[Attached file (binary): b.bin — b.bin]" },
    };
    for (const Case& c : cases) {
        nlohmann::json rendered = chat::localMessage(userMessageWith(c.text, { c.attachment }));
        EXPECT_EQ(rendered.at("role"), "user") << c.name;
        EXPECT_EQ(rendered.at("content"), c.content) << c.name;
        // The key is left out altogether when there is no image data, even for an attachment of
        // kind image.
        EXPECT_FALSE(rendered.contains("images")) << c.name;
    }
}

TEST(LocalMessageRendering, ImageDataGoesToImagesInOrder)
{
    nlohmann::json rendered = chat::localMessage(userMessageWith("look", {
                                                                          { .filename = "1.png", .kind = "image", .dataBase64 = "iVBORw0KGgo=" },
                                                                          { .filename = "2.png", .kind = "image" },
                                                                          { .filename = "3.png", .kind = "image", .dataBase64 = "/9j/" },
                                                                      }));
    EXPECT_EQ(rendered.at("content"),
        "look\n\n[Image attached: 1.png]\n\n[Image attached: 2.png — it carries no data]\n\n[Image attached: 3.png]");
    // The data is passed on still encoded. The second image has a note but no entry here, so the
    // positions in images and in the notes can differ: index 1 belongs to 3.png.
    EXPECT_EQ(rendered.at("images"), nlohmann::json::array({ "iVBORw0KGgo=", "/9j/" }));
}

TEST(ClientToolInput, OnlyObjectsAndArraysPass)
{
    // Text that fails to parse and valid JSON that is a plain number or string both become an
    // empty object, so the receiver gets a container in each case. The expected array needs
    // json::array, because nested braces can be read as an object.
    const std::pair<const char*, nlohmann::json> cases[] = {
        { R"({"path":"/tmp"})", nlohmann::json { { "path", "/tmp" } } },
        { "[1,2]", nlohmann::json::array({ 1, 2 }) },
        { "not json", nlohmann::json::object() },
        { "42", nlohmann::json::object() },
        { "\"text\"", nlohmann::json::object() },
        { "", nlohmann::json::object() },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chat::clientToolInput(text), expected) << text;
}

TEST(TurnIDText, IsCanonicalUpperCase)
{
    TurnID id {};
    // Sixteen different bytes, A0 to AF, show a swapped or skipped byte at once. They are all
    // above 7F, so a sign-extended byte would show as well.
    for (std::size_t index = 0; index < id.size(); ++index)
        id[index] = static_cast<std::uint8_t>(0xA0 + index);
    EXPECT_EQ(chat::turnIDText(id), "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
    EXPECT_EQ(chat::turnIDFromText(chat::turnIDText(id)), id);
}

TEST(LocalToolLoopHandlers, BufferKeepsWhatTheFilterHides)
{
    auto connection = std::make_shared<RecordingConnection>();
    auto buffer = std::make_shared<TextBuffer>();
    auto filter = std::make_shared<ChainOfThoughtFilter>(nullptr);
    BrainToolLoopHandlers handlers
        = chat::localToolLoopHandlers(std::make_shared<ConnectionWriter>(connection), buffer, filter);
    // Reads like a model thinking aloud, which the filter holds back from the client while the
    // buffer keeps the full text.
    const std::string leak = "Let me check what the user wants here before I answer anything at all, since the user wants a plan.";
    handlers.onText(leak);
    handlers.onToolStart("read_file");
    handlers.onToolFinish("read_file", true, "/tmp/picture.png");
    handlers.onError("model went quiet");

    EXPECT_EQ(buffer->text(), leak);
    EXPECT_TRUE(connection->tokenText().empty());
    EXPECT_EQ(connection->types(), (std::vector<std::string> { "tool_start", "tool_finish", "error" }));
    EXPECT_EQ(connection->last("tool_finish").at("isError"), true);
    // Both callbacks stay empty for a local model, so code that uses these handlers has to test
    // them before calling.
    EXPECT_FALSE(handlers.onClientToolUse);
    EXPECT_FALSE(handlers.onPriorTurnsDelta);
}

TEST(CloudToolLoopHandlers, CleanTextAndHandCallsToTheClient)
{
    auto connection = std::make_shared<RecordingConnection>();
    auto writer = std::make_shared<ConnectionWriter>(connection);
    // The cleaner turns LOUD into an empty string, and an empty piece must not produce a token
    // event. The second function holds its own shared pointer to the writer, so the writer lives
    // as long as this object.
    auto dropShouting = std::make_shared<chat::ShownReply>(
        ReplyCleaner { [](std::string_view piece) { return piece == "LOUD" ? std::string() : std::string(piece); } },
        [writer](const std::string& text) { writer->writeEvent(chatstreamevent::token(text)); });
    BrainToolLoopHandlers handlers = chat::cloudToolLoopHandlers(writer, dropShouting);
    handlers.onText("LOUD");
    handlers.onText("quiet");
    // The arguments are not valid JSON, yet the client still gets the call, with an empty object
    // as its input.
    handlers.onClientToolUse("toolu_1", "camera", "not json");
    handlers.onPriorTurnsDelta({ AnthropicBlockMessage { "assistant", { AnthropicContentBlock { AnthropicContentBlock::Text { "calling" } } } } });

    EXPECT_EQ(connection->types(), (std::vector<std::string> { "token", "tool_use", "prior_turns_delta" }));
    EXPECT_EQ(connection->tokenText(), "quiet");
    nlohmann::json toolUse = connection->last("tool_use");
    EXPECT_EQ(toolUse.at("target"), "client");
    EXPECT_EQ(toolUse.at("input"), nlohmann::json::object());
    EXPECT_TRUE(connection->last("prior_turns_delta").at("turns").is_array());
}
