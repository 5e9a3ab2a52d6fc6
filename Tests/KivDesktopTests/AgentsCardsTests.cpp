// The Agents app's cards in the running desktop: each writes into the
// profile under edit, and the frame's debounced save stores it through the
// brain's gateway, whose request lines the program writes on its output.

#include "AgentsDesktopFixture.h"
#include "QtLog.h"
#include "XScreen.h"

#include "KivAgents/AgentConfig.h"
#include "KivAgents/AgentVoiceChoices.h"
#include "KivAgents/AgentsAppModel.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivNotifications/NotificationCenter.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Drives the Agents app's view model and QML items inside one running desktop that the whole suite
// shares, then checks what the view shows and what the brain stores. Edits wait on a hand-driven
// clock: settle() moves it past the save delay and returns once the save's notification has
// arrived, after which brainAgent() reads the stored document. Agents, settings and request lines
// outlive a case, so request counts are compared with a count taken beforehand, and cases that
// store profile edits do so on an agent fresh from created().
class AgentsCardsTest : public ::testing::Test {
protected:
    // The brain must be running before the app opens, since openAgentsApp() waits for a loaded
    // profile. The log starts before the app too, so what opening it writes is judged with the
    // first case. A failure here leaves s_app.model null, which SetUp() reports.
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<AgentsDesktop>();
        ASSERT_TRUE(waitFor([] { return s_desktop->app->brainHost().isRunning(); }));
        s_log = std::make_unique<QtLog>();
        s_app = openAgentsApp(*s_desktop);
    }
    // Runs in the reverse order of the setup: s_app holds plain pointers into the desktop's
    // window, so they are cleared before the desktop that owns their targets goes.
    static void TearDownTestSuite()
    {
        s_app = {};
        s_log.reset();
        s_desktop.reset();
    }

    // The view settles each size and colour once: QML finds no binding loop
    // in it, whatever the case opened or changed.
    void TearDown() override
    {
        // The log gathers lines for the whole suite, so this list also holds the loops reported by
        // earlier cases; s_heard says how many to skip.
        const auto loops = s_log->linesWith("Binding loop");
        // The min keeps the start iterator within the list even if it is now shorter than s_heard.
        for (auto line = loops.begin() + static_cast<std::ptrdiff_t>(std::min(s_heard, loops.size())); line != loops.end(); ++line)
            ADD_FAILURE() << *line;
        s_heard = loops.size();
    }

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the case's body, so vm() is not reached through a
        // null model.
        ASSERT_TRUE(s_app.model) << "the Agents app did not open with a profile under edit";
        // The callback captures this, so the token is kept in the fixture object, which gtest
        // makes anew for each case; saved therefore starts empty every time.
        m_savedToken = notify::NotificationCenter::defaultCenter().addObserver(std::string(agents::AgentsAppModel::kVoiceConfigSaved),
            [this](const notify::Notification& posted) { saved.push_back(posted.userInfo); });
    }

    static AgentsDesktop& desktop() { return *s_desktop; }
    static AgentsAppViewModel& vm() { return *s_app.model; }
    static QVariant shown(const char* key) { return vm().profile().value(QString::fromLatin1(key)); }
    static std::string editID() { return vm().editID().toStdString(); }
    static QQuickItem* item(const QString& name) { return s_app.item(name); }

    // Counts since the desktop started, not since the case began. The path is matched up to the
    // word after it, so an id that merely begins with this one is not counted.
    static int puts(const std::string& id) { return desktop().gatewayRequests("PUT", "/v1/agents/" + id); }
    static bool putsReach(const std::string& id, int count)
    {
        // Waits for at least the count, then counts again for equality. With 4 expected, a fifth
        // request already written fails the check instead of passing as enough; one sent after the
        // second count goes unseen.
        return waitFor([&] { return puts(id) >= count; }) && puts(id) == count;
    }

    // Moves the clock past the save delay and waits for that save's post.
    void settle()
    {
        // Taken before the clock moves, because advancing it may run the save at once. An edit
        // must be pending: with nothing to save no post comes, and the wait fails.
        auto before = saved.size();
        desktop().clock.advance(agents::AgentsAppModel::kSaveDelay);
        ASSERT_TRUE(waitFor([&] { return saved.size() > before; }));
    }

    // A new user-made agent under edit, past its switch guard.
    static std::string created(const QString& name)
    {
        // Shared, so a reply that comes after the wait gave up writes to a
        // flag that still exists.
        auto done = std::make_shared<bool>(false);
        // The answer comes through the brain, so the new id can be read from editID() only after
        // done has run.
        vm().model().createAgent(name.toStdString(), "AI assistant", [done] { *done = true; });
        EXPECT_TRUE(waitFor([&] { return *done; }));
        desktop().clock.advance(agents::AgentsAppModel::kSwitchGuard);
        return editID();
    }

    // Runs out the switch guard as well, so a case can switch back and forth without meeting it.
    // This moves the same clock that the save delay is measured on.
    static void switchTo(const std::string& id)
    {
        vm().switchTo(QString::fromStdString(id));
        desktop().clock.advance(agents::AgentsAppModel::kSwitchGuard);
    }

    static void openSection(const char* key)
    {
        // The function is found by name at run time and takes QVariant arguments, as an untyped
        // QML function does, so both values are wrapped.
        QMetaObject::invokeMethod(s_app.view, "setSectionExpanded", Q_ARG(QVariant, QString::fromLatin1(key)), Q_ARG(QVariant, true));
    }

    static inline std::unique_ptr<AgentsDesktop> s_desktop;
    static inline std::unique_ptr<QtLog> s_log;
    // How many binding loop lines earlier cases have already reported; without it one loop would
    // fail every case that follows.
    static inline std::size_t s_heard = 0;
    static inline OpenedAgentsApp s_app;
    // The payloads of the voice-config posts heard during this case, oldest first; settle()
    // watches its size and the voice case compares its last entry.
    std::vector<nlohmann::json> saved;
    notify::ObserverToken m_savedToken;
};

