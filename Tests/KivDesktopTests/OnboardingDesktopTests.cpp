// The first-run onboarding in the running desktop: the layer over the
// shell, its steps walked through with the mouse, and the completion that
// hands over to the shell for this launch and every later one.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivDesktop/Onboarding/MicPermissionStepModel.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Onboarding/OnboardingCoordinator.h"
#include "KivDesktop/Onboarding/OllamaInstallStepModel.h"
#include "KivDesktop/Onboarding/OnboardingStateModel.h"
#include "KivDesktop/Onboarding/StraightUpContentMap.h"
#include "KivConfig/AppConfig.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include <memory>

#include <string>
#include <thread>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using Step = OnboardingStateModel::Step;

// The server's answer to a model listing, holding one model. The pull test asks the installer for
// this same name, so its expected "Downloading qwen2.5:7b" has to change along with it.
constexpr const char* kChatModelTags = R"({"models":[{"name":"qwen2.5:7b"}]})";

// Fixture for a launch whose onboarding is still pending. A test first decides whether the Ollama
// server answers, then calls openOnboarding, then drives the steps with mouse clicks through
// walkTo or moveOn. That order matters: the first step shown depends on the server, legal when it
// lists a model and concierge when it does not.
class OnboardingDesktopTest : public testing::Test {
protected:
    ShellProgram program { ShellProgram::Onboarding::pending, [this](DesktopOptions& options) {
                              // Links are recorded in `opened` instead of starting a browser, and
                              // the empty result tells the caller that the launch succeeded. Tests
                              // compare the whole list, so a stray click on a link fails them as
                              // well.
                              options.urlLauncher = [this](const std::string& url) -> kiv::Expected<void> {
                                  opened.push_back(url);
                                  return {};
                              };
                          } };
    std::vector<std::string> opened;

