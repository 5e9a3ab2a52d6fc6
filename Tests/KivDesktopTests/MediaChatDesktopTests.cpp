// Pictures, songs and videos asked for in the running desktop's chat: each
// sentence typed into the workbench's input row reaches the model with this
// machine's own media tool, whose call puts the made thing on the canvas and
// in Creations; a song's player on the canvas loads its song; and with no
// engine at all the picture sentence says what to start instead of offering
// an app.

#include "DesktopTestSupport.h"
#include "QtLog.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Creative/CreationsStore.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivCanvas/CanvasStore.h"
#include "KivChat/ChatViewModel.h"
#include "KivConfig/AppConfig.h"
#include "KivConfig/KeychainManager.h"
#include "KivDesktop/Creations/CreationsAssembly.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivImageGen/CreationsList.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/FakeRunwayService.h"
#include "KivTestSupport/TestPictures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kPictureSentence = "make me a picture of a red fox";
constexpr std::string_view kSongSentence = "compose me a song about rain on a tin roof";
constexpr std::string_view kVideoSentence = "make me a short video of waves at sunset";

// Three seconds of a tone, as ffmpeg encodes it: a song the web view can play.
std::string toneMP3()
{
    auto made = process::run({ .program = "ffmpeg",
                                 .arguments = { "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "1",
                                     "-ar", "22050", "-b:a", "32k", "-f", "mp3", "pipe:1" },
                                 .pathSearch = process::PathSearch::Yes },
        { .timeout = std::chrono::seconds(60) });
    EXPECT_TRUE(made && made->status.success()) << (made ? made->standardError : made.error().message);
    return made ? made->standardOutput : std::string();
}

// The local model server: for each sentence, the call a model makes with
// the tool it was offered; then a closing line. Every request that offered
// tools is kept.
struct ScriptedModel {
    std::mutex mutex;
    std::vector<nlohmann::json> offered;
    std::map<std::string, std::pair<std::string, nlohmann::json>, std::less<>> calls;

    kiv::test::ReplyHandler handler()
    {
        return [this](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            auto body = nlohmann::json::parse(request.body, nullptr, false);
            std::string sentence;
            bool answered = false;
            for (const auto& message : body.value("messages", nlohmann::json::array())) {
                if (message.value("role", "") == "user" && message["content"].is_string())
                    sentence = message["content"].get<std::string>();
                answered = answered || message.value("role", "") == "tool";
            }
            nlohmann::json message = { { "role", "assistant" }, { "content", "Here it is." } };
            if (body.contains("tools")) {
                std::lock_guard lock(mutex);
                offered.push_back(body);
                auto call = calls.find(sentence);
                if (call != calls.end() && !answered)
                    message = { { "role", "assistant" }, { "content", "" },
                        { "tool_calls",
                            nlohmann::json::array({ { { "function", { { "name", call->second.first }, { "arguments", call->second.second } } } } }) } };
            }
            nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
            return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
        };
    }

    // The tool results the model was sent back in the turn of `sentence`, parsed.
    std::vector<nlohmann::json> toolResultsFor(std::string_view sentence)
    {
        std::lock_guard lock(mutex);
        std::vector<nlohmann::json> results;
        for (const auto& body : offered) {
            const auto& messages = body["messages"];
            bool inTurn = false;
            for (const auto& message : messages) {
                if (message.value("role", "") == "user")
                    inTurn = message.value("content", "") == sentence;
                else if (inTurn && message.value("role", "") == "tool")
                    results.push_back(nlohmann::json::parse(message.value("content", ""), nullptr, false));
            }
        }
        return results;
    }

    // The tools offered with the turn of `sentence`.
    std::vector<std::string> offeredFor(std::string_view sentence)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& body : offered) {
            const auto& messages = body["messages"];
            if (messages.empty() || messages.back().value("content", "") != sentence)
                continue;
            for (const auto& tool : body["tools"])
                names.push_back(tool["function"].value("name", ""));
        }
        return names;
    }
};

bool has(const std::vector<std::string>& names, std::string_view name)
{
    return std::ranges::find(names, name) != names.end();
}