TEST_F(AgentsCardsTest, TheIdentityCardShowsTheProfilesOrbSealAndLevel)
{
    switchTo("vello");
    auto* seal = item("kiv.agents.identity.seal");
    ASSERT_TRUE(seal);
    EXPECT_TRUE(seal->isVisible());
    EXPECT_EQ(seal->property("toolTipText").toString(), "Built-in agent");

    // Attached before the agent is created, so the row's insertion is checked as it happens; in
    // Fatal mode a broken model signal aborts the program.
    QAbstractItemModelTester rows(vm().agentRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy names(&vm(), &AgentsAppViewModel::editNameChanged);
    QSignalSpy profile(&vm(), &AgentsAppViewModel::profileChanged);
    auto id = created("Iris");
    EXPECT_FALSE(seal->isVisible()) << "a user-made agent shows its name alone";
    EXPECT_GE(names.count(), 1);
    EXPECT_GE(vm().agentRows()->indexOf("id", QString::fromStdString(id)), 0) << "the new profile has its row";
    auto* orb = item("kiv.agents.identity.orb");
    ASSERT_TRUE(orb);
    EXPECT_EQ(orb->width(), 290);
    auto colour = orb->property("color").value<QColor>();
    EXPECT_NEAR(colour.hsvHueF(), 0.55, 0.01);
    EXPECT_NEAR(colour.hsvSaturationF(), 0.7, 0.01);
    EXPECT_NEAR(colour.valueF(), 0.9, 0.01);
    names.clear();
    profile.clear();
    // The side is 290 times the scale, held between 160 and 440: 1.2 gives 348, 2.5 would give 725
    // and stops at 440, and 0.3 would give 87 and stops at 160.
    for (auto [scale, side] : { std::pair { 1.2, 348.0 }, { 2.5, 440.0 }, { 0.3, 160.0 } }) {
        vm().setNumber("orbScale", scale);
        EXPECT_NEAR(orb->width(), side, 0.001) << scale;
    }
    EXPECT_EQ(profile.count(), 3);
    EXPECT_EQ(names.count(), 0) << "an orb edit leaves the name's signal quiet";

    auto* dot = item("kiv.agents.identity.levelDot");
    auto* picker = item("kiv.agents.accessLevel");
    ASSERT_TRUE(dot && picker);
    // Level 7 has no entry in the picker, so nothing is selected there (-1), while the dot still
    // gets a colour.
    vm().setAccessLevel(7);
    EXPECT_EQ(dot->property("color").value<QColor>(), QColor("purple"));
    EXPECT_EQ(picker->property("currentIndex").toInt(), -1);

    // Stores the orb and level edits made so far, so that the count below starts with nothing
    // pending.
    settle();
    int before = puts(id);
    vm().setAccessLevel(2);
    // The second change falls within the first one's save delay, so the two are stored by a single
    // request that carries the later level, 3.
    desktop().clock.advance(300ms);
    vm().setAccessLevel(3);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 3);
    settle();
    EXPECT_TRUE(putsReach(id, before + 1));
    EXPECT_EQ(desktop().brainAgent(id).value("accessLevel", -1), 3);
}

