// Dictation, Exercise and the Legacy Capsule in the running desktop under
// Xvfb, the brain in process and the shell's fake Ollama: a note dictated in
// the workbench's chat without a model call while a phone's turn still
// reaches the model, and the two apps opened from the dock, used by clicks,
// and read again at the next launch.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivBase/Files.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivExercise/ExerciseViewModel.h"
#include "KivLegacyCapsule/LegacyCapsuleViewModel.h"
#include "KivTheme/Theme.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace kiv::desktop::test {
namespace {

// The WCAG contrast of the text in `area` against its ground: the ground is
// the area's most common colour, the text the pixel furthest from it.
double textContrast(const QImage& shot, const QRect& area)
{
    // Relative luminance weighs the three linear channels so that pure white gives 1 and black 0;
    // green counts most.
    auto luminance = [](QRgb pixel) {
        // Undoes the sRGB curve before weighing: channel 128 is 0.502 as a fraction but only about
        // 0.216 as linear light.
        auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
    };
    const auto part = shot.copy(area);
    // Colours are counted without their alpha byte, so pixels that differ only in alpha fall under
    // one entry.
    std::map<QRgb, int> seen;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            ++seen[part.pixel(x, y) & 0xffffff];
    // With no pixels there is no most common colour to dereference below; the 0 returned fails any
    // contrast threshold.
    if (seen.empty())
        return 0;
    // The projection compares entries by count, not by colour. On a tie the first entry in map
    // order wins, the one with the lowest colour value.
    const auto ground = luminance(std::ranges::max_element(seen, {}, [](const auto& entry) { return entry.second; })->first);
    // The ground against itself gives 1, so an area of a single colour returns 1 rather than 0.
    double best = 1;
    for (const auto& [pixel, count] : seen) {
        const auto text = luminance(pixel);
        // The lighter of the two goes on top, so light text on dark and dark on light measure
        // alike. White on black gives (1 + 0.05) / (0 + 0.05) = 21.
        best = std::max(best, (std::max(text, ground) + 0.05) / (std::min(text, ground) + 0.05));
    }
    return best;
}


// Runs the whole program for each test and drives it by mouse and keyboard. SetUp scripts the fake
// Ollama first and then calls settle, which a test has to call again after each relaunch before it
// uses the dock or the chat.
class DesktopAppsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.ollama.reply("GET", "/api/tags", { .body = nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        // Each chat call gets one NDJSON line that is already marked done. "Noted." as the last
        // message in the chat therefore shows that the turn reached the model.
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
            nlohmann::json line { { "model", kTestChatModel }, { "message", { { "role", "assistant" }, { "content", "Noted." } } }, { "done", true } };
            return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, line.dump() + "\n" };
        });
        // A fatal assertion only leaves the function it stands in, so this wrapper is what stops
        // SetUp when settle fails.
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    // Brings a fresh launch to a usable state, in order: an active app, the boot guard released,
    // the splash passed, the brain running. The brain is touched last because its model can be set
    // only once its host runs.
    void settle()
    {
        auto& app = *program.app;
        ASSERT_TRUE(waitFor([&] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        // The guard's hold is measured on the test's own clock, so it is moved one second past the
        // hold instead of waiting in real time.
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !app.shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return app.brainHost().isRunning(); }));
        app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    }
    QQuickWindow* window() { return program.mainWindow(); }
    static QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    void click(QQuickWindow* on, QQuickItem* item)
    {
        // A missing item fails here, before the waits below dereference it. The frame is awaited
        // before the centre is computed, so the click uses the position the item was drawn at.
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0; }));
        ASSERT_TRUE(waitForFrame(on));
        QTest::mouseClick(on, Qt::LeftButton, {}, centreOf(item));
    }
    // The person scrolls the dock to the app's tile, then clicks it.
    static void clickDockTile(ShellProgram& shown, const QString& appID)
    {
        // The tile is looked up again on each try, since it may appear in the dock only some time
        // after the install.
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(waitFor([&] { return (tile = findItem(shown.mainWindow(), "dockTile_" + appID)) != nullptr; })) << appID.toStdString();
        // Scrolling moves the tile, so its centre is mapped to the scene only afterwards.
        ASSERT_TRUE(shown.scrollDockTo(tile)) << appID.toStdString();
        QTest::mouseClick(shown.mainWindow(), Qt::LeftButton, {}, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
    }
    // Installs the app as the launchpad would, then opens it from its tile.
    QQuickItem* openFromDock(const QString& appID, const char* viewName)
    {
        // A refused install gives null, the same as a view that never appears, so callers have one
        // value to assert on.
        if (!program.app->shell().parts().registry.install(appID.toStdString()))
            return nullptr;
        clickDockTile(program, appID);
        QQuickItem* view = nullptr;
        // The lambda leaves its latest find in `view`. The wait's own result is not used, so a
        // view that is never found comes back as null.
        waitFor([&] { return (view = program.item(viewName)) != nullptr && view->isVisible(); });
        return view;
    }
    template <typename Model>
    static Model* modelOf(QQuickItem* view)
    {
        // A null view, an unset property and a model of another type all end as null, so one check
        // in the caller covers the three.
        return view ? qobject_cast<Model*>(view->property("model").value<QObject*>()) : nullptr;
    }
    // Types one message into the workbench's chat and returns when its turn is over, so the caller
    // can read the last message as the reply. As its assertions are fatal only inside it, a test
    // goes on after a failed send.
    void send(const QString& text)
    {
        auto* panel = program.app->workbench().panelWindow();
        ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible(); }));
        auto* field = findItem(panel, "messageField");
        ASSERT_TRUE(field);
        // The wait holds the click back until the field's centre lies inside the panel; a click at
        // a point outside it would miss the field.
        ASSERT_TRUE(waitFor([&] { return QRect(QPoint(0, 0), panel->size()).contains(centreOf(field)); }));
        if (!field->hasActiveFocus())
            QTest::mouseClick(panel, Qt::LeftButton, {}, centreOf(field));
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
        // The count is taken before the first key, so whatever the turn adds is seen as growth.
        auto session = program.app->windows().chatSession();
        auto before = session->messages().size();
        // Keys are sent as Latin-1 characters; one outside that range would become 0, so messages
        // have to be plain text.
        for (auto character : text)
            QTest::keyClick(panel, character.toLatin1());
        QTest::keyClick(panel, Qt::Key_Return);
        // Growth is awaited before the end of streaming, because isStreaming is also false while
        // the turn has not yet begun.
        ASSERT_TRUE(waitFor([&] { return session->messages().size() > before; }));
        ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    }
    // Counts chat calls by a plain search in the raw JSON body. A text with quotes or line breaks
    // is escaped there and would not be found, and a shorter text also matches longer ones that
    // contain it.
    std::size_t chatRequestsHolding(std::string_view text)
    {
        std::size_t count = 0;
        for (const auto& request : program.ollama.requests())
            if (request.target == "/api/chat" && request.body.find(text) != std::string::npos)
                ++count;
        return count;
    }
    QQuickItem* dictationLine() { return findItem(program.app->workbench().panelWindow(), "kiv.workbench.dictationLine"); }
    bool dictationShown()
    {
        // A line that is absent, hidden or collapsed to no height counts as not shown, so both the
        // start and the end of dictation can be awaited with this.
        auto* line = dictationLine();
        return line && line->isVisible() && line->height() > 0;
    }
    void screenshot(const char* name)
    {
        ASSERT_TRUE(waitForFrame(window()));
        // Saving does not create folders, so the folder is made first, relative to the working
        // directory.
        QDir().mkpath("screenshots");
        EXPECT_TRUE(window()->grabWindow().save(QString("screenshots/%1.png").arg(name)));
    }

    ShellProgram program;
};