class MediaDesktop {
public:
    enum class Engines { running, none };

    explicit MediaDesktop(Engines engines = Engines::running)
        : program([this](DesktopOptions& options) {
            options.comfyUIBaseURL = comfy.baseUrl();
            options.runwayBaseURL = runway.apiRoot();
            options.runwayCAFile = runway.caFile();
            options.runwayDownloadScreen = runway.screen();
            options.runwayPollWait = [](std::chrono::nanoseconds, std::stop_token) {};
        })
    {
        if (engines == Engines::none)
            comfy.answerSystemStats({ 503, {}, "" });
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        program.ollama.handle("POST", "/api/chat", model.handler());
        auto& app = *program.app;
        EXPECT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        EXPECT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        EXPECT_TRUE(program.passSplash());
        EXPECT_TRUE(waitFor([this] { return panel() && panel()->isVisible(); }));
        EXPECT_TRUE(waitFor([this] {
            auto* field = findItem(panel(), "messageField");
            return field && QRect(QPoint(0, 0), panel()->size()).contains(centreOf(field));
        }));
        EXPECT_TRUE(waitFor([&app] { return app.brainHost().isRunning(); }));
        app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    }

    QQuickWindow* panel() const { return program.app->workbench().panelWindow(); }
    static QPoint centreOf(QQuickItem* item) { return item->mapToScene({ item->width() / 2, item->height() / 2 }).toPoint(); }
    canvas::CanvasStore& canvas() const { return *program.app->core().canvasStore; }
    imagegen::CreationsList& creations() const { return program.app->creations().list(); }
    ShellParts parts() const { return program.app->shell().parts(); }

