/*
 * Checks the on-device chat backend and the image artifact sniffer without a real model or image
 * tool. A scripted model hands whole-text snapshots to the backend, and drainPieces collects what
 * the backend streams on, so a test can compare the two. The model also records its arguments,
 * which shows how the backend turns instructions, messages and token limit into a call, and a
 * scripted failure is followed into the activity feed. The sniffer is tested with a plain table of
 * tool results and expected events.
 */
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/FoundationModelBackend.h"
#include "KivBrain/Models/ImageArtifactSniffer.h"

#include "CapturedBrainLog.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace kiv::brain;

namespace {

// An on-device model that replays scripted snapshots, as the platform's
// framework delivers them, and may then fail.
class ScriptedOnDeviceModel final : public OnDeviceLanguageModel {
public:
    ScriptedOnDeviceModel(std::vector<std::string> snapshots, std::optional<std::string> failure)
        : m_snapshots(std::move(snapshots))
        , m_failure(std::move(failure))
    {
    }
    bool isAvailable() const override { return true; }
    kiv::Expected<void> streamResponse(const std::optional<std::string>& instructions, const std::string& prompt,
        std::optional<std::int64_t> maxTokens, const SnapshotHandler& onSnapshot) override
    {
        // Overwritten on each call, so a test must read these fields before it starts another
        // stream.
        seenInstructions = instructions;
        seenPrompt = prompt;
        seenMaxTokens = maxTokens;
        for (const auto& snapshot : m_snapshots) {
            // A handler that returns false ends the replay as a success; the scripted failure is
            // reported only once every snapshot has been taken.
            if (!onSnapshot(snapshot))
                return {};
        }
        if (m_failure)
            return kiv::fail(*m_failure);
        return {};
    }

    std::optional<std::string> seenInstructions;
    std::string seenPrompt;
    std::optional<std::int64_t> seenMaxTokens;

private:
    std::vector<std::string> m_snapshots;
    std::optional<std::string> m_failure;
};

std::vector<std::string> drainPieces(AsyncStream<std::string> stream)
{
    std::vector<std::string> pieces;
    // An empty optional marks the end of the stream. An empty string would still count as a piece
    // and so show up in the comparisons.
    while (auto piece = stream.next().value())
        pieces.push_back(*piece);
    return pieces;
}

} // namespace

TEST(FoundationModelBackend, ThisPlatformHasNoOnDeviceModel)
{
    kiv::brain::test::CapturedBrainLog log;
    const FoundationModelBackend backend(log.log());
    EXPECT_FALSE(backend.isAvailable());
    EXPECT_TRUE(backend.availableModelsPayload().empty());
    EXPECT_TRUE(drainPieces(backend.streamChat({ { { "role", "user" }, { "content", "hi" } } }, std::nullopt, std::nullopt)).empty());
}

TEST(FoundationModelBackend, RecognisesItsModelId)
{
    // Letter case and surrounding spaces and tabs are ignored, but a trailing line feed is not
    // trimmed and a longer name is no match.
    EXPECT_TRUE(FoundationModelBackend::isAppleFoundationModel(" \tAPPLE-FOUNDATION-MODEL "));
    EXPECT_FALSE(FoundationModelBackend::isAppleFoundationModel("apple-foundation-model2"));
    EXPECT_FALSE(FoundationModelBackend::isAppleFoundationModel("apple-foundation-model\n"));
}

TEST(FoundationModelBackend, TranscriptKeepsSpeakersAndDropsSystemAndEmptyMessages)
{
    // Content that is not a string, such as the number 5, is dropped like empty content. The four
    // messages left are joined by blank lines, with none after the last.
    const std::vector<nlohmann::json> messages {
        { { "role", "system" }, { "content", "rules" } },
        { { "role", "user" }, { "content", "Hi" } },
        { { "role", "user" }, { "content", "" } },
        { { "role", "user" }, { "content", 5 } },
        { { "role", "assistant" }, { "content", "Hello" } },
        { { "role", "tool" }, { "content", "42" } },
        { { "role", "User" }, { "content", "exact roles" } },
    };
    EXPECT_EQ(FoundationModelBackend::assembleTranscript(messages), "User: Hi\n\nAssistant: Hello\n\nTool: 42\n\nUser: exact roles");
    EXPECT_EQ(FoundationModelBackend::assembleTranscript({}), "");
}