TEST_F(DesktopAppsDesktopTest, ANoteDictatedInTheWorkbenchNeverReachesTheModelWhileAPhonesTurnDoes)
{
    // A caller on this machine that names no client and shows no token is
    // not the desktop: its turn goes to the model and starts nothing.
    nlohmann::json outside { { "model", kTestChatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Take a note." } } }) } };
    http::HttpRequest anonymous { .method = "POST", .url = program.app->core().inApp.url("/v1/chat/stream"), .body = outside.dump() };
    anonymous.headers.add("Content-Type", "application/json");
    auto outsideAnswer = fetch(anonymous);
    ASSERT_TRUE(outsideAnswer) << outsideAnswer.error().message;
    // This one call is the baseline for the later counts: it stays at 1 through the desktop's
    // dictation and rises to 2 with the phone's turn.
    EXPECT_EQ(chatRequestsHolding("Take a note."), 1u) << outsideAnswer->body;
    EXPECT_FALSE(std::filesystem::exists(program.home.path() + "/data/notes"));

    send("Take a note.");
    ASSERT_TRUE(waitFor([&] { return dictationShown(); })) << "the workbench says that dictation is on";
    EXPECT_EQ(dictationLine()->property("text").toString(),
        QStringLiteral("Dictation: every message goes into your note. Say \"That's the end\" to stop."));
    ASSERT_TRUE(waitForFrame(program.app->workbench().panelWindow()));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program.app->workbench().panelWindow()->grabWindow().save("screenshots/workbench-dictation-line.png"));
    // The line is the only sign that messages go into the note: it is read
    // off the X screen in every theme, its letters against the panel.
    auto& theme = program.app->shell().parts().theme;
    for (const auto* mode : { "white", "glass", "black", "jetBlack" }) {
        theme.setModeName(mode);
        auto* panel = program.app->workbench().panelWindow();
        ASSERT_TRUE(waitForFrame(panel) && waitForFrame(panel));
        const auto shot = grabXScreen();
        ASSERT_FALSE(shot.isNull());
        // The margins cut 44 pixels from each side and 4 from the top. textContrast takes the
        // pixel furthest from the ground as text, so anything else drawn in the area could pass
        // for letters.
        const auto area = onXScreen(*panel, *dictationLine()).adjusted(44, 4, -44, 0);
        keepXScreen(shot.copy(area), QString("workbench-dictation-line-%1").arg(mode));
        const auto contrast = textContrast(shot, area);
        std::cout << "dictation line contrast, " << mode << ": " << contrast << ":1\n";
        // 4.5:1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(contrast, 4.5) << mode;
    }
    theme.setModeName("black");
    send("Buy milk");
    send("That's the end");
    ASSERT_TRUE(waitFor([&] { return !dictationShown(); }));
    auto session = program.app->windows().chatSession();
    EXPECT_EQ(session->messages().back().content, "Got it. Saved that to your note.");
    EXPECT_EQ(chatRequestsHolding("Buy milk"), 0u);
    // The shorter search text matches the outside caller's message too; had the desktop's own
    // start phrase gone to the model, this would be 2.
    EXPECT_EQ(chatRequestsHolding("Take a note"), 1u) << "the outside caller's only";

    auto folder = program.home.path() + "/data/notes";
    std::vector<nlohmann::json> notes;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        notes.push_back(nlohmann::json::parse(*base::readFile(entry.path().string())));
    // One dictation makes one file, and its content holds neither the start phrase nor the exit
    // phrase.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["content"], "Buy milk");

    nlohmann::json phone { { "model", kTestChatModel }, { "client", "ios" }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Take a note." } } }) } };
    auto answered = fetch(program.app->core().inApp.request("POST", "/v1/chat/stream", phone.dump()));
    ASSERT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(chatRequestsHolding("Take a note."), 2u) << answered->body;

    // With a file where the notes folder was, no note can be written, also
    // for root: dictation says so, the exit phrase still ends it, and what
    // was dictated stays in the chat.
    std::filesystem::rename(folder, folder + ".kept");
    ASSERT_TRUE(base::writeFileAtomically(folder, "not a folder"));
    send("Take a note.");
    // The failure is reported at the start phrase already, yet dictation stays on, so the next
    // message is still kept from the model.
    EXPECT_EQ(session->messages().back().content, "Couldn't save your note.");
    ASSERT_TRUE(waitFor([&] { return dictationShown(); }));
    send("Call the plumber at nine");
    send("That's the end");
    // No file holds the words now, so the closing reply repeats them in full.
    EXPECT_EQ(session->messages().back().content, "Couldn't save your note. What you dictated:\n\nCall the plumber at nine");
    EXPECT_EQ(chatRequestsHolding("Call the plumber"), 0u);
    ASSERT_TRUE(waitFor([&] { return !dictationShown(); }));
    send("What is the capital of France?");
    EXPECT_EQ(chatRequestsHolding("What is the capital of France?"), 1u) << "the next message reaches the model";
    EXPECT_EQ(session->messages().back().content, "Noted.");
}

TEST_F(DesktopAppsDesktopTest, ExerciseAndTheCapsuleOpenFromTheDockAndKeepWhatTheClicksDid)
{
    // Outside the default dock set, installed apps show in the dock in
    // developer mode.
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    // Both the unlock file and this setting are in place before the relaunch, so the next start
    // finds them.
    ASSERT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true));
    program.relaunch();
    ASSERT_NO_FATAL_FAILURE(settle());
    auto* exercise = openFromDock("kiv.exercise", "kiv.exercise.view");
    ASSERT_TRUE(exercise) << "the Exercise tile shows its view, not the placeholder";
    auto* log = modelOf<exercise::ExerciseViewModel>(exercise);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->drills().size(), 5);
    click(window(), program.item("kiv.exercise.logSet"));
    // The status changes after the click is handled, so it is awaited before the recorded sets are
    // counted.
    ASSERT_TRUE(waitFor([&] { return log->status() == "Trained Recall under pressure"; }));
    EXPECT_EQ(log->recentSets().size(), 1);
    screenshot("exercise-black");

    auto* capsuleView = openFromDock("kiv.legacy-capsule", "kiv.capsule.view");
    ASSERT_TRUE(capsuleView) << "the Legacy Capsule tile shows its view, not the placeholder";
    auto* capsule = modelOf<capsule::LegacyCapsuleViewModel>(capsuleView);
    ASSERT_TRUE(capsule);
    ASSERT_TRUE(waitFor([&] { return capsule->status() == "No trusted mesh replicas yet"; }));
    EXPECT_EQ(capsule->heirs().front().toMap().value("name"), "Trusted heir");
    click(window(), program.item("kiv.capsule.seal"));
    ASSERT_TRUE(waitFor([&] { return capsule->status().startsWith("Sealed snapshot "); }));
    // The prefix is 16 characters long and 12 more follow it, 28 in all; the snapshot's own
    // characters are not fixed here.
    EXPECT_EQ(capsule->status().size(), QString("Sealed snapshot ").size() + 12);
    // Compares the text on screen with the model's, so a view that did not follow the model would
    // fail.
    EXPECT_EQ(program.item("kiv.capsule.status")->property("text").toString(), capsule->status());
    screenshot("legacy-capsule-black");

    program.relaunch();
    ASSERT_NO_FATAL_FAILURE(settle());
    // The views and models found before the relaunch belong to the earlier run, so the model is
    // fetched anew. The one set it must hold is the one clicked before the restart.
    auto* reopened = modelOf<exercise::ExerciseViewModel>(openFromDock("kiv.exercise", "kiv.exercise.view"));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->recentSets().size(), 1);
    EXPECT_EQ(reopened->summary(), "Capacity 68 - 1 sessions");
}

} // namespace
} // namespace kiv::desktop::test