    // Types the sentence into the input row key by key, sends it with
    // Return, and waits for the reply to end; the reply's text.
    std::string say(std::string_view sentence)
    {
        auto session = program.app->windows().chatSession();
        auto* field = findItem(panel(), "messageField");
        QTest::mouseClick(panel(), Qt::LeftButton, {}, centreOf(field));
        EXPECT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
        for (const char character : sentence)
            QTest::keyClick(panel(), character);
        EXPECT_EQ(field->property("text").toString().toStdString(), sentence);
        const auto before = session->messages().size();
        QTest::keyClick(panel(), Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return session->messages().size() >= before + 2 && !session->isStreaming(); }));
        return session->messages().back().content;
    }

    // The newest creation of `mediaType`, once the list holds one.
    std::optional<imagegen::CreationItem> newest(std::string_view mediaType) const
    {
        std::optional<imagegen::CreationItem> found;
        waitFor([&] {
            for (const auto& item : creations().items())
                if (item.mediaType == mediaType)
                    return (found = item).has_value();
            return false;
        });
        return found;
    }

    void shoot(const char* name)
    {
        QDir().mkpath("screenshots");
        auto* main = program.mainWindow();
        main->requestUpdate();
        QTest::qWait(0);
        QImage picture = main->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        painter.drawImage(panel()->position() - main->position(), panel()->grabWindow());
        painter.end();
        EXPECT_TRUE(picture.save(QStringLiteral("screenshots/media-chat-%1.png").arg(QLatin1String(name))));
    }

    // The canvas's web view once its page has loaded; the view is made anew
    // when the canvas comes forward again, so each look finds the current one.
    QQuickItem* loadedPage()
    {
        QQuickItem* view = nullptr;
        EXPECT_TRUE(waitFor([&] {
            view = program.item("canvas.web.view");
            return view && !view->property("loading").toBool() && view->property("loadProgress").toInt() == 100;
        }));
        return view;
    }

    // The canvas's web view once it shows a page that has an audio player.
    QQuickItem* playerPage()
    {
        QQuickItem* view = nullptr;
        EXPECT_TRUE(waitFor([&] {
            view = program.item("canvas.web.view");
            if (!view || view->property("loading").toBool())
                return false;
            runInPage(view, "document.title = document.querySelector('audio') ? 'player' : 'none'");
            return view->property("title").toString() == "player";
        }));
        return view;
    }

    // Whether the player has the whole song in hand, as the policy lets it
    // load: its length known and enough of it decoded to play, no error.
    bool songLoaded(QQuickItem* view)
    {
        const bool loaded = waitFor([&] {
            runInPage(view, "(function(){var a=document.querySelector('audio');document.title='song '+a.duration+' '+a.readyState+' '"
                            "+(a.error?a.error.code:0);})()");
            const auto parts = view->property("title").toString().split(' ');
            return parts.size() == 4 && parts[0] == "song" && parts[1].toDouble() > 2.5 && parts[2].toInt() == 4 && parts[3] == "0";
        });
        EXPECT_TRUE(loaded) << view->property("title").toString().toStdString();
        return loaded;
    }

    // A click on the player's play button, where a person clicks it, then
    // whether the song plays on: its time past one second, no error.
    bool plays(QQuickItem* view)
    {
        // The canvas grows as the chat pane closes, so the button is found
        // once the page has the view's size and two fresh readings agree.
        closeTranscript();
        QPoint button;
        std::optional<QPoint> last;
        int asked = 0;
        QString lastReading;
        const bool found = waitFor([&] {
            runInPage(view, QStringLiteral("(function(){var r=document.querySelector('audio').getBoundingClientRect();"
                                           "document.title='at %1 '+Math.round(r.left)+' '+Math.round(r.top+r.height/2)+' '+window.innerWidth+' '"
                                           "+window.innerHeight;})()")
                                .arg(++asked));
            const auto reading = view->property("title").toString();
            const auto at = reading.split(' ');
            if (reading == lastReading || at.size() != 6 || at[0] != "at" || std::abs(at[4].toDouble() - view->width()) > 1
                || std::abs(at[5].toDouble() - view->height()) > 1)
                return false;
            lastReading = reading;
            // The play button leads the native controls' row.
            button = view->mapToScene(QPointF(at[2].toDouble() + 20, at[3].toDouble())).toPoint();
            const bool settled = last == button;
            last = button;
            return settled;
        });
        EXPECT_TRUE(found) << view->property("title").toString().toStdString();
        if (!found)
            return false;
        QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, button);
        std::string seen;
        const bool played = waitFor([&] {
            runInPage(view, "(function(){var a=document.querySelector('audio');document.title='time '+a.currentTime+' '+a.paused+' '"
                            "+(a.error?a.error.code:0);})()");
            seen = view->property("title").toString().toStdString();
            const auto parts = view->property("title").toString().split(' ');
            return parts.size() == 4 && parts[0] == "time" && parts[1].toDouble() > 1 && parts[3] == "0";
        });
        EXPECT_TRUE(played) << seen;
        return played;
    }

    // The chat's transcript lies over the canvas; the person closes it to see
    // what is under it.
    void closeTranscript()
    {
        if (auto* close = findItem(panel(), "kiv.workbench.drawerClose"); close && close->isVisible()) {
            QTest::mouseClick(panel(), Qt::LeftButton, {}, centreOf(close));
            EXPECT_TRUE(waitFor([&] { return !close->isVisible(); }));
        }
    }

    static void runInPage(QQuickItem* view, const QString& script) { QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script)); }

    kiv::test::FakeComfyUI comfy;
    kiv::test::FakeRunwayService runway;
    ScriptedModel model;
    ShellProgram program;
};

} // namespace