    // Call this before openOnboarding. A flow that finds no model server starts at the concierge,
    // and the legal boxes walkTo clicks first belong to a later step.
    void serveChatModel()
    {
        program.ollama.reply("GET", "/api/tags", { .body = kChatModelTags });
    }
    // Runs the splash's timing until the onboarding layer shows.
    OnboardingStateModel* openOnboarding()
    {
        // Each poll pushes the program's clock on by 100 ms, so the splash's timed stages pass
        // without the test knowing their lengths. EXPECT is used because a gtest ASSERT cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(waitFor([this] {
            program.clock.advance(100ms);
            return program.item("kiv.onboarding") != nullptr;
        }));
        return program.app->onboarding().coordinator().state();
    }
    QQuickItem* shown(const std::string& name)
    {
        QQuickItem* found = nullptr;
        // The item is looked up again on every poll, since a step's items appear only when the
        // flow gets there. A timeout records a failure with the name and returns null; it does not
        // end the test.
        EXPECT_TRUE(waitFor([&] { return (found = program.item(name.c_str())) != nullptr; })) << name;
        return found;
    }
    void click(QQuickItem* target) { clickWhenPlaced(program.mainWindow(), target); }
    QString textOf(QQuickItem* within, const char* name)
    {
        // A missing item, a hidden one and one with no text all give an empty string. Comparing
        // with "" therefore means "nothing to read here", as the explainer's subtitle check does,
        // and does not prove that the item exists.
        auto* item = within ? within->findChild<QQuickItem*>(name) : nullptr;
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    // The texts of every item under `root` of that name, in item order.
    static void collectTexts(QQuickItem* root, const QString& name, QStringList& texts)
    {
        // The root itself counts, and a parent comes before its children, so indexes into the
        // result follow the item order. The walk uses childItems, the visual tree, because
        // findChild follows QObject parents, and items made by a Repeater need not be found that
        // way.
        if (root->objectName() == name)
            texts.append(root->property("text").toString());
        for (auto* child : root->childItems())
            collectTexts(child, name, texts);
    }
    // The primary button of the step the flow stands on, once the step
    // before it has faded out.
    QQuickItem* button(const std::string& step, const std::string& before)
    {
        // Two steps can be on screen together during a fade. With `before` as "legal", this waits
        // until kiv.onboarding.legal.button no longer exists. An empty `before` skips the wait,
        // for the first step or when the caller has already waited.
        if (!before.empty()) {
            EXPECT_TRUE(waitFor([&] { return program.item(("kiv.onboarding." + before + ".button").c_str()) == nullptr; })) << before;
        }
        return shown("kiv.onboarding." + step + ".button");
    }
    // Moves the flow on from the step it stands on the way the person
    // would: the install step goes by itself once the running server is
    // seen, the coding-agent step is left for later, the others have their
    // button.
    void moveOn(OnboardingStateModel& state, const std::string& before)
    {
        std::string name = state.stepName().toStdString();
        // The clock moves only after the server has been seen, because the pause belongs to the
        // ready state. No button is pressed on this step.
        if (state.currentStep() == Step::ollamaInstall) {
            ASSERT_TRUE(waitFor([&] { return state.ollamaReady(); }));
            program.clock.advance(OllamaInstallStepModel::kReadyPause);
            return;
        }
        if (state.currentStep() == Step::zuraziruSetup) {
            click(shown("kiv.onboarding.zuraziruSetup.skip"));
            return;
        }
        auto* next = button(name, before);
        // Once the step has faded in and laid out its content, the button
        // is where it stays.
        auto* card = shown("kiv.onboarding.step." + name);
        EXPECT_TRUE(waitFor([card] { return card->opacity() == 1; })) << name;
        // This wait is in real time, not on the program's clock: it runs the event loop so that
        // pending layout settles before the button's position is used for a click.
        QTest::qWait(50);
        // Read before the click, because the press may already move the flow to complete, and the
        // step could then no longer be told from the state.
        bool askingForTheMicrophone = state.currentStep() == Step::micPermission;
        // A display with no sound server answering hears of the server
        // before any press, and the press moves on.
        const bool serverAnswers = !QMediaDevices::audioOutputs().isEmpty() || !QMediaDevices::audioInputs().isEmpty();
        // Any audio device, in or out, counts as an answering server. A machine with speakers and
        // no microphone thus skips this branch and meets the no-microphone notice after the click;
        // only one with both lists empty gets the notice checked here, before the click.
        if (askingForTheMicrophone && !serverAnswers) {
            EXPECT_EQ(textOf(card, "kiv.onboarding.micPermission.notice").toStdString(), MicPermissionStepModel::kNoSoundServerNotice);
            EXPECT_EQ(next->property("label").toString(), "Continue");
            QDir().mkpath("screenshots");
            EXPECT_TRUE(grabXScreen().save("screenshots/onboarding-microphone-no-sound-server.png"));
        }
        click(next);
        // The microphone's answer comes a moment after the click.
        if (askingForTheMicrophone && serverAnswers)
            answerTheMicrophoneStep(state);
    }
    // With a microphone the step moves on by itself; without one it says
    // so, and Continue moves on.
    void answerTheMicrophoneStep(OnboardingStateModel& state)
    {
        // The notice may be null, so the wait below tests the pointer before asking whether it is
        // visible. The step counts as answered when the flow completes or when the notice shows,
        // whichever the machine's audio devices bring about.
        auto* notice = shown("kiv.onboarding.step.micPermission") ? program.item("kiv.onboarding.micPermission.notice") : nullptr;
        ASSERT_TRUE(waitFor([&] { return state.currentStep() == Step::complete || (notice && notice->isVisible()); }));
        if (state.currentStep() == Step::complete)
            return;
        // The wait ended without completion, so the notice is known to exist and to be visible
        // here.
        EXPECT_EQ(notice->property("text").toString().toStdString(), MicPermissionStepModel::kNoMicrophoneNotice);
        auto* next = shown("kiv.onboarding.micPermission.button");
        EXPECT_EQ(next->property("label").toString(), "Continue");
        click(next);
        EXPECT_TRUE(waitFor([&] { return state.currentStep() == Step::complete; }));
    }
    // Ticks both legal boxes and moves through the steps up to `target`.
    void walkTo(OnboardingStateModel& state, Step target)
    {
        // Each row also holds a link that opens a page, so the click goes to the row's "box" child
        // and not to the row.
        for (const char* box : { "kiv.onboarding.legal.terms", "kiv.onboarding.legal.privacy" })
            click(shown(box)->findChild<QQuickItem*>("box"));
        std::string before;
        // `target` must be the current step or one still ahead, as the flow only moves forward
        // here. The name is read before moveOn, which changes the step; it then becomes the
        // `before` that the next round waits to see gone.
        while (state.currentStep() != target) {
            std::string name = state.stepName().toStdString();
            moveOn(state, before);
            before = name;
        }
        // The last step left has faded out by the time this returns, which is why callers can go
        // on with button(step, "").
        EXPECT_TRUE(waitFor([&] { return program.item(("kiv.onboarding." + before + ".button").c_str()) == nullptr; }));
    }
    void expectProgress(OnboardingStateModel& state)
    {
        auto* track = program.item("kiv.onboarding.progressTrack");
        auto* fill = program.item("kiv.onboarding.progressFill");
        ASSERT_TRUE(track && fill);
        // Step 3 on a track 400 wide expects a fill of 120, and step 10 fills it. The width is
        // polled to within half a pixel, so it need not be right at the first look.
        double expected = track->width() * state.step() / 10.0;
        EXPECT_TRUE(waitFor([&] { return std::abs(fill->width() - expected) < 0.5; })) << state.stepName().toStdString() << " " << fill->width();
    }
};