TEST(FoundationModelBackend, SnapshotsBecomePiecesAndAFailureIsLogged)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    // The stream allocates and grows the buffer itself; the pointer may be used only after a flush
    // or close, and the caller must free it.
    std::FILE* output = open_memstream(&buffer, &size);
    ActivityFeed feed;
    // Quiet verbosity must not keep a warning out of the feed, which is read at the end.
    BrainLog log(feed, output, Verbosity::quiet);
    {
        // Each snapshot holds the whole text so far, and only the new tail is streamed: "Hel" then
        // "Hello" gives "lo", the repeated "Hello" gives nothing, and "Hi", which does not extend
        // the text before it, is sent whole.
        auto model = std::make_shared<ScriptedOnDeviceModel>(
            std::vector<std::string> { "Hel", "Hello", "Hello", "Hello, wörld", "Hi" }, "context window exceeded");
        const FoundationModelBackend backend(log, model);
        ASSERT_EQ(backend.availableModelsPayload(), std::vector<nlohmann::json> { nlohmann::json::parse(R"({"id":"apple-foundation-model","name":"Apple On-Device","tier":"fast"})") });
        // Blank instructions and a limit of 0 must both reach the model as no value at all, while
        // the limit of 1 used further down is passed on as it is.
        const auto pieces = drainPieces(backend.streamChat({ { { "role", "user" }, { "content", "hi" } } }, std::string(), 0));
        EXPECT_EQ(pieces, (std::vector<std::string> { "Hel", "lo", ", wörld", "Hi" }));
        EXPECT_EQ(model->seenInstructions, std::nullopt);
        EXPECT_EQ(model->seenMaxTokens, std::nullopt);
        EXPECT_EQ(model->seenPrompt, "User: hi");
        // The script is not used up by a stream, so this one replays it and fails again. Draining
        // it to the end makes sure the model has been called before its fields are read.
        drainPieces(backend.streamChat({}, "be kind", 1));
        EXPECT_EQ(model->seenInstructions, "be kind");
        EXPECT_EQ(model->seenMaxTokens, 1);
    }
    // Stops here if nothing was logged, as front() on an empty list is undefined.
    ASSERT_FALSE(feed.snapshot().empty());
    EXPECT_EQ(feed.snapshot().front().message, "[FoundationModelBackend] stream failed: context window exceeded");
    EXPECT_EQ(feed.snapshot().front().severity, Severity::warn);
    std::fclose(output);
    std::free(buffer);
}

TEST(ImageArtifactSniffer, BuildsTheArtifactEventOnlyForASavedImage)
{
    const nlohmann::json full = nlohmann::json::parse(R"({"type":"tool_artifact","kind":"image","filePath":"/d/a.png","title":"Cat","mime":"image/png",)"
                                  R"("width":512,"height":768,"backend":"comfyui","uuid":"U-1"})");
    struct Case {
        std::string tool;
        std::string result;
        std::optional<nlohmann::json> expected;
    };
    // Only a boolean true in "ok" and a real path give an event. In the second row the width is
    // text, the height a fraction, the backend a number and the uuid null, so all four are left
    // out, the title falls back to a default, and the mime type stays image/png even for a .jpg
    // path. Tool names must match exactly, letter case included.
    const Case cases[] = {
        { "generate_image", R"({"ok":true,"file_path":"/d/a.png","title":"Cat","width":512,"height":768,"backend":"comfyui","uuid":"U-1"})", full },
        { "generate_image_b64", R"({"ok":true,"file_path":"/d/b.jpg","width":"512","height":7.5,"backend":3,"uuid":null})",
            nlohmann::json::parse(R"({"type":"tool_artifact","kind":"image","filePath":"/d/b.jpg","title":"Generated image","mime":"image/png"})") },
        { "generate_image", R"({"ok":false,"error":"busy","file_path":"/d/a.png"})", std::nullopt },
        { "generate_image", R"({"file_path":"/d/a.png"})", std::nullopt },
        { "generate_image", R"({"ok":"true","file_path":"/d/a.png"})", std::nullopt },
        { "generate_image", R"({"ok":true,"file_path":"<inline>"})", std::nullopt },
        { "generate_image", R"({"ok":true,"file_path":""})", std::nullopt },
        { "generate_image", R"({"ok":true})", std::nullopt },
        { "generate_image", "saved it!", std::nullopt },
        { "generate_image", "[]", std::nullopt },
        { "art_render", R"({"ok":true,"file_path":"/d/a.png"})", std::nullopt },
        { "Generate_Image", R"({"ok":true,"file_path":"/d/a.png"})", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageArtifactSniffer::sniff(c.tool, c.result), c.expected) << c.tool << " " << c.result;
}