TEST(MediaChatDesktop, APictureASongAndAVideoTypedInTheChatAreMadeByThisMachinesEnginesAndShownOnTheCanvas)
{
    QtLog log;
    MediaDesktop desktop;
    const auto song = toneMP3();
    ASSERT_GT(song.size(), 4096U);

    // The picture: the model is offered the picture tools and its call
    // puts the picture on the canvas and at the head of Creations.
    desktop.comfy.setPicture(kiv::test::testPNG(160, 120));
    desktop.model.calls.emplace(kPictureSentence, std::pair { std::string("generate_image"), nlohmann::json { { "prompt", "a red fox" } } });
    const auto pictureReply = desktop.say(kPictureSentence);
    EXPECT_EQ(pictureReply.find("DiffusionBee"), std::string::npos) << pictureReply;
    EXPECT_TRUE(has(desktop.model.offeredFor(kPictureSentence), "generate_image"));
    auto picture = desktop.newest("image/png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->title, "a red fox");
    ASSERT_TRUE(waitFor([&] {
        desktop.program.clock.advance(std::chrono::milliseconds(100));
        return desktop.canvas().attachmentPath.get() == picture->filePath && desktop.parts().appHost.activeAppID() == "ai.qavo.apps.canvas";
    }));
    ASSERT_TRUE(desktop.loadedPage());
    desktop.shoot("picture");

    // The picture reaches the creations sync's full listing.
    const brain::CreationsStore synced(desktop.program.app->core().layout.data, desktop.program.app->creations().syncImages());
    auto listing = brain::toJson(synced.manifest()).dump();
    EXPECT_NE(listing.find(picture->id), std::string::npos) << listing;

    // The song, made on ACE-Step on the same ComfyUI, plays on the canvas.
    desktop.comfy.setOutputs([](const nlohmann::json&) {
        return nlohmann::json::parse(R"({"59":{"audio":[{"filename":"kiv_acestep_00001_.mp3","subfolder":"audio","type":"output"}]}})");
    });
    desktop.comfy.setPicture(song);
    desktop.model.calls.emplace(kSongSentence,
        std::pair { std::string("generate_music"), nlohmann::json { { "prompt", "slow folk, rain on a tin roof, acoustic guitar" } } });
    desktop.say(kSongSentence);
    EXPECT_TRUE(has(desktop.model.offeredFor(kSongSentence), "generate_music"));
    auto made = desktop.newest("audio/mpeg");
    ASSERT_TRUE(made);
    EXPECT_EQ(base::readRegularFile(made->filePath), std::optional(song));
    ASSERT_TRUE(waitFor([&] { return desktop.canvas().attachmentPath.get() == made->filePath; }));
    auto* player = desktop.playerPage();
    ASSERT_TRUE(player);
    EXPECT_TRUE(desktop.songLoaded(player));
    EXPECT_TRUE(desktop.plays(player));
    desktop.shoot("song");

    // The same song opened from the gallery plays on the canvas too.
    auto* creationsTile = desktop.program.item("dockTile_ai.qavo.apps.creations");
    ASSERT_TRUE(creationsTile);
    QTest::mouseClick(desktop.program.mainWindow(), Qt::LeftButton, {}, MediaDesktop::centreOf(creationsTile));
    const auto songTile = "kiv.creations.tile.bnr:" + made->id;
    // The grid makes its tiles anew as it fills; each look asks it for the current one.
    auto currentTile = [&]() -> QQuickItem* {
        auto* cell = desktop.program.item(songTile.c_str());
        auto* tile = cell ? cell->property("item").value<QQuickItem*>() : nullptr;
        return tile && tile->isVisible() ? tile : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return currentTile() != nullptr; }));
    // The tile's "Open in Canvas" (its menu's first entry), as the menu runs it.
    auto* tile = currentTile();
    auto* actions = tile->property("actions").value<QObject*>();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(QMetaObject::invokeMethod(actions, "openInCanvas", Q_ARG(QVariant, tile->property("entryID"))));
    ASSERT_TRUE(waitFor([&] { return desktop.parts().appHost.activeAppID() == "ai.qavo.apps.canvas"; }))
        << "the canvas shows " << desktop.canvas().title.get();
    player = desktop.playerPage();
    ASSERT_TRUE(player);
    EXPECT_TRUE(desktop.songLoaded(player));
    EXPECT_TRUE(desktop.plays(player));
    desktop.shoot("song-from-gallery");

    // The video, with the Runway key the user stored.
    ASSERT_TRUE(desktop.program.app->core().shared->apiKeys->setAllAPIKeys({ { "RUNWAY_API_KEY", "rw-key-2291" } }));
    desktop.model.calls.emplace(kVideoSentence,
        std::pair { std::string("runway_generate_video"), nlohmann::json { { "prompt", "waves rolling in at sunset, golden light" } } });
    desktop.say(kVideoSentence);
    EXPECT_TRUE(has(desktop.model.offeredFor(kVideoSentence), "runway_generate_video"));
    auto video = desktop.newest("video/mp4");
    ASSERT_TRUE(video);
    EXPECT_EQ(std::filesystem::path(video->filePath).parent_path(), std::filesystem::path(desktop.program.home.path()) / "Videos" / "Kiv");
    ASSERT_TRUE(waitFor([&] { return desktop.canvas().attachmentPath.get() == video->filePath; }));
    QTest::qWait(0);
    desktop.shoot("video");

    EXPECT_FALSE(log.holds("Refused to load media"));
}

