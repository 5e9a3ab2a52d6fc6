// The art tools in a running brain: rendered through the port the program
// gives (here one that records each call and answers a solid picture of the
// asked size), kept in the art gallery under the data folder, shown on the
// canvas, and reached by the gateway's art routes and by a chat turn.

#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include "KivArt/ArtPages.h"
#include "KivArt/ArtRenderPort.h"
#include "KivArt/ArtStore.h"
#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivImageGen/Thumbnailer.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace kiv::brain::test {

namespace {

using nlohmann::json;

// Answers every render with a picture of the asked size and keeps the calls.
class RecordingPort final : public art::ArtRenderPort {
public:
    // One render as the port received it. The size is what the tool settled on after defaults and
    // inheritance, so tests read it to see how the arguments were understood.
    struct Call {
        std::string kind;
        std::string code;
        std::int64_t width;
        std::int64_t height;
    };

    Expected<art::PngImage> snapshotSVG(const std::string& svg, const art::SVGRenderOptions& options) override
    {
        return answer("svg", svg, options.width, options.height);
    }
    Expected<art::PngImage> snapshotP5(const std::string& sketch, const art::P5RenderOptions& options) override
    {
        return answer("p5", sketch, options.width, options.height);
    }
    Expected<art::PngImage> snapshotThree(const std::string& scene, const art::ThreeRenderOptions& options) override
    {
        return answer("three", scene, options.width, options.height);
    }
    // Hands out a copy taken under the lock, so a test can look at the list while a render on
    // another thread adds to it. Take a fresh copy after each step; an old one does not grow.
    std::vector<Call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // The shared end of the three snapshot methods: it records the call, then draws a solid PNG of
    // exactly the asked size. The bytes must be a real picture, because the gallery refuses to
    // save bytes that do not decode.
    Expected<art::PngImage> answer(std::string kind, const std::string& code, std::int64_t width, std::int64_t height)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ std::move(kind), code, width, height });
        return art::PngImage { kiv::test::testPNG(std::uint32_t(width), std::uint32_t(height)), int(width), int(height) };
    }
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Wider than it is tall in neither direction: the view box is square, so the sizes seen in the
// tests come from the arguments and not from the markup. JSON values and tool arguments take it
// wrapped in a std::string.
constexpr std::string_view kSvg = R"(<svg viewBox="0 0 10 10"><rect width="5" height="10" fill="red"/></svg>)";

// A running brain whose art goes to a RecordingPort and whose gateway accepts the owner's token.
// The adjust lambda captures this, so the object has to stay where it was built.
struct ArtBrain {
    // `script` writes into the data folder what the brain finds there at its start.
    explicit ArtBrain(std::vector<std::string> localModels = {}, std::function<void(RunningBrain&)> script = {})
        : running(RunningBrain::Setup { .localModels = std::move(localModels), .script = std::move(script), .adjust = [this](BrainOptions& options) {
            options.artRenderer = port;
            options.tokenVerifier = [](const std::string& token) { return token == ownerToken; };
        } })
    {
    }

    // Goes through the gateway and expects status 200 even for a render that failed, since a
    // tool's own failure travels in the body as ok: false. Requests that should be refused with
    // another status call running.request directly. Text that is not JSON parses to a discarded
    // value instead of throwing.
    json render(const json& body)
    {
        auto answer = running.request("POST", "/v1/art/render", body.dump(), ownerHeader);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return json::parse(answer.body, nullptr, false);
    }
    // Skips the gateway and its token check and runs the tool on the host directly. It keeps just
    // the parsed text; a test that needs isError, or a reply that is plain prose, dispatches for
    // itself.
    json tool(const std::string& name, const json& args)
    {
        auto result = running.brain->context().tools->toolHost->currentDispatcher().dispatch(name, args.get<ToolArguments>());
        return json::parse(result.text, nullptr, false);
    }
    art::ArtGallery& gallery() { return running.brain->context().art->store->gallery(); }