TEST_F(OnboardingDesktopTest, AFirstLaunchWalksFromTheLegalStepToTheShellAndTheNextLaunchSkipsIt)
{
    serveChatModel();
    auto* state = openOnboarding();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->currentStep(), Step::legal);
    EXPECT_TRUE(program.shell().showOnboarding());
    expectProgress(*state);

    auto* legal = shown("kiv.onboarding.step.legal");
    EXPECT_TRUE(waitFor([legal] { return legal->opacity() == 1; }));
    EXPECT_EQ(textOf(legal, "title"), "Welcome to Kiv.");
    EXPECT_EQ(textOf(legal, "subtitle"), "Built for you, not for us.");
    auto* proceed = button("legal", "");
    // The spy starts before any click, so its count covers every step change from here: none while
    // a box is unticked, exactly one after the accepted click.
    QSignalSpy steps(state, &OnboardingStateModel::stepChanged);
    // Neither box, then only one: the button ignores the click.
    for (const char* box : { "", "kiv.onboarding.legal.terms" }) {
        // The first round has an empty name and ticks nothing; the second ticks the terms only.
        // Both must leave the button disabled and the step unchanged.
        if (*box)
            click(shown(box)->findChild<QQuickItem*>("box"));
        EXPECT_FALSE(proceed->property("isEnabled").toBool()) << box;
        click(proceed);
        EXPECT_EQ(steps.count(), 0) << box;
    }
    click(shown("kiv.onboarding.legal.privacy")->findChild<QQuickItem*>("box"));
    EXPECT_TRUE(proceed->property("isEnabled").toBool());
    click(shown("kiv.onboarding.legal.terms")->findChild<QQuickItem*>("link"));
    // Exactly one address: ticking the boxes earlier opened nothing.
    EXPECT_EQ(opened, std::vector<std::string> { "https://kiv.qavo.ai/legal#terms" });
    QTest::qWait(300);
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/onboarding-legal.png"));
    click(proceed);
    EXPECT_EQ(steps.count(), 1);
    EXPECT_EQ(state->currentStep(), Step::ollamaInstall);

    // The three introductions show their cards.
    std::string before = "legal";
    // The name is taken before moveOn for the same reason as in walkTo. The loop starts with
    // "legal" as the step left behind, since the click above has just moved past it.
    while (state->currentStep() != Step::complete) {
        std::string name = state->stepName().toStdString();
        expectProgress(*state);
        if (state->currentStep() == Step::explainer) {
            auto* next = button(name, before);
            auto* card = shown("kiv.onboarding.step.explainer");
            EXPECT_EQ(textOf(card, "title"), "A few things to know.");
            EXPECT_EQ(textOf(card, "subtitle"), "");
            EXPECT_EQ(next->property("label").toString(), "Got it");
            EXPECT_EQ(next->width(), 180);
            EXPECT_TRUE(waitFor([card] { return card->opacity() == 1; }));
            EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/onboarding-explainer.png"));
        }
        if (state->currentStep() == Step::workbenchIntro) {
            auto* card = shown("kiv.onboarding.step.workbenchIntro");
            EXPECT_EQ(textOf(card, "title"), "The Workbench.");
            EXPECT_EQ(textOf(card, "subtitle"), "The strip at the bottom is your way in.");
            QStringList bodies;
            collectTexts(card, "body", bodies);
            // The card may hold several body texts, so this one is looked for among them, and its
            // position does not matter.
            EXPECT_TRUE(bodies.contains("Toggle it on to hand your prompts to a coding-agent program on your computer (such as Claude "
                                        "Code, once it is installed) that can edit files and build mods. Off keeps everything on the fast "
                                        "local model."))
                << bodies.join("|").toStdString();
        }
        if (state->currentStep() == Step::dockIntro) {
            auto* card = shown("kiv.onboarding.step.dockIntro");
            EXPECT_EQ(textOf(card, "title"), "The Dock.");
            EXPECT_EQ(textOf(card, "subtitle"), "Your mods live here.");
        }
        if (state->currentStep() == Step::zuraziruSetup) {
            EXPECT_EQ(textOf(shown("kiv.onboarding.step.zuraziruSetup"), "title"), "Power-up: Claude Code.");
        }
        moveOn(*state, before);
        before = name;
    }
    EXPECT_EQ(state->progress(), 1.0);

    ASSERT_TRUE(waitFor([this] { return !program.shell().showOnboarding(); }));
    // A fresh UserDefaults reads the settings file itself, so this proves that the flag reached
    // the disk and not just the running program's memory. The relaunch below depends on that.
    EXPECT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").boolForKey(DesktopShellModel::kOnboardingCompletedKey));
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([this] { return !program.seedMessages.empty(); }));
    // Leaves time for a second message to arrive, so that the comparison with a one-element list
    // also catches a seed sent twice.
    QTest::qWait(50);
    EXPECT_EQ(program.seedMessages, (std::vector<nlohmann::json> { { { "seedMessage", "Ready." } } }));

    program.relaunch();
    // Checked before the splash is passed: the new launch must know from the start that onboarding
    // is done, not hide the layer later.
    EXPECT_FALSE(program.shell().showOnboarding());
    ASSERT_TRUE(program.passSplash());
    EXPECT_EQ(program.item("kiv.onboarding"), nullptr);
}