// The canvas's page, asked through its title: `script` sets document.title
// to what it finds, and the wait ends once `seen` holds for that title.
std::string pageAnswers(QQuickItem* view, const QString& script, const std::function<bool(const QString&)>& seen)
{
    QString title;
    waitFor([&] {
        MediaDesktop::runInPage(view, script);
        title = view->property("title").toString();
        return seen(title);
    });
    return title.toStdString();
}

constexpr std::string_view kArtSentence = "Make some generative art in p5.js: slow drifting circles";
constexpr std::string_view kBloomSentence = "Bloom the dancers as a continuous line triptych";

// The sketch the model writes is rendered in this desktop's own web views:
// the piece is a 1024×1024 picture, and the canvas shows its page.
TEST(MediaChatDesktop, AGenerativeArtSentenceRendersTheModelsSketchInTheDesktopAndTheCanvasShowsIt)
{
    MediaDesktop desktop;
    const std::string sketch = "function setup() { createCanvas(); noStroke(); }\n"
                               "function draw() {\n  background(14, 18, 42);\n  for (let i = 0; i < 14; i++) {\n"
                               "    fill(90 + i * 11, 150 + i * 5, 255, 170);\n"
                               "    circle((i * 173 + frameCount * 2) % width, (i * 89) % height + 60, 70 + i * 9);\n  }\n}";
    desktop.model.calls.emplace(kArtSentence, std::pair { std::string("art_render"), nlohmann::json { { "code", sketch } } });
    desktop.say(kArtSentence);
    const auto offered = desktop.model.offeredFor(kArtSentence);
    for (const auto* name : { "art_render", "art_iterate", "art_gallery", "art_export" })
        EXPECT_TRUE(has(offered, name)) << name;
    auto results = desktop.model.toolResultsFor(kArtSentence);
    ASSERT_EQ(results.size(), 1u);
    const auto& piece = results[0];
    ASSERT_EQ(piece.value("ok", false), true) << piece;
    EXPECT_EQ(piece["backend"], "p5js");
    QImage rendered(QString::fromStdString(piece.value("file_path", "")));
    EXPECT_EQ(rendered.size(), QSize(1024, 1024));
    EXPECT_EQ(rendered.pixelColor(1, 1).alpha(), 255) << "the sketch's background is not in the picture";

    ASSERT_TRUE(waitFor([&] {
        desktop.program.clock.advance(std::chrono::milliseconds(100));
        return desktop.canvas().title.get() == piece.value("title", "") && desktop.parts().appHost.activeAppID() == "ai.qavo.apps.canvas";
    })) << desktop.canvas().title.get();
    auto* view = desktop.loadedPage();
    ASSERT_TRUE(view);
    const auto shown = pageAnswers(view, "(function(){var i=document.querySelector('img');document.title='img '+(i&&i.complete?i.naturalWidth:0);})()",
        [](const QString& title) { return title == "img 1024"; });
    EXPECT_EQ(shown, "img 1024");
    desktop.closeTranscript();
    desktop.shoot("art");
}

