/*
 * Runs a whole brain against a fake ComfyUI and a fake hosted picture service, and follows a
 * picture from the request to each place it must turn up. `MediaBrain` owns both servers and the
 * brain, and points the brain at them before it starts. The first tests call the generators and
 * the engine directly; later ones go through a chat turn, where the engine's picture is stored in
 * the library, shown on the canvas and put in the creations list. Failures are brought about by
 * changing what a fake server answers, by local-only mode, or by spoiling the library's file
 * before the start.
 */
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivFlux/SAM2Extractor.h"
#include "KivCanvas/CanvasStore.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageGen/ImageGenStore.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivBrain/Assembly/StoreCatalogue.h"
#include "KivConfig/AppConfig.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {

namespace {

// Carries the one token that `MediaBrain`'s verifier accepts. It is a complete header line, so it
// needs its closing CRLF. The creations requests send it; the tools and health requests go
// without.
constexpr std::string_view phoneHeader = "Authorization: Bearer phone-token\r\n";

// The options lambda captures `this` and reads the servers' addresses while `running` is being
// built, so the object has to stay where it was constructed.
struct MediaBrain {
    // `localModels`: what the local model server lists; none, it is down.
    // `script` writes into the data folder what the brain finds there at its start.
    explicit MediaBrain(std::vector<std::string> localModels = {}, std::function<void(RunningBrain&)> script = {})
        : running(RunningBrain::Setup { .localModels = std::move(localModels), .script = std::move(script), .adjust = [this](BrainOptions& options) {
            // The address is handed over with a slash at its end, yet the sentence for a missing
            // ComfyUI is expected to show it as baseUrl() gives it, so the brain has to cope with
            // the extra slash.
            options.comfyUIBaseURL = comfy.baseUrl() + "/";
            options.pollinationsBaseURL = hosted.baseUrl();
            options.tokenVerifier = [](const std::string& token) { return token == "phone-token"; };
        } })
    {
    }

    // The order of these members matters. Both servers are built before `running`, whose start
    // needs their addresses, and are destroyed after it, so the brain never outlives a server it
    // may still be calling.
    kiv::test::FakeComfyUI comfy;
    kiv::test::TestHttpServer hosted;
    RunningBrain running;

    MediaAssembly& media() { return *running.brain->context().media; }

    // The creations list as its main queue sees it.
    std::vector<imagegen::CreationItem> creations()
    {
        auto& list = *media().creations;
        // The lambda returns by value, so the caller gets a copy taken on the queue and not a
        // reference into a list that the queue may change later.
        return list.mainQueue()->runAndWait([&] { return list.items(); });
    }
};

// Tells only whether such an event came at all, not how often or in what order. An event without a
// `type` counts as no match.
bool streamed(const std::vector<nlohmann::json>& events, std::string_view type)
{
    return std::ranges::any_of(events, [&](const nlohmann::json& event) { return event.value("type", "") == type; });
}

} // namespace

TEST(MediaWiring, TheBrainsPictureWorkflowsRenderOnTheNamedServerAndLogTheirFailures)
{
    MediaBrain brain;
    // The size is unlike any size asked for below, so a result of 320 by 200 can only have come
    // from the server's picture.
    brain.comfy.setPicture(kiv::test::testPNG(320, 200));

    ASSERT_TRUE(brain.media().flux->checkComfyUI());
    auto picture = brain.media().flux->generate("a lighthouse on a cliff at dusk", 512, 512, 4);
    ASSERT_TRUE(picture);
    // The picture's bytes are passed on unchanged, although 512 by 512 was asked for and the
    // server sent another size.
    EXPECT_EQ(picture->data, brain.comfy.picture());
    EXPECT_EQ(brain.comfy.count("POST", "/prompt"), 1u);

    ASSERT_TRUE(brain.media().kontext->checkAvailable());
    auto edited = brain.media().kontext->generate("paint the lighthouse red", kiv::test::testPNG(64, 64), 20, 2.5);
    ASSERT_TRUE(edited);
    // The size is that of the returned picture: 320 by 200, not the 64 by 64 of the picture sent
    // in for editing.
    EXPECT_EQ(edited->width, 320);
    EXPECT_EQ(edited->height, 200);

    auto extractor = brain.media().makeSAM2Extractor();
    ASSERT_TRUE(extractor->checkAvailable());
    // Nothing is rendered here. The workflow is only built, to see which device the brain's
    // extractor writes into it.
    EXPECT_EQ(extractor->buildExtractionWorkflow("t.png", 96, 32)["2"]["inputs"]["device"], "cpu");

    // From here on the server refuses every prompt, so both generators must come back empty. The
    // reason is then looked for in the log: Flux's line is checked up to the status, Kontext's
    // also for the server's own text.
    brain.comfy.answerPrompt({ 500, {}, "out of memory" });
    EXPECT_FALSE(brain.media().flux->generate("a second lighthouse", 512, 512, 4));
    EXPECT_FALSE(brain.media().kontext->generate("paint it blue", kiv::test::testPNG(64, 64), 20, 2.5));
    EXPECT_TRUE(brain.running.waitForLog("ComfyUI /prompt failed: HTTP 500"));
    EXPECT_TRUE(brain.running.waitForLog("Kontext /prompt failed: HTTP 500 \u2014 out of memory"));
}