    // Declared before running on purpose: members are built in declaration order, and the adjust
    // lambda reads port, so the port has to exist before the brain's constructor can call it.
    // Swapping the two lines would hand over a pointer that is not built yet.
    std::shared_ptr<RecordingPort> port { std::make_shared<RecordingPort>() };
    RunningBrain running;
};

// The pages the desktop's renderers load wrap the code without touching it;
// a snapshot's scene page opens no microphone.
TEST(ArtPages, EachPageIsTheRenderersFixedTextAroundTheCodeAsGiven)
{
    // Compared as one whole string, so a changed space or line break in the page's fixed text
    // fails here. The background goes into the style rule and the markup into the body, neither of
    // them altered.
    EXPECT_EQ(art::svgPage("<svg/>", "transparent"),
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>\n  html, body { margin: 0; padding: 0; background: transparent; }\n"
        "  svg { display: block; width: 100vw; height: 100vh; }\n</style>\n</head>\n<body>\n<svg/>\n</body>\n</html>");
    // The target size lands in two window globals ahead of the page's own function, and the sketch
    // stands in the last script, after them, so it can rely on their being set.
    auto sketch = art::p5Page("/* sketch */", { 320, 200, 0.5, 30, "#000" });
    EXPECT_NE(sketch.find("window.__kivArtTargetWidth  = 320;\nwindow.__kivArtTargetHeight = 200;\n(function () {"), std::string::npos);
    EXPECT_TRUE(sketch.ends_with("<script>\n/* sketch */\n</script>\n</body>\n</html>"));
    // The snapshot page sets the analyser to null and audio to not ready, so scene code that reads
    // them still finds something there. With default options the page does ask for the microphone.
    auto snapshot = art::threePage("", art::ThreeRenderOptions::snapshot());
    EXPECT_NE(snapshot.find("};\n\nwindow.kivArt.analyser = null; window.kivArt.audio = { ready: false };\n\nfunction kivArtTick()"), std::string::npos);
    EXPECT_EQ(snapshot.find("getUserMedia"), std::string::npos);
    EXPECT_NE(art::threePage("", {}).find("getUserMedia({ audio: true, video: false })"), std::string::npos);
    // Seconds are written with one decimal, so 30 reads 30.0s and 2.5 reads 2.5s. An empty cause
    // is replaced by the word unknown.
    EXPECT_EQ(art::render_errors::p5Timeout(30), "P5jsRenderer: sketch did not produce a canvas within 30.0s");
    EXPECT_EQ(art::render_errors::threeTimeout(2.5), "ThreeJsRenderer: scene did not produce a canvas within 2.5s");
    EXPECT_EQ(art::render_errors::snapshotFailed("SVGRenderer", ""), "SVGRenderer: snapshot failed — unknown");
}