TEST_F(OnboardingDesktopTest, WithoutALocalModelServerTheLayerOpensAtTheConcierge)
{
    auto* state = openOnboarding();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->currentStep(), Step::concierge);
    EXPECT_EQ(textOf(shown("kiv.onboarding.step.concierge"), "title"), "Let's get you set up.");
    expectProgress(*state);

    // The concierge's own delayed advance, due after the user moved on,
    // leaves the legal step in place.
    state->advanceLater(static_cast<int>(OnboardingStateModel::kConciergeAdvanceDelay.count()));
    // No Ollama here: the concierge leads to its installer, the way to skip below it.
    ASSERT_TRUE(shown("kiv.onboarding.concierge.installOllama"));
    auto* lookAgain = shown("kiv.onboarding.concierge.lookAgain");
    auto* skip = shown("kiv.onboarding.concierge.skip");
    ASSERT_NE(lookAgain, nullptr);
    ASSERT_NE(skip, nullptr);
    // The footer turns to the installer once the probe has found no server,
    // and its row places the skip link beside "Look again" after that.
    ASSERT_TRUE(waitFor([&] { return lookAgain->isVisible() && skip->isVisible() && skip->x() > lookAgain->x(); }));
    // The centre is compared in window coordinates because a click is sent to that point, and one
    // below the window's edge would reach nothing.
    auto centre = skip->mapToScene(QPointF(skip->width() / 2, skip->height() / 2));
    ASSERT_LT(centre.y(), program.mainWindow()->height()) << "the skip link lies below the window";
    click(skip);
    ASSERT_EQ(state->currentStep(), Step::legal);
    program.clock.advance(OnboardingStateModel::kConciergeAdvanceDelay);
    EXPECT_EQ(state->currentStep(), Step::legal);
    EXPECT_TRUE(program.shell().showOnboarding());
}