TEST(MediaWiring, APictureTheEngineMakesIsKeptAndServedToTheCreationsSync)
{
    MediaBrain brain;
    brain.comfy.setPicture(kiv::test::testPNG(1024, 512));
    std::vector<std::string> announced;
    brain.media().creationAnnouncer.set([&](const imagegen::ImageCreation& item) { announced.push_back(item.title); });

    auto engine = brain.media().images->engine();
    // Asking again gives the same engine, not a new one for each caller.
    EXPECT_EQ(engine, brain.media().images->engine());
    // The prompt has a line break in it; the title announced below has a single space in its
    // place.
    auto made = engine->generate({ .prompt = "a lighthouse on a cliff\nat dusk", .width = 1024, .height = 512 });
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->savedRecord);
    // The same uuid names the stored file, finds the thumbnail and identifies the entry in the
    // creations sync. It is a reference into `made`, so it is good only as long as `made` is.
    const auto& uuid = made->savedRecord->uuid;
    EXPECT_EQ(made->savedRecord->filePath, brain.running.data.path() + "/Kiv/ImageLibrary/images/" + uuid + ".png");
    EXPECT_EQ(announced, std::vector<std::string> { "a lighthouse on a cliff at dusk" });
    auto thumbnail = brain.media().images->currentLibrary()->thumbnailData(uuid);
    ASSERT_TRUE(thumbnail);
    // The thumbnail keeps the picture's shape: 1024 by 512 is halved to 512 by 256.
    EXPECT_EQ(kiv::flux::KontextGenerator::parsePNGDimensions(*thumbnail), (std::pair<std::int64_t, std::int64_t> { 512, 256 }));

    auto manifest = brain.running.request("GET", "/v1/creations/manifest", {}, phoneHeader);
    ASSERT_EQ(manifest.status, 200) << manifest.body;
    // The whole list is compared, so the picture appears once and nothing else is listed beside
    // it.
    EXPECT_EQ(nlohmann::json::parse(manifest.body)["entries"], nlohmann::json::parse(R"([{"kind":"image","uuid":")" + uuid + R"("}])"));
    auto item = brain.running.request("GET", "/v1/creations/item?kind=image&uuid=" + uuid, {}, phoneHeader);
    ASSERT_EQ(item.status, 200) << item.body;
    auto body = nlohmann::json::parse(item.body);
    EXPECT_EQ(body["imageRecord"]["uuid"], uuid);
    EXPECT_EQ(body["imageRecord"]["backend"], "flux");
    EXPECT_EQ(body["files"].size(), 2u);
}

TEST(MediaWiring, WithoutComfyUITheEngineFallsBackToTheHostedServiceUnlessTheUserKeepsToLocalModels)
{
    MediaBrain brain;
    // ComfyUI still accepts connections, but a 503 to its status request is enough for the engine
    // to count it as unavailable.
    brain.comfy.answerSystemStats({ 503, {}, "" });
    brain.hosted.reply("GET", "/prompt/*", { 200, { { "Content-Type", "image/png" } }, kiv::test::testPNG(64, 64) });
    auto engine = brain.media().images->engine();
    auto made = engine->generate({ .prompt = "a lighthouse", .width = 64, .height = 64 });
    ASSERT_TRUE(made);
    EXPECT_EQ(made->backend, imagegen::ImageGenBackend::pollinations);
    // One picture cost one request to the hosted service; this count is the base for the check
    // after local-only mode is turned on.
    EXPECT_EQ(brain.hosted.requests().size(), 1u);

    // The engine was fetched before this setting changed and is used again below, so it has to
    // look at the mode for each picture and not only when it is made.
    ASSERT_TRUE(brain.running.brain->context().shared->appConfig->setLocalOnlyMode(true));
    auto kept = engine->generate({ .prompt = "another lighthouse", .width = 64, .height = 64 });
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), "no ComfyUI server answers on this computer; the hosted Pollinations is not asked while kiv.localOnlyMode is on");
    // Still 1: the refusal came before anything was sent to the hosted service.
    EXPECT_EQ(brain.hosted.requests().size(), 1u);
}