TEST(ArtWiring, TheBackendIsDetectedFromTheCodesShapeUnlessOneIsNamedExactly)
{
    ArtBrain brain;
    struct Case {
        json body;
        std::string backend;
    };
    // Leading space and capitals do not hide an SVG tag, and markup inside a sketch's string still
    // counts as SVG. A fragColor in a comment does not make the third one GLSL. The last looks
    // like a sketch, but the named backend wins, and its capitals are accepted.
    const std::vector<Case> cases {
        { { { "code", "\n  <SVG viewBox=\"0 0 4 4\"></SVG>" } }, "svg" },
        { { { "code", "function setup() { const s = '<svg width=\"4\">'; createCanvas(); }" } }, "svg" },
        { { { "code", "let x = 1; // fragColor=vec4(1.0);" } }, "p5js" },
        { { { "code", "function setup() { createCanvas(); }" }, { "backend", "SVG" } }, "svg" },
    };
    for (const auto& [body, backend] : cases) {
        auto answer = brain.render(body);
        EXPECT_EQ(answer.value("backend", ""), backend) << body << " → " << answer;
    }
    // A name the tool does not list is refused before anything renders.
    for (const char* unlisted : { "zzz", " SVG " }) {
        // Capitals are forgiven but spaces are not: "SVG" was accepted above, while " SVG " is
        // refused like an unknown name.
        auto refused = brain.running.request("POST", "/v1/art/render", json { { "code", "function setup() {}" }, { "backend", unlisted } }.dump(), ownerHeader);
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_NE(refused.body.find("`backend` must be one of"), std::string::npos) << refused.body;
    }
    // Detection can pick a backend that has no renderer behind it. The reply then names the
    // detected backend, which is how these cases show what was recognised; import bpy outweighs
    // the void main() in the comment below it.
    for (const auto& [code, backend] : std::vector<std::pair<std::string, std::string>> {
             { "void main() { gl_FragColor = vec4(1.0); }", "glsl" },
             { "import bpy\n// void main()", "blender" },
             { "out vec4 c; void f() { fragColor = vec4(1.0); }", "glsl" } }) {
        auto answer = brain.render({ { "code", code } });
        EXPECT_EQ(answer, (json { { "error", "render failed: GenerativeArtManager: backend " + backend + " is registered but not implemented yet" },
                              { "ok", false } }));
    }
    // The four cases in the table are the calls expected here. The two refused names and the three
    // backends without a renderer must add nothing, neither to the port nor to the gallery.
    EXPECT_EQ(brain.port->calls().size(), cases.size()) << "an unrendered backend reached the port";
    EXPECT_TRUE(brain.gallery().list(100).size() == cases.size()) << "a failed render was kept";
}

TEST(ArtWiring, RenderArgumentsAreReadAsTheToolSaysAndBoundedBeforeAnyRender)
{
    ArtBrain brain;
    // Code made of blanks alone counts as missing. The text can be compared as is because
    // nlohmann::json keeps object keys sorted, so error comes before ok.
    EXPECT_EQ(brain.tool("art_render", { { "code", "  \n" } }).dump(), R"({"error":"missing code","ok":false})");
    // A size that is no number is refused before anything renders, not read as the default.
    auto mistyped = brain.running.brain->context().tools->toolHost->currentDispatcher().dispatch(
        "art_render", { { "code", "function setup() { createCanvas(); }" }, { "width", "wide" } });
    EXPECT_TRUE(mistyped.isError);
    EXPECT_EQ(mistyped.text, "Tool 'art_render' was not run: `width` must be an integer, not a string. Call it again with arguments that fit its schema.");
    EXPECT_TRUE(brain.port->calls().empty());
    // A size written as text is the number it names.
    auto plain = brain.tool("art_render", { { "code", "function setup() { createCanvas(); }" }, { "width", "512" } });
    EXPECT_EQ(plain["ok"], true) << plain;
    // ASSERT guards the indexing below: with no recorded call, reading element 0 would be
    // undefined. The height was not given and falls back to 1024.
    ASSERT_EQ(brain.port->calls().size(), 1u);
    EXPECT_EQ(brain.port->calls()[0].width, 512);
    EXPECT_EQ(brain.port->calls()[0].height, 1024);

    // Values outside the limits: 8000 is above 4096 and 8 is below 16, while the code, title and
    // tags are one past theirs, at 1048577 characters against 1048576, 201 against 200 and 33
    // against 32. The message shows 80 characters at most, so a failure does not print a megabyte
    // of code.
    for (const auto& [args, error] : std::vector<std::pair<json, std::string>> {
             { { { "code", "x" }, { "width", 8000 } }, "width and height must be 16…4096 px" },
             { { { "code", "x" }, { "height", 8 } }, "width and height must be 16…4096 px" },
             { { { "code", std::string((1 << 20) + 1, 'x') } }, "code too large" },
             { { { "code", "x" }, { "title", std::string(201, 't') } }, "title too long: at most 200 characters" },
             { { { "code", "x" }, { "tags", std::vector<std::string>(33, "t") } }, "too many tags: at most 32" } })
        EXPECT_EQ(brain.tool("art_render", args), (json { { "error", error }, { "ok", false } })) << args.dump().substr(0, 80);
    // The one call is still the 512-wide render from before the table.
    EXPECT_EQ(brain.port->calls().size(), 1u) << "refused input reached the renderer";
}