// In every theme the cards' captions (the theme's secondary ink, made to
// read) read on the card as the X server shows them: the Identity card's
// "Permissions" and its role line.
TEST_F(AgentsCardsTest, InEveryThemeTheCardsCaptionsReadOnTheXScreen)
{
    auto* window = s_app.window;
    auto& theme = desktop().app->shell().parts().theme;
    const auto before = theme.modeName();
    // The theme belongs to the shared desktop, so the guard puts it back even when an ASSERT
    // leaves the loop early.
    const auto restore = qScopeGuard([&] { theme.setModeName(before); });
    for (const char* mode : { "white", "glass", "black", "jetBlack" }) {
        theme.setModeName(mode);
        const auto name = theme.displayName();
        for (const char* caption : { "kiv.agents.identity.permissionsCaption", "kiv.agents.identity.role" }) {
            auto* shown = item(caption);
            ASSERT_TRUE(shown && shown->isVisible()) << caption;
            EXPECT_GE(settledLabelContrastOnX(window, shown, QString("agents-caption-%1-%2").arg(caption, name)), 4.5)
                << caption << " in the " << name.toStdString() << " theme";
        }
    }
}

TEST_F(AgentsCardsTest, TheAppearanceCardShowsDefaultsStoresMovedValuesAndSavesAStyleAtOnce)
{
    auto id = created("Orla");
    openSection("appearance");
    // These flags open the slider groups. The sliders are looked up only after a wait, since their
    // items need not exist as soon as the flags are set.
    for (const auto* flag : { "avatarSettings", "avatarColor", "nameColor" })
        vm().setLayoutFlag(flag, true);
    QQuickItem* scale = nullptr;
    ASSERT_TRUE(waitFor([&] { return (scale = item("kiv.agents.slider.orbScale")) != nullptr; }));
    EXPECT_EQ(scale->property("shownText").toString(), "1.00");
    EXPECT_EQ(item("kiv.agents.slider.orbExplosion")->property("shownText").toString(), "0.13");
    EXPECT_EQ(item("kiv.agents.slider.orbColorHue")->property("shownText").toString(), "0.55");
    EXPECT_FALSE(vm().model().hasPendingSave()) << "opening the groups is no edit";
    // The values shown above are defaults filled in for display; the stored document has no such
    // field until a slider is moved.
    EXPECT_FALSE(desktop().brainAgent(id).contains("orbScale"));

    // Ends on the default on purpose: 1.5 and then 1.0 must store 1.0, not drop the field as if it
    // had never been touched.
    vm().setNumber("orbScale", 1.5);
    vm().setNumber("orbScale", 1.0);
    vm().setNumber("orbColorSpread", 0.4);
    auto appearance = item("kiv.agents.identity.orb")->property("appearance").toMap();
    // One stored number, orbColorSpread, feeds two values of the orb's appearance, its saturation
    // and its colour spread.
    EXPECT_DOUBLE_EQ(appearance["saturation"].toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(appearance["colorSpread"].toDouble(), 0.4);
    settle();
    auto stored = desktop().brainAgent(id);
    EXPECT_EQ(stored.value("orbScale", 0.0), 1.0) << "a slider brought back to its default keeps the field";
    EXPECT_EQ(stored.value("orbColorSpread", 0.0), 0.4);

    // The style is shown for the active agent before its save is answered.
    int before = puts(id);
    // Choosing a new style sends two requests: one at once, without the clock moving (before + 1),
    // and the debounced save that settle() releases (before + 2).
    vm().chooseStyle("pulse");
    EXPECT_EQ(desktop().app->hosts().parts().services.activeAgent().selectedOrbAvatar(), "pulse");
    EXPECT_TRUE(item("kiv.agents.style.pulse")->property("selected").toBool());
    EXPECT_TRUE(putsReach(id, before + 1));
    settle();
    EXPECT_TRUE(putsReach(id, before + 2));
    // Choosing the same style again still sends the immediate request, hence before + 3, but
    // leaves no debounced save behind.
    vm().chooseStyle("pulse");
    EXPECT_FALSE(vm().model().hasPendingSave()) << "the stored style again is no change";
    EXPECT_TRUE(putsReach(id, before + 3));
    EXPECT_EQ(desktop().brainAgent(id).value("orbAvatar", ""), "pulse");

    vm().chooseStyle("no-such-style");
    // An unknown id selects no tile, yet the orb is still given it. The ids are passed with their
    // length because a string view need not end in a null.
    for (const auto& style : agents::avatarStyles)
        EXPECT_FALSE(item(QString::fromUtf8("kiv.agents.style.") + QString::fromUtf8(style.id.data(), style.id.size()))->property("selected").toBool());
    EXPECT_EQ(item("kiv.agents.identity.orb")->property("styleID").toString(), "no-such-style");
    // Stores the last style now, so that no pending save runs on into the next case.
    settle();
}

TEST_F(AgentsCardsTest, ThePersonalityCardShowsDefaultsAndStoresPresetsPersonaAndAClearedGreeting)
{
    auto id = created("Pia");
    openSection("personality");
    QQuickItem* chattiness = nullptr;
    ASSERT_TRUE(waitFor([&] { return (chattiness = item("kiv.agents.dial.chattiness")) != nullptr; }));
    EXPECT_EQ(findItem(chattiness, "value")->property("text").toString(), "55%");
    EXPECT_EQ(findItem(item("kiv.agents.dial.sycophancy"), "value")->property("text").toString(), "20%");

    int before = puts(id);
    vm().choosePreset("technical");
    // Set after the preset to show that the persona is a field of its own: choosing one does not
    // move the selection back to the default preset.
    vm().setPersona("Default");
    EXPECT_TRUE(item("kiv.agents.preset.technical")->property("selected").toBool());
    EXPECT_FALSE(item("kiv.agents.preset.default")->property("selected").toBool());
    settle();
    EXPECT_TRUE(putsReach(id, before + 1));
    auto stored = desktop().brainAgent(id);
    // The expected texts come from the preset table itself, so rewording them needs no change
    // here. The index does depend on order: "technical" must stay the fourth entry.
    const auto& technical = agents::presets[3];
    EXPECT_EQ(stored.value("personalityPreset", ""), "technical");
    EXPECT_EQ(stored.value("voiceTone", ""), technical.voiceTone);
    EXPECT_EQ(stored.value("coreValues", ""), technical.coreValues);
    EXPECT_EQ(stored.value("persona", ""), "Default");
    // A preset writes its texts but not the dials, so a dial that was never moved stays out of the
    // document.
    EXPECT_FALSE(stored.contains("chattiness"));

    // Typed into the field and cleared again: the greeting is gone, not empty.
    auto* greeting = item("kiv.agents.field.greeting");
    ASSERT_TRUE(greeting);
    // Invokes the field's own signal, so the edit takes the path from the QML item to the profile
    // instead of calling the view model directly.
    QMetaObject::invokeMethod(greeting, "edited", Q_ARG(QString, "Hello there"));
    settle();
    EXPECT_EQ(desktop().brainAgent(id).value("greeting", ""), "Hello there");
    QMetaObject::invokeMethod(greeting, "edited", Q_ARG(QString, ""));
    settle();
    EXPECT_FALSE(desktop().brainAgent(id).contains("greeting")) << desktop().brainAgent(id).dump();
}

TEST_F(AgentsCardsTest, TheVoiceCardListsTheInstalledVoicesAndSharesThePiperChoice)
{
    std::vector<QString> labels;
    for (const auto& option : vm().engineOptions())
        labels.push_back(option.toMap()["label"].toString());
    EXPECT_EQ(labels, (std::vector<QString> { "KIV (Piper, on-device)", "ElevenLabs (cloud)", "System (espeak-ng)" }));
    EXPECT_EQ(vm().piperVoices(), (QVariantList { QVariantMap { { "id", "yarrick" }, { "label", "Yarrick" } } })) << "no voices installed";

    std::filesystem::path voices = desktop().app->core().layout.data + "/voices";
    std::filesystem::create_directories(voices);
    // A voice is a file ending in "_piper.onnx": "tulla_piper.onnx" gives the id "tulla" and the
    // label "Tulla", and notes.txt is passed over. Capitals sort first, so Zader comes before
    // tulla. Yarrick, listed while the folder had no voices, is no longer offered.
    for (const auto* file : { "vadi_piper.onnx", "tulla_piper.onnx", "Zader_piper.onnx", "notes.txt" })
        std::ofstream(voices / file) << "model";
    std::vector<QString> ids;
    for (const auto& option : vm().piperVoices())
        ids.push_back(option.toMap()["id"].toString() + "/" + option.toMap()["label"].toString());
    EXPECT_EQ(ids, (std::vector<QString> { "Zader/Zader", "tulla/Tulla", "vadi/Vadi" }));
    EXPECT_TRUE(vm().piperHint().contains("`~/"));

    auto& settings = desktop().app->core().settings;
    // Neither agent has chosen a Piper voice of its own here, so both the new one and vello show
    // this app-wide choice.
    ASSERT_TRUE(settings.setString(agents::kPiperVoiceKey, "yarrick"));
    auto first = created("Vox");
    EXPECT_EQ(shown("piperSelection").toString(), "yarrick");
    switchTo("vello");
    EXPECT_EQ(shown("piperSelection").toString(), "yarrick");

    // The app-wide key, then the profile, then the post.
    std::vector<std::string> order;
    auto token = notify::NotificationCenter::defaultCenter().addObserver(std::string(agents::kVoiceGlobalChanged), [&](const notify::Notification& posted) {
        // Notes the setting, the profile and the payload as they stand at the moment of the post.
        // Had the post come first, the entry would still show the old voice; a second post would
        // add a second entry.
        order.push_back(settings.stringForKey(agents::kPiperVoiceKey).value_or("") + "|" + vm().model().editConfig().piperVoiceID + "|" + posted.userInfo.dump());
    });
    switchTo(first);
    vm().choosePiperVoice("tulla");
    EXPECT_EQ(order, (std::vector<std::string> { R"(tulla|tulla|{"piperVoiceID":"tulla"})" }));
    // The voice was chosen while another agent was under edit, yet vello shows it too, because the
    // choice is app-wide.
    switchTo("vello");
    EXPECT_EQ(shown("piperSelection").toString(), "tulla");

    switchTo(first);
    vm().setText("voiceEngine", "elevenlabs");
    vm().setText("elevenLabsVoiceID", "21m00Tcm4TlvDq8ikWAM");
    // Moving to another engine and back must not clear the cloud voice's id.
    vm().setText("voiceEngine", "system");
    vm().setText("voiceEngine", "elevenlabs");
    EXPECT_EQ(shown("elevenLabsVoiceID").toString(), "21m00Tcm4TlvDq8ikWAM");
    desktop().clock.advance(agents::AgentsAppModel::kSaveDelay);
    nlohmann::json expected { { "agentID", first }, { "voiceEngine", "elevenlabs" }, { "piperVoiceID", "tulla" }, { "elevenLabsVoiceID", "21m00Tcm4TlvDq8ikWAM" },
        { "systemVoiceIdentifier", "" } };
    // Waits for the last payload to match instead of for a first post, since posts from earlier
    // edits in this case may already be in the list.
    EXPECT_TRUE(waitFor([&] { return !saved.empty() && saved.back() == expected; })) << (saved.empty() ? "" : saved.back().dump());

    auto system = vm().systemVoices();
    ASSERT_FALSE(system.empty()) << "espeak-ng lists its voices";
    EXPECT_TRUE(system.front().toMap()["label"].toString().contains(QString::fromUtf8(" \u2014 en"))) << "English voices come first";
}

TEST_F(AgentsCardsTest, ThePermissionsCardSwitchesTheAgentOffAndOnAndOffersOneFooterButton)
{
    switchTo("vello");
    // item() returns null for a button that does not exist, so these checks tell absent from
    // merely hidden: a built-in agent has the reset button, a user-made one the delete button.
    EXPECT_TRUE(item("kiv.agents.resetButton"));
    EXPECT_FALSE(item("kiv.agents.deleteButton"));
    auto id = created("Pam");
    EXPECT_FALSE(item("kiv.agents.resetButton"));
    EXPECT_TRUE(item("kiv.agents.deleteButton"));

    auto* power = item("kiv.agents.powerButton");
    ASSERT_TRUE(power);
    auto click = [&] { QMetaObject::invokeMethod(power, "clicked"); };
    vm().setAccessLevel(0);
    EXPECT_EQ(power->property("text").toString(), "Enable Agent");
    click();
    EXPECT_EQ(shown("accessLevel").toInt(), 1);
    // Level 0 means off. From 4 the first click gives 0 and the second gives 1; the 4 is not
    // remembered.
    vm().setAccessLevel(4);
    EXPECT_EQ(power->property("text").toString(), "Disable Agent");
    click();
    EXPECT_EQ(shown("accessLevel").toInt(), 0);
    click();
    EXPECT_EQ(shown("accessLevel").toInt(), 1) << "enabling restores CHAT, not the earlier level";

    // A named model is stored first, so that blanking the field is a real change and the result
    // cannot be just the model the agent was created with.
    vm().setText("preferredModel", "llama3.2:3b");
    settle();
    vm().setText("preferredModel", "");
    settle();
    // A blank model in an update gives the agent the local model in use, as
    // every road that makes or changes an agent does.
    auto stored = desktop().brainAgent(id);
    EXPECT_EQ(stored.value("preferredModel", "missing"), "gemma4:26b");
    EXPECT_EQ(stored.value("accessLevel", -1), 1);
}

// An embedding model typed into Preferred Model on the X keyboard: the
// brain's model choice refuses it, the field is put back on the model the
// agent keeps and the reason shows under it on the X screen.
TEST_F(AgentsCardsTest, AnEmbeddingModelTypedAsThePreferredModelShowsTheRefusalsReasonAndTheModelKept)
{
    const auto id = created("Fern");
    const auto kept = desktop().brainAgent(id).value("preferredModel", "");
    ASSERT_EQ(kept, "gemma4:26b");
    openSection("permissions");
    auto* field = item("kiv.agents.field.preferredModel");
    ASSERT_TRUE(waitUntilPlaced(s_app.window, field));
    clickOnX(s_app.window, field);
    // The field already holds the kept model's name, so it is emptied first; otherwise the typed
    // name would be mixed with it.
    runXdotool({ "key", "ctrl+a", "BackSpace" });
    constexpr std::string_view kEmbedding = "nomic-embed-text:latest";
    runXdotool({ "type", "--delay", "20", std::string(kEmbedding) });
    // Key presses travel through the X server and arrive later. The clock stands still meanwhile,
    // so no half-typed name is saved; it is moved only once the whole name is in the field.
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == QString::fromLatin1(kEmbedding); }))
        << field->property("text").toString().toStdString();
    const auto before = puts(id);
    desktop().clock.advance(agents::AgentsAppModel::kSaveDelay);
    // The refused update still reaches the gateway and counts as one request, so the count is
    // awaited here instead of the saved post that settle() needs.
    ASSERT_TRUE(putsReach(id, before + 1));

    auto* note = item("kiv.agents.modelNote");
    ASSERT_TRUE(note);
    // The refusal and the restored text follow the brain's answer, so both are awaited together
    // before the screen is read.
    ASSERT_TRUE(waitFor([&] { return vm().modelNoteRefused() && field->property("text").toString() == QString::fromStdString(kept); }))
        << vm().modelNote().toStdString() << " / " << field->property("text").toString().toStdString();
    EXPECT_TRUE(vm().modelNote().contains("nomic-embed-text:latest is an embedding model")) << vm().modelNote().toStdString();
    ASSERT_TRUE(waitUntilPlaced(s_app.window, note));
    // One rectangle around both the field and the note, with a margin of 4 on each side, so a
    // single picture serves both text checks.
    const QRect shownArea = onXScreen(*s_app.window, *field).united(onXScreen(*s_app.window, *note)).adjusted(-4, -4, 4, 4);
    auto screen = xScreenShowing(s_app.window, shownArea, "is an embedding model");
    keepXScreen(screen, "agents-preferred-model-refused");
    EXPECT_TRUE(showsText(screen, onXScreen(*s_app.window, *field), kept)) << readText(screen, onXScreen(*s_app.window, *field));
    EXPECT_TRUE(showsText(screen, onXScreen(*s_app.window, *note).adjusted(-2, -2, 2, 2), "The agent keeps gemma4:26b"))
        << readText(screen, onXScreen(*s_app.window, *note));
    EXPECT_EQ(desktop().brainAgent(id).value("preferredModel", ""), kept);

    // A chat model typed next is stored.
    vm().setText("preferredModel", "llama3.2:3b");
    settle();
    EXPECT_EQ(desktop().brainAgent(id).value("preferredModel", ""), "llama3.2:3b");
}