// A desktop chat turn asking for a picture is offered exactly the two picture tools
// beside the memory's, and the model's call puts the kept picture on the
// canvas and at the head of the creations list.
TEST(MediaWiring, AChatTurnAskingForAPictureMakesItKeepsItListsItAndShowsItOnTheCanvas)
{
    MediaBrain brain({ std::string(chatModel) });
    brain.comfy.setPicture(kiv::test::testPNG(64, 48));
    auto tools = brain.running.request("GET", "/v1/tools");
    ASSERT_EQ(tools.status, 200) << tools.body;
    EXPECT_NE(tools.body.find("\"generate_image\""), std::string::npos);
    EXPECT_NE(tools.body.find("\"generate_image_b64\""), std::string::npos);

    // Typed in the desktop's chat: the model is offered the picture tools.
    auto turn = turnCalling(brain.running, "make me a picture of a red fox", "generate_image", { { "prompt", "a red fox" } });
    // A copy, because the next line removes the memory tools from it and `turn` should keep what
    // was really offered.
    auto offered = turn.offered;
    std::erase_if(offered, [](const std::string& name) { return name.starts_with("zuz_") || name.starts_with("memory_"); });
    EXPECT_EQ(offered, (std::vector<std::string> { "generate_image", "generate_image_b64" }));
    EXPECT_TRUE(streamed(turn.events, "tool_start"));
    EXPECT_TRUE(streamed(turn.events, "tool_finish"));
    ASSERT_EQ(turn.toolResults.size(), 1u);
    auto answer = nlohmann::json::parse(turn.toolResults[0], nullptr, false);
    ASSERT_TRUE(answer.is_object()) << turn.toolResults[0];
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["backend"], "flux");
    // The call gave no size and the fake server sent a picture 64 wide, so the 1024 reported here
    // is not measured from the picture.
    EXPECT_EQ(answer["width"], 1024);
    const auto uuid = answer.value("uuid", "");
    auto library = brain.media().images->currentLibrary();
    // One call leaves exactly one picture in the library, under the uuid the model was told.
    EXPECT_EQ(library->allUUIDs(), std::vector<std::string> { uuid });
    auto record = library->get(uuid);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->prompt, std::optional<std::string>("a red fox"));
    EXPECT_EQ(answer["file_path"], record->filePath);

    auto& canvas = *brain.running.brain->context().canvas->store;
    EXPECT_NE(canvas.content.get().find("Generated with <span class=\"engine\">FLUX.1 Schnell (local)</span>"), std::string::npos);
    EXPECT_EQ(canvas.mediaType.get(), std::optional<std::string>("image/png"));
    // The canvas points at the library's own file, the same path the tool's answer gave.
    EXPECT_EQ(canvas.attachmentPath.get(), std::optional<std::string>(record->filePath));

    auto listed = brain.creations();
    ASSERT_FALSE(listed.empty());
    // The new picture has to be first in the list, with the library's uuid as its id.
    EXPECT_EQ(listed.front().id, uuid);
    EXPECT_EQ(listed.front().backend, "flux");
    EXPECT_EQ(listed.front().title, "a red fox");
}