TEST(ArtWiring, TitlesComeFromTheCodeAndIterationsAddAVersion)
{
    ArtBrain brain;
    const std::string longLine(70, 'a');
    // The title is cut to 57 characters plus an ellipsis, so the 70 letters of the first line
    // already fill it and nothing of the second line shows.
    EXPECT_EQ(brain.tool("art_render", { { "code", longLine + "\nfunction setup() {}" } })["title"], std::string(57, 'a') + "…");
    // Line breaks turn into one space each, with "\r\n" counted as a single break. The joined
    // title has 41 characters, short enough to stay whole.
    auto first = brain.tool("art_render", { { "code", "let a = 1;\nlet b = 2;\r\nfunction setup() {}" } });
    EXPECT_EQ(first["title"], "let a = 1; let b = 2; function setup() {}");
    // The title holds angle brackets and quotes so that the canvas checks further down can tell
    // raw text from escaped text.
    auto parent = brain.tool("art_render", { { "code", std::string(kSvg) }, { "title", "Red <half> \"left\"" }, { "width", 200 }, { "height", 100 } });
    // Neither title, backend nor size is passed, so the new piece takes its size and title from
    // the parent and adds " v2" to the title.
    auto second = brain.tool("art_iterate", { { "parent_uuid", parent["uuid"] }, { "code", std::string(kSvg) } });
    EXPECT_EQ(second["title"], "Red <half> \"left\" v2") << second;
    EXPECT_EQ(second["backend"], "svg");
    EXPECT_EQ(second["width"], 200);
    EXPECT_EQ(second["parent_uuid"], parent["uuid"]);
    // The suffix is added to whatever the parent is called, not counted up: a child of "… v2"
    // becomes "… v2 v2".
    auto third = brain.tool("art_iterate", { { "parent_uuid", second["uuid"] }, { "code", std::string(kSvg) } });
    EXPECT_EQ(third["title"], "Red <half> \"left\" v2 v2");
    auto kept = brain.gallery().get(third.value("uuid", ""));
    ASSERT_TRUE(kept);
    // The whole list is compared, order and repeats included. The iteration brings its own tags
    // with the parent's id among them, and saving appends "art" at the end without looking for one
    // already there.
    EXPECT_EQ(kept->tags, (std::vector<std::string> { "iteration", "art", "parent:" + second.value("uuid", ""), "art" }));

    // The canvas shows the latest piece. Its title field holds the plain text, while the page it
    // displays has the same title escaped, both as element text and inside the quoted alt
    // attribute, where a bare quote would end the value.
    auto& canvas = *brain.running.brain->context().canvas->store;
    EXPECT_EQ(canvas.title.get(), "Red <half> \"left\" v2 v2");
    EXPECT_NE(canvas.content.get().find("<title>Red &lt;half&gt; &quot;left&quot; v2 v2</title>"), std::string::npos);
    EXPECT_NE(canvas.content.get().find("alt=\"Red &lt;half&gt; &quot;left&quot; v2 v2\""), std::string::npos);
    EXPECT_EQ(brain.tool("art_iterate", { { "parent_uuid", "nope" }, { "code", "x" } })["error"], "parent piece not found: nope");
}

