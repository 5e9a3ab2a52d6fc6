// The two chat roads of the running brain, each against a stand-in of its
// model server on a real socket: the same attachments reach the local model
// and the cloud model read the same way, and a reply asking for thousands of
// tool calls runs a handful and is refused the rest at once.

#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivBrain/Chat/Prompt/AttachmentText.h"
#include "KivBrain/Tools/ToolLoop.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/TestDocuments.h"
#include "MessagesAPIWire.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace kiv::brain::test::roadsalike {
namespace {

namespace wire = messages;
using testing::HasSubstr;

constexpr std::string_view cloudModel = "claude-sonnet-4-6";
constexpr std::string_view cloudAgent = "scout";
constexpr std::string_view utf16Text = "Sunflower ledger for March";
constexpr std::string_view unreadable = "its text could not be read";

std::string utf16WithMark(std::string_view ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

struct Attached {
    std::string name;
    std::string bytes;
};

// A zip's bytes, a file with a NUL, UTF-16 behind its mark, and Latin-1.
std::vector<Attached> fourFiles()
{
    return { { "notes.zip", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + "ledger.txt" }, { "with-nul.txt", std::string("abc\0def", 7) },
        { "utf16.txt", utf16WithMark(utf16Text) }, { "latin1.txt", "caf\xE9 cr\xE8me br\xFBl\xE9" } };
}

nlohmann::json fourFilesAndACutOne()
{
    auto attachments = nlohmann::json::array();
    for (const auto& file : fourFiles())
        attachments.push_back(
            { { "filename", file.name }, { "kind", "text" }, { "mimeType", "text/plain" }, { "dataBase64", base::base64Encode(file.bytes) } });
    // And one whose data was cut on its way: the cause is named, not a
    // text that could not be read.
    attachments.push_back({ { "filename", "cut.txt" }, { "kind", "text" }, { "mimeType", "text/plain" }, { "dataBase64", "aGVsbG8gd29ybG" } });
    return attachments;
}

// The request bodies a stand-in was sent, kept as they came.
struct Received {
    std::mutex mutex;
    std::vector<std::string> bodies;

    void keep(const kiv::test::ReceivedRequest& request)
    {
        std::lock_guard lock(mutex);
        bodies.push_back(request.body);
    }
    // The first body that holds `text`, else every body together.
    std::string holding(std::string_view text)
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& body : bodies) {
            if (body.find(text) != std::string::npos)
                return body;
            all += body;
        }
        return all;
    }
};

kiv::test::ScriptedReply ollamaAnswer(std::string_view model, nlohmann::json message)
{
    nlohmann::json last { { "model", model }, { "message", std::move(message) }, { "done", true }, { "eval_count", 2 } };
    return { 200, { { "Content-Type", "application/json" } }, last.dump() };
}

void writeCloudAgent(RunningBrain& brain)
{
    std::filesystem::create_directories(brain.data.path() + "/agents");
    nlohmann::json agent { { "id", cloudAgent }, { "displayName", "Scout" }, { "description", "" }, { "voice", "v" }, { "preferredModel", cloudModel },
        { "personaPrompt", "You help." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } };
    EXPECT_TRUE(kiv::base::writeFileAtomically(brain.data.path() + "/agents/scout.json", agent.dump()));
}

const std::string cloudAnswer = wire::messageStart(40) + wire::textBlock(0, { "Read them." }) + wire::messageEnd("end_turn");

// What each road's model was sent of the four files: the UTF-16 file's
// text, and for each of the other three the sentence that it could not be
// read, with none of their bytes.
// The brain with the local model and a cloud agent, each road's model
// server keeping what it was sent and answering "Read them.".
RunningBrain::Setup bothRoadsKeeping(std::shared_ptr<Received> ollamaSaw, std::shared_ptr<Received> cloudSaw)
{
    return { .localModels = { std::string(chatModel) }, .script = [ollamaSaw, cloudSaw](RunningBrain& brain) {
                writeCloudAgent(brain);
                brain.ollama.handle("POST", "/api/chat", [ollamaSaw](const kiv::test::ReceivedRequest& request) {
                    ollamaSaw->keep(request);
                    return ollamaAnswer(chatModel, { { "role", "assistant" }, { "content", "Read them." } });
                });
                brain.messages.handle("POST", std::string(wire::messagesPath), [cloudSaw](const kiv::test::ReceivedRequest& request) {
                    cloudSaw->keep(request);
                    return kiv::test::ScriptedReply { 200, { { "Content-Type", "text/event-stream" } }, cloudAnswer };
                });
            } };
}