TEST_F(OnboardingDesktopTest, ThePrivacyPageNamesTheOutsideServicesAndFollowsLocalOnlyMode)
{
    serveChatModel();
    auto* state = openOnboarding();
    ASSERT_NE(state, nullptr);
    walkTo(*state, Step::straightUp);
    auto* page = shown("kiv.onboarding.step.straightUp");
    ASSERT_TRUE(waitFor([page] { return page->opacity() == 1; }));
    EXPECT_EQ(textOf(page, "title"), "Straight Up");
    EXPECT_EQ(textOf(page, "subtitle"), "The honest version, before we go any further.");
    QStringList paragraphs;
    collectTexts(page, "paragraph", paragraphs);
    // An ASSERT, because the checks below index up to paragraphs[3].
    ASSERT_EQ(paragraphs.size(), 4) << paragraphs.join("|").toStdString();
    // The paragraph is rich text, so the match includes the markup around its lead.
    EXPECT_TRUE(paragraphs[1].startsWith("<b><font color=\"#ffffff\">ElevenLabs — the voices.</font></b> When Kiv speaks")) << paragraphs[1].toStdString();
    // Each outside service a default setup reaches, and how to turn it off.
    EXPECT_TRUE(paragraphs[2].contains("Cloud chat — only with a key.")) << paragraphs[2].toStdString();
    EXPECT_TRUE(paragraphs[2].contains("Remove the key to stop.")) << paragraphs[2].toStdString();
    EXPECT_FALSE(paragraphs[2].contains("bundled model")) << "chat runs on Ollama; no model is bundled";
    for (const char* named : { "Pollinations", "DuckDuckGo", "Local-Only Mode in Settings → Security" })
        EXPECT_TRUE(paragraphs[3].contains(named)) << named << ": " << paragraphs[3].toStdString();
    auto* note = program.item("kiv.onboarding.straightUp.note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->property("text").toString(),
        "Music and video reach Suno or Runway only once you give Kiv a key for them. Local-Only Mode turns off music, video, web search and "
        "the hosted picture fallback at once.");

    // The switch thrown on another thread swaps the note on the page as it stands.
    auto& config = *program.app->core().shared->appConfig;
    // The main thread is blocked in join while the setter runs, so the setter must not wait for
    // the main thread. The note can change only afterwards, when waitFor lets the event loop run.
    std::thread([&config] { ASSERT_TRUE(config.setLocalOnlyMode(true)); }).join();
    EXPECT_TRUE(waitFor([note] { return note->property("text").toString().startsWith("🔒 Local-Only Mode is on."); }));
    EXPECT_EQ(note->property("text").toString(),
        "🔒 Local-Only Mode is on. Music, video, web search, and the cloud image fallback are disabled. Turn it off in Settings if you need them.");
    // The same pointer as before: the note changed in place, and the page was not built anew,
    // which would lose the reader's scroll position.
    EXPECT_EQ(program.item("kiv.onboarding.step.straightUp"), page);
    QTest::qWait(100);
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/onboarding-straight-up.png"));

    // The link's block scrolled into view, as the person would scroll to it.
    auto* link = findItem(page, "link");
    ASSERT_NE(link, nullptr);
    auto* scroll = program.item("kiv.onboarding.straightUp.scroll");
    // A ScrollView's contentItem is its Flickable, and the Flickable has a contentItem of its own
    // that holds the scrolled items. Both levels are needed, the first for contentY and the second
    // for positions within the page.
    auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    // Where the page runs past the window's bottom a scroll bar says so
    // before anything has scrolled.
    if (flickable->property("contentHeight").toDouble() > flickable->height()) {
        QQuickItem* bar = nullptr;
        // The scroll bar is recognised by class name, as its C++ class is not public Qt API. The
        // orientation check picks the vertical bar, since a ScrollView can have a horizontal one
        // too.
        for (auto* child : scroll->findChildren<QQuickItem*>())
            if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical)
                bar = child;
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(waitFor([bar] { return bar->isVisible() && bar->opacity() > 0.5; })) << "nothing shows that Straight Up scrolls";
    }
    auto* scrolled = flickable->property("contentItem").value<QQuickItem*>();
    double linkTop = link->mapToItem(scrolled, QPointF(0, 0)).y();
    // Aims 20 above the link but stays within the scroll range. With content 1200 high in a view
    // of 600, a link at 900 gives min(880, 600) = 600, and one at 10 gives max(0, -10) = 0.
    // Content shorter than the view also gives 0.
    flickable->setProperty("contentY", std::max(0.0, std::min(linkTop - 20, flickable->property("contentHeight").toDouble() - flickable->height())));
    QTest::qWait(50);
    click(link);
    EXPECT_EQ(opened, std::vector<std::string> { "https://elevenlabs.io/privacy" });
    EXPECT_EQ(state->currentStep(), Step::straightUp);
    click(button("straightUp", ""));
    EXPECT_EQ(state->currentStep(), Step::micPermission);
    ASSERT_TRUE(config.setLocalOnlyMode(false));
}