TEST(ArtWiring, TheGalleryKeepsPiecesWithThumbnailsInTheDataFolderNewestFirst)
{
    ArtBrain brain;
    auto& gallery = brain.gallery();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(brain.running.brain->context().shared->layout.data) / "art" / "library.db"));
    // Builds a finished render without any renderer, so the gallery can be tested with sizes of
    // the test's choosing.
    auto result = [](int width, int height) {
        return art::ArtRenderResult { { kiv::test::testPNG(width, height), width, height }, art::ArtBackend::p5js, width, height, 0.5 };
    };
    auto tagged = gallery.save(result(64, 64), "code", "Night sky", { "sky", "night" });
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->tags, (std::vector<std::string> { "sky", "night", "art" }));
    // Thumbnails are scaled to a width of 256 and the height follows: 2048×1024 shrinks by 8 to
    // 256×128, and 1000×3000 becomes 256×768, so height is not capped at 256. At 600×1 the height
    // would be about 0.43 of a pixel; no thumbnail is made, yet the piece is saved.
    for (const auto& [width, height, thumbnail] : std::vector<std::tuple<int, int, std::optional<std::pair<int, int>>>> {
             { 2048, 1024, std::pair { 256, 128 } }, { 1000, 3000, std::pair { 256, 768 } }, { 600, 1, std::nullopt } }) {
        auto piece = gallery.save(result(width, height), "code", std::nullopt, {});
        ASSERT_TRUE(piece);
        std::optional<std::pair<int, int>> made;
        if (piece->thumbnailPath)
            made = imagegen::pictureSize(base::readFile(*piece->thumbnailPath).value_or(""));
        EXPECT_EQ(made, thumbnail) << width << "×" << height;
    }
    // A refused save must leave nothing behind: the count of 26 further down would be off by one
    // if it did.
    EXPECT_FALSE(gallery.save({ { "not a picture", 4, 4 }, art::ArtBackend::svg, 4, 4, 0 }, "code", std::nullopt, {})) << "bytes that do not decode were kept";

    std::vector<std::string> made;
    // More pieces than the default page of 20. With the tagged one and the three of different
    // sizes the gallery now holds 1 + 3 + 22 = 26.
    for (int piece = 0; piece < 22; ++piece)
        made.push_back(gallery.save(result(16, 16), "code " + std::to_string(piece), std::nullopt, {})->id);
    auto listed = brain.running.request("GET", "/v1/art/gallery?limit=5", {}, ownerHeader);
    ASSERT_EQ(listed.status, 200);
    auto five = json::parse(listed.body);
    ASSERT_EQ(five["count"], 5) << five;
    // Newest first means made[21] down to made[17]. The pieces are saved in quick succession, so
    // the order has to hold even when their times lie very close together.
    for (std::size_t at = 0; at < 5; ++at)
        EXPECT_EQ(five["pieces"][at]["uuid"], made[made.size() - 1 - at]);
    EXPECT_EQ(brain.tool("art_gallery", json::object())["count"], 20);
    EXPECT_EQ(brain.tool("art_gallery", { { "limit", 100 } })["count"], 26);
    // A count outside the cap the tool states is refused before it runs.
    for (const int limit : { 0, 500 }) {
        // Dispatched directly because the helper above would drop isError, and the refusal is read
        // here as plain text.
        auto refused = brain.running.brain->context().tools->toolHost->currentDispatcher().dispatch("art_gallery", json { { "limit", limit } }.get<ToolArguments>());
        EXPECT_TRUE(refused.isError) << limit << ": " << refused.text;
        EXPECT_NE(refused.text.find("`limit`"), std::string::npos) << refused.text;
    }
}