// A picture library whose file is a directory: the picture tool of a chat
// turn answers its file, cause and fix, no picture server is asked for a
// picture that could not be kept, and health names the file.
TEST(MediaWiring, APictureLibraryFileThatIsADirectoryIsThePictureToolsAnswerAndNoPictureIsMade)
{
    // This runs before the brain starts, so the brain finds a directory where its database file
    // should be. create_directories makes the missing parent folders too.
    MediaBrain brain({ std::string(chatModel) }, [](RunningBrain& running) {
        std::filesystem::create_directories(imageLibraryDirectory(base::DataLayout::resolve({ .dataDirectory = running.data.path() })) + "/library.db");
    });
    brain.comfy.setPicture(kiv::test::testPNG(64, 48));
    // The brain may already have contacted ComfyUI while starting, so the count is taken here and
    // compared after the turn.
    const auto asked = brain.comfy.requests().size();
    auto turn = turnCalling(brain.running, "make me a picture of a red fox", "generate_image", { { "prompt", "a red fox" } });
    ASSERT_EQ(turn.toolResults.size(), 1u);
    auto answer = nlohmann::json::parse(turn.toolResults[0], nullptr, false);
    // The default is true, so an answer without an `ok` member fails this check instead of passing
    // as a refusal.
    EXPECT_EQ(answer.value("ok", true), false) << answer;
    EXPECT_EQ(answer.value("file", ""), "library.db") << answer;
    EXPECT_EQ(answer.value("cause", ""), "it is a directory, not a database file") << answer;
    EXPECT_NE(answer.value("fix", "").find("move the directory"), std::string::npos) << answer;
    // No request of any kind was added, so the library is looked at before ComfyUI is even asked
    // whether it is there.
    EXPECT_EQ(brain.comfy.requests().size(), asked) << "a picture was asked for that the library could not keep";
    EXPECT_TRUE(brain.hosted.requests().empty());
    auto health = nlohmann::json::parse(brain.running.request("GET", "/v1/health").body, nullptr, false);
    ASSERT_TRUE(health.contains("stores")) << health;
    EXPECT_TRUE(std::ranges::any_of(health["stores"], [](const nlohmann::json& store) { return store.value("file", "") == "library.db"; })) << health;
}

// With ComfyUI down and local-only mode on, nothing here can make a
// picture: the turn says what to start, offers no app and asks no model.
TEST(MediaWiring, WithNoPictureEngineADesktopTurnAskingForAPictureSaysToStartComfyUI)
{
    MediaBrain brain({ std::string(chatModel) });
    brain.comfy.answerSystemStats({ 503, {}, "" });
    ASSERT_TRUE(brain.running.brain->context().shared->appConfig->setLocalOnlyMode(true));
    // Marks where this turn's requests to the model server begin; those made earlier are skipped
    // in the loop at the end.
    const auto before = brain.running.ollama.requests().size();
    // This uses chat() and not turnCalling, since no tool call is expected: the answer must come
    // without the model.
    auto events = brain.running.chat({ { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "make me a picture of a red fox" } } }) } });
    // The answer may arrive in several token events, so the pieces are joined before the whole
    // sentence is compared.
    std::string text;
    for (const auto& event : events)
        if (event.value("type", "") == "token")
            text += event.value("text", "");
    EXPECT_EQ(text, "I can't make pictures right now: ComfyUI isn't answering at " + brain.comfy.baseUrl()
            + ", and local-only mode keeps the hosted image service off. Start ComfyUI at " + brain.comfy.baseUrl() + " and ask again.\n");
    EXPECT_FALSE(streamed(events, "install_offer"));
    EXPECT_TRUE(streamed(events, "done"));
    // The search covers the dump of all events, so a name in any field of any event would be
    // found, not just one in the text.
    for (auto name : { "DiffusionBee", "Draw Things", "Pinokio", ".dmg", "App Store" })
        EXPECT_EQ(nlohmann::json(events).dump().find(name), std::string::npos) << name;
    // The list is copied once, so begin and end in the loop belong to the same list even if more
    // requests arrive meanwhile.
    const auto requests = brain.running.ollama.requests();
    // The brain's own background calls may reach the model server meanwhile;
    // the turn's sentence never does.
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request)
        EXPECT_FALSE(request->target == "/api/chat" && request->body.find("red fox") != std::string::npos) << request->body;
}

// A song's player page on the canvas is listed by the canvas's creations hook.
TEST(MediaWiring, ASongShownOnTheCanvasIsListedAmongTheCreations)
{
    MediaBrain brain;
    auto& canvas = *brain.running.brain->context().canvas;
    // The write is done on the canvas's main queue, and runAndWait returns only when it is
    // finished, so the list is not read before the page exists.
    canvas.mainQueue->runAndWait([&] {
        canvas.store->write("Night drive", "<audio controls></audio><p>Made with Suno</p>", canvas::WriteMode::replace, "/music/night.mp3", "audio/mpeg");
    });
    auto listed = brain.creations();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().title, "Night drive");
    // Nothing but the page's text, "Made with Suno", names the maker in the write above, so the
    // backend has to be read out of the page.
    EXPECT_EQ(listed.front().backend, "Suno");
    EXPECT_EQ(listed.front().filePath, "/music/night.mp3");
    EXPECT_EQ(listed.front().mediaType, "audio/mpeg");
    // A song has no picture size, so both sides are listed as 0.
    EXPECT_EQ(listed.front().width, 0);
    EXPECT_EQ(listed.front().height, 0);
}

} // namespace kiv::brain::test