// A bloom typed in the chat: the drawings the model's call makes on this
// machine's ComfyUI, shown together as a grid on the canvas.
TEST(MediaChatDesktop, ABloomOfDancersTypedInTheChatShowsItsGridOnTheCanvas)
{
    MediaDesktop desktop;
    desktop.comfy.setPicture(kiv::test::testPNG(192, 192));
    desktop.model.calls.emplace(kBloomSentence, std::pair { std::string("bloom_drawing"), nlohmann::json::object() });
    desktop.say(kBloomSentence);
    const auto offered = desktop.model.offeredFor(kBloomSentence);
    EXPECT_TRUE(has(offered, "bloom_drawing"));
    EXPECT_TRUE(has(offered, "bloom_triptych"));
    auto results = desktop.model.toolResultsFor(kBloomSentence);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("count", 0), 9) << results[0];

    ASSERT_TRUE(waitFor([&] {
        desktop.program.clock.advance(std::chrono::milliseconds(100));
        return desktop.canvas().title.get() == "Dancer Bloom \u00b7 9 images" && desktop.parts().appHost.activeAppID() == "ai.qavo.apps.canvas";
    })) << desktop.canvas().title.get();
    auto* view = desktop.loadedPage();
    ASSERT_TRUE(view);
    const auto shown = pageAnswers(view,
        "(function(){var n=0;document.querySelectorAll('figure img').forEach(function(i){if(i.complete&&i.naturalWidth===192)n++;});"
        "document.title='drawings '+n;})()",
        [](const QString& title) { return title == "drawings 9"; });
    EXPECT_EQ(shown, "drawings 9");
    desktop.closeTranscript();
    desktop.shoot("bloom");
}

TEST(MediaChatDesktop, WithComfyUIDownAndLocalOnlyModeThePictureSentenceSaysToStartComfyUI)
{
    QtLog log;
    MediaDesktop desktop(MediaDesktop::Engines::none);
    ASSERT_TRUE(desktop.program.app->core().shared->appConfig->setLocalOnlyMode(true));
    const auto reply = desktop.say(kPictureSentence);
    EXPECT_EQ(reply, "I can't make pictures right now: ComfyUI isn't answering at " + desktop.comfy.baseUrl()
            + ", and local-only mode keeps the hosted image service off. Start ComfyUI at " + desktop.comfy.baseUrl() + " and ask again.\n");
    for (const auto* name : { "DiffusionBee", "Draw Things", "Pinokio", "App Store", ".dmg" })
        EXPECT_EQ(reply.find(name), std::string::npos) << name;
    EXPECT_TRUE(desktop.model.offeredFor(kPictureSentence).empty()) << "no model takes the turn";
    auto session = desktop.program.app->windows().chatSession();
    EXPECT_FALSE(session->messages().back().installOffers.has_value());
    desktop.shoot("no-engine");
}

} // namespace kiv::desktop::test

#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "WebDesignerTestSupport.h"