TEST(ArtWiring, TheArtRoutesNeedTheTokenAndAnswerWhatTheToolAnswers)
{
    ArtBrain brain;
    // A small picture on purpose: at 100×50 it is narrower than a thumbnail's usual 256, and a
    // thumbnail file is still expected below.
    auto rendered = brain.render({ { "code", std::string(kSvg) }, { "width", 100 }, { "height", 50 } });
    ASSERT_EQ(rendered["ok"], true) << rendered;
    EXPECT_EQ(rendered["backend"], "svg");
    EXPECT_TRUE(std::filesystem::exists(rendered.value("file_path", "")));
    EXPECT_TRUE(std::filesystem::exists(rendered.value("thumbnail_path", "")));
    auto exported = json::parse(brain.running.request("POST", "/v1/art/export", json { { "uuid", rendered["uuid"] } }.dump(), ownerHeader).body);
    EXPECT_EQ(exported["code"], std::string(kSvg));
    EXPECT_EQ(exported["file_path"], rendered["file_path"]);
    auto& canvas = *brain.running.brain->context().canvas->store;
    EXPECT_NE(canvas.content.get().find("Code-as-art via <span class=\"engine\">SVG (declarative graphics)</span>"), std::string::npos);

    // The body is a valid render request, so the missing header alone accounts for the 401.
    EXPECT_EQ(brain.running.request("POST", "/v1/art/render", json { { "code", std::string(kSvg) } }.dump()).status, 401);
    EXPECT_EQ(brain.running.request("GET", "/v1/art/gallery").status, 401);
    auto bad = brain.running.request("POST", "/v1/art/render", "x", ownerHeader);
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("expected JSON {code, backend?, width?, height?, title?, tags?}"), std::string::npos) << bad.body;
    // An unknown piece is the tool's answer, not a fault of the request, so the status stays 200
    // and the failure is in the body.
    auto missing = brain.running.request("POST", "/v1/art/export", R"({"uuid":"nope"})", ownerHeader);
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(missing.body, R"({"error":"piece not found: nope","ok":false})");
    // The body is 2097162 blanks, ten bytes over 2 MiB. Blanks are not a JSON object either, so
    // 413 instead of 400 shows that the size is judged first.
    EXPECT_EQ(brain.running.request("POST", "/v1/art/render", std::string((2 << 20) + 10, ' '), ownerHeader).status, 413);

    // The gateway listens before the tool families are in: meanwhile a route says so.
    brain.running.brain->context().tools->toolHost->unregister("art_render");
    // Keep this step last: the tool is gone from the host by now, and later renders in this test
    // would be answered with 503.
    auto early = brain.running.request("POST", "/v1/art/render", json { { "code", std::string(kSvg) } }.dump(), ownerHeader);
    EXPECT_EQ(early.status, 503);
    EXPECT_EQ(early.body, R"({"error":"the art tools are not available"})");
}

TEST(ArtWiring, WithoutADesktopTheRenderFailsAndNothingIsKept)
{
    // A plain RunningBrain, not an ArtBrain, so this test sets no renderer. The tool is still
    // registered and answers with a failure that carries the port's own reason.
    RunningBrain running;
    auto result = running.brain->context().tools->toolHost->currentDispatcher().dispatch("art_render", ToolArguments { { "code", std::string(kSvg) } });
    auto answer = json::parse(result.text);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], std::string("render failed: ") + art::kArtRendererUnavailable);
    EXPECT_TRUE(running.brain->context().art->store->gallery().list(10).empty());
}

// A gallery file that cannot serve is the answer of every art road: the
// routes 503 with its file, cause and fix, a chat turn's art tool that
// error, health names it, and nothing is drawn.
TEST(ArtWiring, AGalleryFileThatIsADirectoryIsWhatTheArtRoutesAndToolsAnswerAndNothingIsDrawn)
{
    // The directory takes the gallery file's place before the brain opens its stores. A local
    // model is named as well, because the chat turn below needs one to answer.
    ArtBrain brain({ std::string(chatModel) },
        [](RunningBrain& running) { std::filesystem::create_directories(std::filesystem::path(running.data.path()) / art::ArtStore::kGalleryFileName); });
    // Reads each field with an empty default, so a missing key shows up as a failed expectation
    // with the answer printed and not as an exception.
    const auto named = [](const json& answer) {
        EXPECT_EQ(answer.value("file", ""), art::ArtStore::kGalleryFileName) << answer;
        EXPECT_EQ(answer.value("cause", ""), "it is a directory, not a database file") << answer;
        EXPECT_NE(answer.value("fix", "").find("move the directory"), std::string::npos) << answer;
    };
    auto listed = brain.running.request("GET", "/v1/art/gallery", {}, ownerHeader);
    EXPECT_EQ(listed.status, 503) << listed.body;
    named(json::parse(listed.body, nullptr, false));
    auto rendered = brain.running.request("POST", "/v1/art/render", json { { "code", std::string(kSvg) } }.dump(), ownerHeader);
    EXPECT_EQ(rendered.status, 503) << rendered.body;

    auto turn = turnCalling(brain.running, "Make some generative art in p5.js: slow drifting circles", "art_render", { { "code", "circle(200, 200, 80);" } });
    ASSERT_EQ(turn.toolResults.size(), 1u) << json(turn.events).dump();
    auto answer = json::parse(turn.toolResults[0], nullptr, false);
    // The default is true, so an answer without an ok field fails the check instead of passing as
    // a refusal.
    EXPECT_EQ(answer.value("ok", true), false) << answer;
    named(answer);
    // Covers both the route and the chat turn above: the gallery's state has to be checked before
    // the port is called.
    EXPECT_TRUE(brain.port->calls().empty()) << "a piece was drawn that the gallery could not keep";

    // Asked without the owner header, so the state of the stores is readable without a token.
    auto health = json::parse(brain.running.request("GET", "/v1/health").body, nullptr, false);
    ASSERT_TRUE(health.contains("stores")) << health;
    EXPECT_TRUE(std::ranges::any_of(health["stores"], [](const json& store) { return store.value("file", "") == art::ArtStore::kGalleryFileName; })) << health;
}