TEST_F(AgentsCardsTest, CardSizesAndTheCardLayoutComeFromTheSettings)
{
    auto& settings = desktop().app->core().settings;
    ASSERT_TRUE(settings.setString("kiv.agents.card.voice.size", "huge"));
    vm().setLayoutFlag("useCardLayout", true);
    EXPECT_EQ(vm().layout()["voiceSize"].toString(), "full") << "an unknown stored size reads as full";
    auto* voice = item("kiv.agents.section.voice");
    ASSERT_TRUE(voice);
    auto* card = findItem(voice, "sectionCard");
    ASSERT_TRUE(card);
    // Written on the QML item and read back from the settings on the next line without a wait: the
    // card passes its size on at once.
    card->setProperty("size", "small");
    EXPECT_EQ(settings.stringForKey("kiv.agents.card.voice.size"), "small");
    EXPECT_TRUE(card->isVisible());

    vm().setLayoutFlag("useCardLayout", false);
    // Each section holds both forms, the themed card and the plain one, and the flag swaps which
    // is visible.
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(findItem(voice, "plainSection")->isVisible());
    EXPECT_TRUE(item("kiv.agents.identityCard")->isVisible()) << "the top cards stay themed cards";
    // The flag lives in the shared desktop, so the card layout is turned on again for whichever
    // case runs next.
    vm().setLayoutFlag("useCardLayout", true);
}

} // namespace
} // namespace kiv::desktop::test