TEST_F(OnboardingDesktopTest, TheLastStepWaitsBehindTheFinishingCoverForAPullThatStillRuns)
{
    serveChatModel();
    auto rest = std::make_shared<kiv::test::ChunkGate>();
    // The first chunk goes out at once and sets the state checked later: 50 of 100 reads as "50% ·
    // pulling manifest". The second waits for the gate, so the pull stays unfinished for as long
    // as the test needs.
    program.ollama.reply("POST", "/api/pull",
        { .chunks = { { .bytes = R"({"status":"pulling manifest","total":100,"completed":50})" "\n" },
              { .bytes = R"({"status":"success"})" "\n", .gate = rest } } });
    auto* state = openOnboarding();
    ASSERT_NE(state, nullptr);
    // The pull has a thread of its own because it lasts until the gated line arrives, while this
    // thread must keep clicking and running the event loop.
    std::thread pull([this] { program.app->onboarding().installer().pullModel("qwen2.5:7b"); });
    // However the test ends, the pull gets its last line and its thread ends.
    auto endPull = qScopeGuard([&] {
        // A failed ASSERT returns early, and destroying a std::thread that is still joinable
        // terminates the process. The gate opens before the join, which would otherwise wait for a
        // line that never comes. Being declared after `pull`, the guard also runs before the
        // thread object is destroyed.
        rest->open();
        if (pull.joinable())
            pull.join();
    });
    walkTo(*state, Step::micPermission);
    // The pull must be under way before the last step completes; otherwise the flow could finish
    // with nothing to wait for and no cover to check.
    ASSERT_TRUE(waitFor([this] { return program.app->onboarding().installer().modelPhase().status == "pulling manifest"; }));
    click(button("micPermission", ""));
    // Where no sound server answers, the press alone has reached complete and this returns at
    // once.
    answerTheMicrophoneStep(*state);
    ASSERT_EQ(state->currentStep(), Step::complete);

    auto& coordinator = program.app->onboarding().coordinator();
    EXPECT_TRUE(coordinator.awaitingModelPull());
    auto* cover = shown("kiv.onboarding.finishing");
    EXPECT_TRUE(waitFor([cover] { return cover->isVisible(); }));
    EXPECT_EQ(coordinator.finishingDetail(), "Downloading qwen2.5:7b");
    EXPECT_EQ(coordinator.finishingStatus(), "50% · pulling manifest");
    // The step is complete, yet the layer stays and no seed message has gone out: the handover to
    // the shell as a whole waits for the pull.
    EXPECT_TRUE(program.shell().showOnboarding());
    EXPECT_TRUE(program.seedMessages.empty());

    // From here the test ends the pull itself, in the guard's order: gate first, then join. Only
    // after that can the layer close.
    endPull.dismiss();
    rest->open();
    pull.join();
    ASSERT_TRUE(waitFor([this] { return !program.shell().showOnboarding(); }));
    ASSERT_TRUE(waitFor([this] { return !program.seedMessages.empty(); }));
    EXPECT_TRUE(program.app->core().settings.boolForKey(DesktopShellModel::kOnboardingCompletedKey));
}