// Joins the text of the token events in order. A reply may be split anywhere, so a word such as
// "Done." can be spread over several events and would be missed by looking at them one by one.
std::string streamedText(const std::vector<json>& events)
{
    std::string text;
    for (const auto& event : events)
        if (event.value("type", "") == "token")
            text += event.value("text", "");
    return text;
}

// On the local road and on the cloud road, where the first hop must call the
// creation tool the sentence asks for.
TEST(ArtWiring, AChatTurnAskingForGenerativeArtIsOfferedTheArtToolsAndRendersTheSketch)
{
    ArtBrain brain({ std::string(chatModel) });
    const std::string sentence = "Make some generative art in p5.js: slow drifting circles";
    const std::string sketch = "function setup() { createCanvas(); noStroke(); }\nfunction draw() { background(10); circle(200, 200, 80); }";
    for (const bool cloud : { false, true }) {
        SCOPED_TRACE(cloud ? "cloud road" : "local road");
        // Both passes share one brain and one port, so the count is taken first and the pass is
        // expected to add exactly one: 0 to 1 locally, then 1 to 2 on the cloud road.
        const auto calls = brain.port->calls().size();
        auto turn = cloud ? cloudTurnCalling(brain.running, sentence, "art_render", { { "code", sketch } })
                          : turnCalling(brain.running, sentence, "art_render", { { "code", sketch } });
        auto offered = turn.offered;
        // Tools of these two families may be offered along with the art tools and are not what is
        // tested. Sorting afterwards makes the comparison independent of the order in which they
        // were offered.
        std::erase_if(offered, [](const std::string& name) { return name.starts_with("zuz_") || name.starts_with("memory_"); });
        std::ranges::sort(offered);
        EXPECT_EQ(offered, (std::vector<std::string> { "art_export", "art_gallery", "art_iterate", "art_render" }));
        if (cloud) {
            EXPECT_EQ(turn.toolChoice, (json { { "type", "tool" }, { "name", "art_render" } }));
        }
        ASSERT_EQ(turn.toolResults.size(), 1u) << json(turn.events).dump();
        auto answer = json::parse(turn.toolResults[0], nullptr, false);
        EXPECT_EQ(answer["ok"], true) << turn.toolResults[0];
        EXPECT_EQ(answer["backend"], "p5js");
        ASSERT_EQ(brain.port->calls().size(), calls + 1);
        // The sketch holds a line break and has to arrive unchanged, after travelling as a JSON
        // argument through the model's tool call.
        EXPECT_EQ(brain.port->calls().back().code, sketch);
        EXPECT_TRUE(std::ranges::any_of(turn.events, [](const json& event) { return event.value("type", "") == "tool_finish"; }));
        EXPECT_NE(streamedText(turn.events).find("Done."), std::string::npos) << json(turn.events).dump();
    }
}

} // namespace

} // namespace kiv::brain::test