// What each road's model server was sent for one user message with these
// attachments, sent once down the local road and once down the cloud road:
// the first body of each that holds `marker`.
struct SentDownBoth {
    std::string local;
    std::string cloud;
};

SentDownBoth sendDownBothRoads(std::string_view question, const nlohmann::json& attachments, std::string_view marker)
{
    auto turn = [&](std::string_view model, std::optional<std::string_view> agent) {
        nlohmann::json body { { "model", model }, { "client", "desktop" },
            { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", question }, { "attachments", attachments } } }) } };
        if (agent)
            body["agentId"] = *agent;
        return body;
    };
    kiv::test::ScopedEnv key { "ANTHROPIC_API_KEY", "sk-test-key" };
    auto ollamaSaw = std::make_shared<Received>();
    auto cloudSaw = std::make_shared<Received>();
    RunningBrain running(bothRoadsKeeping(ollamaSaw, cloudSaw));
    running.chat(turn(chatModel, std::nullopt));
    running.chat(turn(cloudModel, cloudAgent));
    return { ollamaSaw->holding(marker), cloudSaw->holding(marker) };
}

void expectTheFourFilesReadAlike(const std::string& sent, std::string_view road)
{
    SCOPED_TRACE(road);
    EXPECT_THAT(sent, HasSubstr(std::string(utf16Text)));
    for (const char* name : { "notes.zip", "with-nul.txt", "latin1.txt" })
        EXPECT_THAT(sent, HasSubstr("[Attached: " + std::string(name) + " \u2014 " + std::string(unreadable))) << name;
    EXPECT_THAT(sent, HasSubstr("[Attached: cut.txt \u2014 its data is not valid Base64: Base64 text has a length that is not a multiple of 4.]"));
    EXPECT_EQ(sent.find("\\u0000"), std::string::npos) << "a NUL reached the model";
    EXPECT_EQ(sent.find("ledger.txt"), std::string::npos) << "the zip's bytes reached the model";
}

TEST(ChatRoadsAlikeWiringTest, BothRoadsReadTheSameFourAttachmentsTheSameWay)
{
    const SentDownBoth sent = sendDownBothRoads("What do these files say?", fourFilesAndACutOne(), "utf16.txt");

    expectTheFourFilesReadAlike(sent.local, "local");
    expectTheFourFilesReadAlike(sent.cloud, "cloud");
}

// Documents whose data is not Base64, down both roads: each road's model is
// told the same named cause, and the cloud model is sent no document block.
TEST(ChatRoadsAlikeWiringTest, ADocumentWhoseDataIsNotBase64IsNamedAlikeOnBothRoads)
{
    struct Case {
        const char* filename;
        const char* mimeType;
        const char* dataBase64;
        const char* cause;
    };
    const Case cases[] = {
        { "bad-char.pdf", "application/pdf", "@@@@", "Base64 text holds an invalid character at offset 0." },
        { "line-break.pdf", "application/pdf", "JVBERi0x\n", "Base64 text has a length that is not a multiple of 4." },
        { "cut.txt", "text/plain", "aGVsbG8gd29ybG", "Base64 text has a length that is not a multiple of 4." },
    };
    auto attachments = nlohmann::json::array();
    for (const Case& c : cases)
        attachments.push_back({ { "filename", c.filename }, { "kind", "document" }, { "mimeType", c.mimeType }, { "dataBase64", c.dataBase64 } });
    const SentDownBoth sent = sendDownBothRoads("What do these say?", attachments, "bad-char.pdf");

    struct Road {
        const char* name;
        std::string sent;
    };
    const Road roads[] = { { "local", sent.local }, { "cloud", sent.cloud } };
    for (const Road& road : roads) {
        for (const Case& c : cases)
            EXPECT_THAT(road.sent, HasSubstr("[Document attached: " + std::string(c.filename) + " \u2014 its data is not valid Base64: " + c.cause + "]"))
                << road.name << ": " << c.filename;
    }
    const nlohmann::json cloudBody = nlohmann::json::parse(roads[1].sent, nullptr, false);
    ASSERT_FALSE(cloudBody.is_discarded()) << roads[1].sent;
    for (const auto& message : cloudBody.at("messages")) {
        if (!message.at("content").is_array())
            continue;
        for (const auto& block : message.at("content"))
            EXPECT_NE(block.value("type", ""), "document") << "a document with bad data reached the API: " << block.dump();
    }
}

// Every kind of document down both roads, whatever type the caller gave
// it: a PDF reaches the cloud model as a PDF document and the local model as
// its text, text reaches both as text, and anything else reaches neither,
// both told in the same words that its text could not be read.
TEST(ChatRoadsAlikeWiringTest, ADocumentIsReadByItsBytesAlikeOnBothRoads)
{
    const std::string pdf = base::base64Encode(kiv::test::testPDF({ "Quarterly numbers" }));
    const std::string docx = base::base64Encode(std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + "word/document.xml");
    const std::string minutes = "Minutes: the roof is fixed on Friday.";
    struct Case {
        const char* filename;
        const char* mimeType;
        std::string dataBase64;
        bool isPDF;
        std::string local; // what the local model is told
        std::string cloud; // what the cloud model's text is told, for a document that is no PDF
    };
    const std::string unreadableDocx = "[Document attached: report.docx \u2014 " + std::string(chat::unreadableDocumentNote) + "]";
    const Case cases[] = {
        { "report.pdf", "application/pdf", pdf, true, "[Document attached: report.pdf \u2014 extracted text below]\nQuarterly numbers", "" },
        { "scan.txt", "text/plain", pdf, true, "[Document attached: scan.txt \u2014 extracted text below]\nQuarterly numbers", "" },
        { "report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", docx, false, unreadableDocx, unreadableDocx },
        { "minutes.txt", "text/plain", base::base64Encode(minutes), false, "[Document attached: minutes.txt]\n" + minutes,
            "[Document attached: minutes.txt]\n" + minutes },
        { "minutes.pdf", "application/pdf", base::base64Encode(minutes), false, "[Document attached: minutes.pdf]\n" + minutes,
            "[Document attached: minutes.pdf]\n" + minutes },
    };
    auto attachments = nlohmann::json::array();
    for (const Case& c : cases)
        attachments.push_back({ { "filename", c.filename }, { "kind", "document" }, { "mimeType", c.mimeType }, { "dataBase64", c.dataBase64 } });
    const SentDownBoth sent = sendDownBothRoads("What do these documents say?", attachments, "report.docx");

    const nlohmann::json local = nlohmann::json::parse(sent.local, nullptr, false);
    const nlohmann::json cloud = nlohmann::json::parse(sent.cloud, nullptr, false);
    ASSERT_TRUE(local.is_object() && local.contains("messages")) << sent.local.substr(0, 2000);
    ASSERT_TRUE(cloud.is_object() && cloud.contains("messages")) << sent.cloud.substr(0, 2000);
    const std::string localPrompt = local.at("messages").back().value("content", "");
    nlohmann::json cloudDocuments = nlohmann::json::array();
    std::string cloudText;
    for (const auto& block : cloud.at("messages").back().at("content")) {
        if (block.value("type", "") == "document")
            cloudDocuments.push_back({ { "title", block.value("title", "") }, { "media_type", block.at("source").at("media_type") } });
        if (block.value("type", "") == "text")
            cloudText += block.value("text", "");
    }
    EXPECT_EQ(cloudDocuments, nlohmann::json::parse(R"([{"title":"report.pdf","media_type":"application/pdf"},{"title":"scan.txt","media_type":"application/pdf"}])"));
    for (const Case& c : cases) {
        EXPECT_THAT(localPrompt, HasSubstr(c.local)) << "local: " << c.filename;
        if (!c.isPDF) {
            EXPECT_THAT(cloudText, HasSubstr(c.cloud)) << "cloud: " << c.filename;
        }
    }
    EXPECT_EQ(sent.cloud.find(docx), std::string::npos) << "the word processor's bytes reached the cloud model";
    EXPECT_EQ(sent.local.find(docx), std::string::npos) << "the word processor's bytes reached the local model";
}

// A cloud turn whose model writes a line without a full stop, then calls
// the memory with true for its text: the line shows before the call
// starts, and the call is refused before it runs, naming the member.
TEST(ChatRoadsAlikeWiringTest, ACloudReplyShowsItsTextBeforeItsToolCallAndAWrongTypedCallIsRefused)
{
    kiv::test::ScopedEnv key { "ANTHROPIC_API_KEY", "sk-test-key" };
    auto hops = std::make_shared<std::atomic<int>>(0);
    RunningBrain running({ .script = [hops](RunningBrain& brain) {
        writeCloudAgent(brain);
        brain.messages.handle("POST", std::string(wire::messagesPath), [hops](const kiv::test::ReceivedRequest&) {
            const std::string answer = hops->fetch_add(1) == 0
                ? wire::messageStart(40) + wire::textBlock(0, { "Let me look in the memory for ", "the canvas" })
                    + wire::toolUseBlock(1, "toolu_1", "zuz_recall", { R"({"query":true})" }) + wire::messageEnd("tool_use")
                : wire::messageStart(40) + wire::textBlock(0, { "Nothing stored." }) + wire::messageEnd("end_turn");
            return kiv::test::ScriptedReply { 200, { { "Content-Type", "text/event-stream" } }, answer };
        });
    } });
    auto events = running.chat({ { "model", cloudModel }, { "agentId", cloudAgent }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Recall what you remember about the canvas." } } }) } });

    std::optional<std::size_t> shown;
    std::optional<std::size_t> started;
    const nlohmann::json* finished = nullptr;
    for (std::size_t at = 0; at < events.size(); ++at) {
        const auto type = events[at].value("type", "");
        if (type == "token" && events[at].value("content", events[at].value("text", "")).find("canvas") != std::string::npos && !shown)
            shown = at;
        if (type == "tool_start" && !started)
            started = at;
        if (type == "tool_finish")
            finished = &events[at];
    }
    ASSERT_TRUE(started && finished) << nlohmann::json(events).dump();
    ASSERT_TRUE(shown) << nlohmann::json(events).dump();
    EXPECT_LT(*shown, *started) << nlohmann::json(events).dump();
    EXPECT_EQ(finished->value("isError", false), true) << finished->dump();
    EXPECT_THAT(finished->value("error", ""), HasSubstr("`query` must be a string, not a boolean")) << finished->dump();
}

// A cloud model that pauses mid-sentence, its stream held by the stand-in
// after "All set and the canvas is" (words one of the filter's patterns
// could still go on to match): the held words reach the client while the
// stand-in still holds the rest, once they have waited the filter's bound,
// on the plain road and on the tool road alike.
TEST(ChatRoadsAlikeWiringTest, ACloudReplyPausedMidSentenceShowsItsHeldWordsBeforeItGoesOn)
{
    kiv::test::ScopedEnv key { "ANTHROPIC_API_KEY", "sk-test-key" };
    struct Road {
        const char* name;
        const char* client;
    };
    for (const auto& road : { Road { "the tool road", "desktop" }, Road { "the plain road", "" } }) {
        SCOPED_TRACE(road.name);
        auto rest = std::make_shared<kiv::test::ChunkGate>();
        RunningBrain running({ .script = [rest](RunningBrain& brain) {
            writeCloudAgent(brain);
            brain.messages.handle("POST", std::string(wire::messagesPath), [rest](const kiv::test::ReceivedRequest&) {
                kiv::test::ScriptedReply reply { 200, { { "Content-Type", "text/event-stream" } } };
                reply.chunks.push_back({ .bytes = wire::messageStart(40) + wire::sse({ { "type", "content_block_start" }, { "index", 0 },
                                                                         { "content_block", { { "type", "text" }, { "text", "" } } } })
                        + wire::sse({ { "type", "content_block_delta" }, { "index", 0 },
                            { "delta", { { "type", "text_delta" }, { "text", "All set and the canvas is" } } } }) });
                reply.chunks.push_back({ .bytes = wire::sse({ { "type", "content_block_delta" }, { "index", 0 },
                                                      { "delta", { { "type", "text_delta" }, { "text", " ready for you" } } } })
                        + wire::sse({ { "type", "content_block_stop" }, { "index", 0 } }) + wire::messageEnd("end_turn"),
                    .gate = rest });
                return reply;
            });
        } });
        nlohmann::json body { { "model", cloudModel }, { "agentId", cloudAgent },
            { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Is the canvas ready?" } } }) } };
        if (*road.client)
            body["client"] = road.client;
        const auto text = body.dump();
        kiv::test::GatewayTestClient client(running.port);
        client.send("POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size())
            + "\r\n\r\n" + text);
        const std::string early = client.readDecodedUntil("canvas is");
        EXPECT_FALSE(rest->isOpen());
        EXPECT_THAT(early, HasSubstr("canvas is")) << "the held words waited for the model to go on: " << early;
        EXPECT_EQ(early.find("ready for you"), std::string::npos) << early;
        rest->open();
        const std::string whole = client.readDecodedUntil(R"("type":"done")");
        std::string shown;
        std::istringstream lines(whole);
        for (std::string line; std::getline(lines, line);) {
            auto event = line.starts_with("data: ") ? nlohmann::json::parse(line.substr(6), nullptr, false) : nlohmann::json();
            if (event.is_object() && event.value("type", "") == "token")
                shown += event.value("content", event.value("text", ""));
        }
        EXPECT_EQ(shown, "All set and the canvas is ready for you") << whole;
    }
}

// A 2×2 PNG and a 2×2 JPEG as ffmpeg writes them.
constexpr std::string_view squarePNG = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAACXBIWXMAAAABAAAAAQBPJcTWAAAAEElEQVR4nGP4y8AARAwQCgAfrgP19hgqWQAAAABJRU5ErkJggg==";
constexpr std::string_view squareJPEG = "/9j/4AAQSkZJRgABAgAAAQABAAD/2wBDAAg+Pkk+SVVVVVVVVWRdZGhoaGRkZGRoaGhwcHCDg4NwcHBoaHBwfHyDg4+Tj4eHg4eTk5ubm7q6srLZ2eD/////"
                                        "xABMAAEBAAAAAAAAAAAAAAAAAAAABgEBAQAAAAAAAAAAAAAAAAAABgcQAQAAAAAAAAAAAAAAAAAAAAARAQAAAAAAAAAAAAAAAAAAAAD/wAARCAACAAIDASIAAhEAAxEA/"
                                        "9oADAMBAAIRAxEAPwCLAFF/f//Z";

// Images down both roads: a picture reaches both models, the cloud one under
// the type its bytes name whatever the caller said; data that is no picture
// reaches neither, and both models are told the same named cause.
TEST(ChatRoadsAlikeWiringTest, AnImageIsSentAsThePictureItsBytesNameOrNamedAlikeOnBothRoads)
{
    const std::string shoppingList = base::base64Encode("Shopping list: eggs, tea, a new kettle\n");
    struct Case {
        const char* filename;
        const char* mimeType;
        std::string dataBase64;
        const char* mediaType; // empty when it is no picture
        std::string cause {};
    };
    const Case cases[] = {
        { "square.png", "image/png", std::string(squarePNG), "image/png" },
        { "photo.jpg", "image/png", std::string(squareJPEG), "image/jpeg" },
        { "cut.png", "image/png", std::string(squarePNG.substr(0, 30)), "", "its data is not valid Base64: Base64 text has a length that is not a multiple of 4." },
        { "list.png", "image/png", shoppingList, "", "its bytes are not a PNG, JPEG, GIF or WebP picture" },
    };
    auto attachments = nlohmann::json::array();
    for (const Case& c : cases)
        attachments.push_back({ { "filename", c.filename }, { "kind", "image" }, { "mimeType", c.mimeType }, { "dataBase64", c.dataBase64 } });
    // Images that carry no data: one names where it is, one nothing.
    attachments.push_back({ { "filename", "cat.png" }, { "kind", "image" }, { "mimeType", "image/png" }, { "referenceURL", "https://pictures.example/cat.png" } });
    attachments.push_back({ { "filename", "none.png" }, { "kind", "image" }, { "mimeType", "image/png" } });
    const std::string withoutData[] = { "[Image reference: https://pictures.example/cat.png \u2014 cat.png]",
        "[Image attached: none.png \u2014 it carries no data]" };
    const SentDownBoth sent = sendDownBothRoads("What is in these pictures?", attachments, "square.png");

    const nlohmann::json local = nlohmann::json::parse(sent.local, nullptr, false);
    const nlohmann::json cloud = nlohmann::json::parse(sent.cloud, nullptr, false);
    ASSERT_TRUE(local.is_object() && local.contains("messages")) << sent.local.substr(0, 2000);
    ASSERT_TRUE(cloud.is_object() && cloud.contains("messages")) << sent.cloud.substr(0, 2000);
    const nlohmann::json& localUser = local.at("messages").back();
    const nlohmann::json& cloudContent = cloud.at("messages").back().at("content");

    nlohmann::json expectedLocal = nlohmann::json::array();
    nlohmann::json expectedCloud = nlohmann::json::array();
    for (const Case& c : cases) {
        if (*c.mediaType == '\0')
            continue;
        expectedLocal.push_back(c.dataBase64);
        expectedCloud.push_back({ { "media_type", c.mediaType }, { "data", c.dataBase64 } });
    }
    const nlohmann::json localImages = localUser.value("images", nlohmann::json::array());
    nlohmann::json cloudImages = nlohmann::json::array();
    std::string cloudText;
    for (const auto& block : cloudContent) {
        if (block.value("type", "") == "image")
            cloudImages.push_back({ { "media_type", block.at("source").at("media_type") }, { "data", block.at("source").at("data") } });
        if (block.value("type", "") == "text")
            cloudText += block.value("text", "");
    }
    EXPECT_EQ(localImages, expectedLocal);
    EXPECT_EQ(cloudImages, expectedCloud);

    struct Road {
        const char* name;
        std::string prompt;
        std::string body;
    };
    const Road roads[] = { { "local", localUser.value("content", ""), local.dump() }, { "cloud", cloudText, cloud.dump() } };
    for (const Road& road : roads) {
        for (const Case& c : cases) {
            if (*c.mediaType != '\0')
                continue;
            EXPECT_THAT(road.prompt, HasSubstr("[Image attached: " + std::string(c.filename) + " \u2014 " + c.cause + "]")) << road.name;
        }
        for (const std::string& note : withoutData)
            EXPECT_THAT(road.prompt, HasSubstr(note)) << road.name;
        EXPECT_EQ(road.body.find(shoppingList), std::string::npos) << road.name << ": the text file reached the model";
    }
}

// What neither road sends the data of (a reference, a kind no road reads, a
// file without its bytes) is told in the same words on both.
TEST(ChatRoadsAlikeWiringTest, AnAttachmentNeitherRoadSendsIsToldInTheSameWordsOnBoth)
{
    struct Case {
        nlohmann::json attachment;
        std::string note;
    };
    const Case cases[] = {
        { { { "filename", "walk.mp4" }, { "kind", "video" }, { "mimeType", "video/mp4" }, { "referenceURL", "file:///clips/walk.mp4" } },
            "[Video reference: file:///clips/walk.mp4 \u2014 walk.mp4. Treat as a pointer; never claim to have watched it." },
        { { { "filename", "memo.m4a" }, { "kind", "audio" }, { "mimeType", "audio/mp4" } },
            "[Audio attached: memo.m4a \u2014 transcription tool required to read it]" },
        { { { "filename", "recipe" }, { "kind", "link" }, { "mimeType", "text/uri-list" }, { "referenceURL", "https://recipes.example/soup" } },
            "[Link: https://recipes.example/soup]" },
        { { { "filename", "backup.tar" }, { "kind", "archive" }, { "mimeType", "application/x-tar" } }, "[Attached file (binary): backup.tar \u2014 backup.tar]" },
        { { { "filename", "lease.pdf" }, { "kind", "document" }, { "mimeType", "application/pdf" } }, "[Document attached: lease.pdf \u2014 it carries no data]" },
        { { { "filename", "todo.txt" }, { "kind", "text" }, { "mimeType", "text/plain" }, { "referenceURL", "file:///home/todo.txt" } },
            "[Attached: todo.txt \u2014 file:///home/todo.txt]" },
    };
    auto attachments = nlohmann::json::array();
    for (const Case& c : cases)
        attachments.push_back(c.attachment);
    const SentDownBoth sent = sendDownBothRoads("What did I send you?", attachments, "walk.mp4");

    for (const auto& [road, body] : { std::pair { "local", sent.local }, std::pair { "cloud", sent.cloud } }) {
        ASSERT_FALSE(body.empty()) << road << " was sent nothing";
        for (const Case& c : cases)
            EXPECT_THAT(body, HasSubstr(c.note)) << road;
    }
}

// A reply of 3,000 calls: 1,500 of a tool that does not exist under a
// 5,000-character name, then 1,500 memory recalls.
nlohmann::json floodOfCalls()
{
    auto calls = nlohmann::json::array();
    const std::string longName(5000, 'x');
    for (int index = 0; index < 1500; ++index)
        calls.push_back({ { "function", { { "name", longName }, { "arguments", nlohmann::json::object() } } } });
    for (int index = 0; index < 1500; ++index)
        calls.push_back({ { "function", { { "name", "zuz_recall" }, { "arguments", { { "query", "tea " + std::to_string(index) } } } } } });
    return calls;
}

std::size_t count(const std::vector<nlohmann::json>& events, std::string_view type)
{
    return static_cast<std::size_t>(std::ranges::count_if(events, [type](const nlohmann::json& event) { return event.value("type", "") == type; }));
}

TEST(ChatRoadsAlikeWiringTest, AReplyOfThousandsOfToolCallsRunsSixteenAndRefusesTheRestInOneResult)
{
    auto ollamaSaw = std::make_shared<Received>();
    RunningBrain running({ .localModels = { std::string(chatModel) }, .script = [&](RunningBrain& brain) {
                              brain.ollama.handle("POST", "/api/chat", [ollamaSaw](const kiv::test::ReceivedRequest& request) {
                                  ollamaSaw->keep(request);
                                  auto body = nlohmann::json::parse(request.body, nullptr, false);
                                  bool answered = false;
                                  for (const auto& message : body.is_object() ? body.value("messages", nlohmann::json::array()) : nlohmann::json::array())
                                      answered = answered || message.value("role", "") == "tool";
                                  if (body.is_object() && body.contains("tools") && !answered)
                                      return ollamaAnswer(chatModel, { { "role", "assistant" }, { "content", "" }, { "tool_calls", floodOfCalls() } });
                                  return ollamaAnswer(chatModel, { { "role", "assistant" }, { "content", "Done." } });
                              });
                          } });
    const auto linesBefore = running.log.output().size();

    const auto events = running.chat(
        { { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "What do you remember about my tea?" } } }) } });
    ASSERT_TRUE(running.waitForLog("[ChatStream] turn ")) << running.log.output();

    EXPECT_LE(count(events, "tool_start"), toolloop::maxCallsPerReply) << nlohmann::json(events).dump().substr(0, 2000);
    EXPECT_LE(count(events, "tool_finish"), toolloop::maxCallsPerReply + 1);
    const auto refusals = std::ranges::count_if(events, [](const nlohmann::json& event) {
        return event.value("type", "") == "tool_finish" && event.dump().find(toolloop::tooManyCallsError) != std::string::npos;
    });
    EXPECT_EQ(refusals, 1);
    for (const auto& event : events)
        EXPECT_LT(event.dump().size(), 2000u) << "a model's name reached the client whole";

    // The next hop holds one result for each call that ran and one for all the rest.
    auto next = nlohmann::json::parse(ollamaSaw->holding("\"role\":\"tool\""), nullptr, false);
    ASSERT_TRUE(next.is_object());
    std::size_t results = 0;
    std::size_t refused = 0;
    for (const auto& message : next["messages"]) {
        if (message.value("role", "") != "tool")
            continue;
        ++results;
        refused += message.value("content", "").find(toolloop::tooManyCallsError) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(results, toolloop::maxCallsPerReply + 1);
    EXPECT_EQ(refused, 1u);

    // The log grows by a few lines, none of them holding the name whole.
    const auto grown = running.log.output().substr(linesBefore);
    EXPECT_LT(std::ranges::count(grown, '\n'), 120) << grown.substr(0, 4000);
    EXPECT_EQ(grown.find(std::string(200, 'x')), std::string::npos);
}

} // namespace
} // namespace kiv::brain::test::roadsalike