TEST(StraightUpContentMapTest, TheShippedFileIsTheBuiltInTextAndOnlyHttpsLinksOpen)
{
    QFile shipped(":/Kiv/Desktop/straight-up.md");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    auto parsed = onboarding::StraightUpContent::parse(shipped.readAll().toStdString());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->sameWording(onboarding::StraightUpContent::fallback()));
    // The loader must give the same wording too, whether it took the text from the resource or
    // from the built-in copy.
    EXPECT_TRUE(loadStraightUpContent().sameWording(onboarding::StraightUpContent::fallback()));

    // Four paragraphs come out as an intro and two sections: the two without a link become the
    // intro's body and rest, and each one with a link becomes a section. The sample pairs an http
    // link with an https one, and puts angle brackets both in plain text and in a bold lead.
    auto content = onboarding::StraightUpContent::parse("## Title\nT\n## Subhead\nS\n## Body\nIntro <b>not bold</b>.\n\nMore.\n\n"
                                                         "Plain [x](http://a)\n\n**Lead <i>** Safe [y](https://example.com/p)\n");
    ASSERT_TRUE(content);
    auto map = straightUpContentMap(*content);
    auto sections = map.value("sections").toList();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_FALSE(sections[0].toMap().value("linkOpens").toBool());
    // The address is kept even though the link does not open; `linkOpens` alone tells the two
    // apart.
    EXPECT_EQ(sections[0].toMap().value("linkURL").toString(), "http://a");
    EXPECT_TRUE(sections[1].toMap().value("linkOpens").toBool());
    // A lead is wrapped in markup, so its own angle brackets are escaped to show as typed. The
    // link's text is left out of the paragraph.
    EXPECT_EQ(sections[1].toMap().value("leadParagraph").toString(), "<b><font color=\"#ffffff\">Lead &lt;i&gt;</font></b> Safe");
    // With no lead there is no wrapping, and the text comes through exactly as written, brackets
    // included. Whatever displays it can tell the two cases apart by `hasLead`.
    EXPECT_EQ(map.value("intro").toMap().value("body").toString(), "Intro <b>not bold</b>.");
    EXPECT_EQ(map.value("intro").toMap().value("rest").toString(), "More.");
    EXPECT_FALSE(map.value("intro").toMap().value("hasLead").toBool());
}

} // namespace
} // namespace kiv::desktop::test