namespace kiv::desktop::test {

// The web designer over what the machine makes: a song made by the music
// tool goes into a site and its showroom, a folder import leaves the
// folder's tooling and secrets behind, the preview shows the page as soon
// as the window opens, and removing the app takes its tools out of the brain.
TEST(MediaChatDesktop, TheWebDesignerTakesASongShowsItsPreviewAtOnceImportsNoHiddenEntriesAndLeavesWithItsTools)
{
    kiv::test::FakeComfyUI comfy;
    ShellProgram program([&](DesktopOptions& options) { options.comfyUIBaseURL = comfy.baseUrl(); });
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    ASSERT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true));
    program.relaunch();
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto call = [&](const std::string& name, const nlohmann::json& args) {
        auto& tools = program.app->brainHost().brain()->hostedServices().toolHost->currentDispatcher();
        auto text = tools.dispatch(name, args).text;
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << text;
        return parsed;
    };

    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rain Records", webdesigner::WebProjectTemplate::landingPage).id;
    // Opening the window shows the selected project's page, no Reload pressed.
    auto* window = openWebDesigner(program);
    ASSERT_TRUE(window);
    QQuickItem* view = nullptr;
    std::string seen = "no view";
    ASSERT_TRUE(waitFor([&] {
        view = program.item("kiv.webdesigner.previewView");
        if (!view)
            return false;
        seen = view->property("url").toUrl().toString().toStdString() + " loading=" + std::to_string(view->property("loading").toBool())
            + " progress=" + std::to_string(view->property("loadProgress").toInt());
        return view->property("url").toUrl().toString().contains(QString::fromStdString(id)) && !view->property("loading").toBool()
            && view->property("loadProgress").toInt() == 100;
    })) << seen << " id=" << id << " active=" << program.app->shell().parts().appHost.activeAppID().value_or("none");
    MediaDesktop::runInPage(view, "document.title = 'shown ' + document.body.innerText.length");
    ASSERT_TRUE(waitFor([&] {
        const auto title = view->property("title").toString();
        return title.startsWith("shown ") && title.mid(6).toInt() > 0;
    }));
    QDir().mkpath("screenshots");
    program.mainWindow()->requestUpdate();
    QTest::qWait(0);
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/media-chat-webdesigner-preview.png"));

    auto& appHost = program.app->shell().parts().appHost;
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }));
    comfy.setOutputs([](const nlohmann::json&) {
        return nlohmann::json::parse(R"({"59":{"audio":[{"filename":"kiv_acestep_00001_.mp3","subfolder":"audio","type":"output"}]}})");
    });
    comfy.setPicture(toneMP3());
    auto song = call("generate_music", { { "prompt", "slow folk, rain on a tin roof" } });
    const auto songFile = song.value("filePath", "");
    ASSERT_FALSE(songFile.empty()) << song;
    std::string songID;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& item : program.app->creations().list().items())
            if (item.filePath == songFile)
                songID = item.id;
        return !songID.empty();
    }));
    // The song plays on the canvas, which comes forward for it.
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID() == "ai.qavo.apps.canvas"; }));

    auto injected = call("web_creation_inject", { { "project_id", id }, { "creation_id", songID }, { "dest_path", "creations/rain.mp3" } });
    EXPECT_EQ(injected["ok"], true) << injected;
    EXPECT_EQ(base::readRegularFile(store.projectDir(id) + "/creations/rain.mp3"), base::readRegularFile(songFile));
    auto showroom = call("web_gallery_create", { { "project_id", id }, { "layout", "showroom" }, { "creation_ids", { songID } } });
    EXPECT_EQ(showroom["ok"], true) << showroom;
    EXPECT_EQ(showroom["included_ids"], nlohmann::json::array({ songID })) << showroom;
    EXPECT_FALSE(showroom.contains("skipped")) << showroom;
    EXPECT_NE(base::readFile(store.projectDir(id) + "/assets/gallery/cards.json").value_or("").find(songID), std::string::npos);

    const auto site = program.home.path() + "/sites/shop";
    for (const auto& [file, content] : { std::pair { "/index.html", "<h1>Shop</h1>" }, { "/.env", "STRIPE_KEY=sk_live_4417" }, { "/.git/HEAD", "ref" } }) {
        ASSERT_TRUE(base::createDirectories(base::parentDirectory(site + file)));
        ASSERT_TRUE(base::writeFileAtomically(site + file, content));
    }
    auto imported = call("web_template_import", { { "path", site } });
    EXPECT_EQ(imported["ok"], true) << imported;
    EXPECT_EQ(imported["hidden_skipped"], 2) << imported;
    const auto templates = program.app->webDesigner().templates().templatesDir() + "/" + imported.value("template_id", "");
    EXPECT_TRUE(std::filesystem::exists(templates + "/index.html"));
    EXPECT_FALSE(std::filesystem::exists(templates + "/.env"));
    EXPECT_FALSE(std::filesystem::exists(templates + "/.git"));

    // Removing the app from the Modules list unloads it, and its tools go.
    auto listed = [&] {
        auto catalogue = gateway(*program.app, "GET", "/v1/tools");
        return catalogue ? catalogue->body : std::string();
    };
    ASSERT_NE(listed().find("\"web_project_create\""), std::string::npos);
    ASSERT_TRUE(program.app->shell().parts().registry.uninstall("ai.qavo.apps.webdesigner"));
    EXPECT_EQ(listed().find("\"web_project_create\""), std::string::npos);
    EXPECT_EQ(listed().find("\"web_file_write\""), std::string::npos);
}

} // namespace kiv::desktop::test

