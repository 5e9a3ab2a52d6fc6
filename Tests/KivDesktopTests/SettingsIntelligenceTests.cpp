// The Settings page's Intelligence section in the running desktop under
// Xvfb: the memory switch the brain's upkeep loop obeys, the tiles counted
// from the brain's own memory, the standing instructions the next chat turn
// carries to the local model, and the stored chats summarised, exported and
// cleared in the brain's conversation store.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivChat/ChatViewModel.h"
#include "KivConfig/AppConfig.h"
#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivMemory/Consolidation/ConsciousnessLoop.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivSQLite/BackupRunner.h"
#include "KivTheme/Theme.h"
#include "KivText/Text.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Both the scripted tag list and the brain's active model take this name, so the model the brain
// is told to use is one the local server offers.
constexpr std::string_view kLocalModel = "llama3.2:3b";
// The scripted answer to every chat request. chat() waits for a last message equal to it, so a
// turn counts as finished once exactly this text has arrived.
constexpr std::string_view kReply = "Madrid.";
// The Coder preset's text, compared as a whole with both the stored setting and the editor, so a
// change of wording in the preset has to be made here too.
constexpr std::string_view kCoder = "You are an expert programmer. Write clean, well-documented code.";

// One running desktop serves the whole suite, so whatever a test leaves behind is there for the
// next: memories, chats, settings, the theme. Tests therefore put switches back, finish with
// closeSection(), and compare against totals read from the index or the store instead of assuming
// an empty start. The brain runs on its own manual clock, apart from the program's clock, which
// lets a test move the upkeep loop forward without waiting.
class SettingsIntelligenceTest : public ::testing::Test {
protected:
    // The brain's clock has to exist before the program, whose options hand it over. The waits
    // then follow the start-up order: an active app, the boot guard, the splash, and last the
    // running brain, which the final line dereferences.
    static void SetUpTestSuite()
    {
        application();
        s_brainClock = std::make_shared<ManualScheduler>();
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) { options.brainScheduler = s_brainClock; });
        auto& program = *s_program;
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kLocalModel } } } } }.dump() });
        // The whole stream is one line of newline-delimited JSON. It carries the full text and
        // "done": true together, so a single record both delivers the answer and ends the turn.
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
            nlohmann::json line = { { "model", kLocalModel }, { "message", { { "role", "assistant" }, { "content", kReply } } }, { "done", true } };
            return { 200, { { "Content-Type", "application/x-ndjson" } }, line.dump() + "\n" };
        });
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        // The guard is held for a set time on the program's manual clock, so it would not lift by
        // waiting alone. One second beyond the hold puts the clock clearly past the limit.
        program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
        ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
        program.app->brainHost().brain()->setActiveLocalModel(std::string(kLocalModel));
    }
    static void TearDownTestSuite()
    {
        // Both statics are emptied here and not at process exit, the program ahead of the clock
        // its brain was given.
        s_program.reset();
        s_brainClock.reset();
    }

    static ShellProgram& program() { return *s_program; }
    // Dereferences the host's brain without a check, which relies on SetUpTestSuite having waited
    // for isRunning().
    static brain::Brain& runningBrain() { return *program().app->brainHost().brain(); }
    // The configuration the brain reads.
    static config::AppConfig& brainConfig() { return *runningBrain().context().shared->appConfig; }
    static QQuickWindow* window() { return program().mainWindow(); }
    static QQuickItem* item(const std::string& name) { return program().item(name.c_str()); }
    // Popups live in the window's overlay, beside the content.
    static QQuickItem* overlayItem(const std::string& name)
    {
        // The search starts one level above the content item, so its siblings are covered too. A
        // content item without a parent is searched by itself.
        auto* content = window()->contentItem();
        return findItem(content->parentItem() ? content->parentItem() : content, QString::fromStdString(name));
    }
    static QString text(const std::string& name)
    {
        // A missing item gives a text such as "(no kiv.settings.intelligence.status)", so a
        // comparison fails with the name in its message instead of crashing on a null pointer.
        auto* found = item(name);
        return found ? found->property("text").toString() : QString("(no %1)").arg(QString::fromStdString(name));
    }
    static bool shown(const std::string& name)
    {
        // Visibility in Qt Quick includes the parents, so an item inside a hidden card is not
        // shown. A missing item answers false as well, so EXPECT_FALSE(shown(...)) accepts both an
        // absent and a hidden one.
        auto* found = item(name);
        return found && found->isVisible();
    }

    static void click(QQuickItem* target) { clickWhenPlaced(window(), target); }

    static void typeInto(QQuickItem* field, const QString& keys)
    {
        ASSERT_TRUE(field);
        // An item gets active focus only inside an active window, so the window is activated first
        // and the field focused after it. Otherwise the key presses would not reach the field.
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kActiveLimitMs));
        field->forceActiveFocus();
        // Keys are sent one by one as Latin-1, so the text must stay within that range. Nothing is
        // cleared first: what the field already holds stays, and callers that want a fresh text
        // empty it themselves.
        for (auto key : keys)
            QTest::keyClick(window(), key.toLatin1());
    }

    // Shows section `id` alone on the page (found by `query`), opened, and
    // answers its body.
    static QQuickItem* openSection(const std::string& id = "intelligence", const std::string& body = "kiv.settings.intelligence",
        const char* query = "intelligence")
    {
        program().app->shell().parts().appHost.activate("kiv.settings");
        EXPECT_TRUE(waitFor([] { return item("kiv.settings.search") != nullptr; }));
        // The query is added to whatever the search field holds, so this relies on the previous
        // closeSection() having cleared it.
        typeInto(item("kiv.settings.search"), query);
        // The page may rebuild its sections while the search settles. The QPointer turns null if
        // this one is destroyed, which lets the wait below tell a rebuilt section from one that
        // did not open.
        QPointer<QQuickItem> section = item("kiv.settings.section." + id);
        if (!section)
            return nullptr;
        // The header toggles, as closeSection() clicks the same one to close. Clicking a section
        // that is already expanded would shut it.
        if (!section->property("expanded").toBool())
            click(item("kiv.settings.section." + id + ".header"));
        EXPECT_TRUE(waitFor([&] { return section && item(body) && section->property("settled").toBool(); }))
            << (section ? "the section never opened and settled" : "the page built the section anew");
        // Looked up afresh, and null if the body did not appear. The wait above does not stop the
        // test, so callers assert the result.
        return item(body);
    }

    // Undoes openSection() for the next caller: the body is unloaded, the search emptied, and the
    // stored state of the section removed.
    static void closeSection(const std::string& id = "intelligence")
    {
        click(item("kiv.settings.section." + id + ".header"));
        // The content's item turns null once the body is really gone. Waiting for that means the
        // next opening builds a new body and cannot find the old one.
        EXPECT_TRUE(waitFor([&] { return item("kiv.settings.section." + id + ".content")->property("item").value<QObject*>() == nullptr; }));
        click(item("kiv.settings.clearSearch"));
        ASSERT_TRUE(program().app->core().settings.removeObject("kiv.settings.section." + id));
    }

    // The close of the lead persona's prompt, which the turns go to.
    static std::string leadPromptEnd()
    {
        auto prompt = text::trimmedWhitespace(brain::builtinagents::leadPrompt);
        // The last 60 characters are enough to find where the persona's prompt stops, which is the
        // point the standing instructions are measured from. The trimmed prompt must be at least
        // that long, or the start position would wrap below zero.
        return prompt.substr(prompt.size() - 60);
    }

    // The system message of the last request to the local model.
    static std::string lastSystemPrompt()
    {
        auto requests = program().ollama.requests();
        // Newest first, passing over requests such as the tag list. The first chat request met
        // decides the answer: if it has no system message, that is reported, and an older turn's
        // prompt is not returned in its place.
        for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
            if (request->target != "/api/chat")
                continue;
            // With exceptions switched off, a body that is not JSON parses to a discarded value.
            // That is not an object, so it ends as "(no system message)".
            auto body = nlohmann::json::parse(request->body, nullptr, false);
            if (body.is_object() && body.contains("messages") && !body["messages"].empty() && body["messages"][0]["role"] == "system")
                return body["messages"][0]["content"].get<std::string>();
            return "(no system message)";
        }
        return "(no chat request)";
    }

    static void chat(const char* sentence)
    {
        auto session = program().app->windows().chatSession();
        // Every turn gets the same scripted reply, so an earlier chat's answer would satisfy the
        // wait below at once. Clearing first makes sure the reply seen belongs to this sentence.
        session->clearChat();
        session->send(QString::fromUtf8(sentence), QString());
        // Two messages are the sentence and its answer. The size check also keeps back() away from
        // an empty list.
        EXPECT_TRUE(waitFor([&] { return !session->isStreaming() && session->messages().size() >= 2 && session->messages().back().content == kReply; }))
            << session->errorMessage().value_or("");
    }

    static inline std::shared_ptr<ManualScheduler> s_brainClock;
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(SettingsIntelligenceTest, TheMemorySwitchPausesTheBrainsUpkeepAndTheTilesCountItsMemories)
{
    auto& index = *runningBrain().context().memory->vectorMemory->index;
    auto& loop = *runningBrain().context().memory->consciousness;
    ASSERT_TRUE(waitFor([&] { return index.isReady() && loop.stats().running; }));
    const auto now = time::Clock::now();
    // Three memories in two categories, so the two tiles cannot pass by showing the same number.
    // The expected values are read from the index, which may hold other memories too.
    ASSERT_TRUE(index.add("Ada keeps bees on the roof", "fact", "test", 0.5, now));
    ASSERT_TRUE(index.add("Ada prefers tea to coffee", "preference", "test", 0.5, now));
    ASSERT_TRUE(index.add("Ada moved to Lisbon in May", "fact", "test", 0.5, now));

    ASSERT_TRUE(openSection());
    auto* memorySwitch = item("kiv.settings.intelligence.memoryEnabled");
    ASSERT_TRUE(memorySwitch);
    EXPECT_TRUE(memorySwitch->property("checked").toBool()) << "memory is on until switched off";
    const auto scrolls = QString::number(index.count());
    const auto categories = QString::number(index.categoryCounts().size());
    EXPECT_TRUE(waitFor([&] { return text("kiv.settings.intelligence.scrolls.value") == scrolls; }))
        << text("kiv.settings.intelligence.scrolls.value").toStdString() << " of " << scrolls.toStdString();
    EXPECT_EQ(text("kiv.settings.intelligence.categories.value"), categories);

    // Gives the loop time for a first pulse, since the checks below need an earlier moment to
    // compare with.
    s_brainClock->advance(31s);
    const auto firstPulse = loop.stats().lastPulse;
    ASSERT_TRUE(firstPulse);

    click(memorySwitch);
    EXPECT_FALSE(brainConfig().memoryEnabled());
    EXPECT_FALSE(shown("kiv.settings.intelligence.scrolls"));
    // A minute more than the longest gap between pulses: a loop that was still working would have
    // pulsed by now, so an unchanged time shows that it is paused.
    s_brainClock->advance(memory::ConsciousnessLoop::kMaxPulseInterval + 60s);
    EXPECT_EQ(loop.stats().lastPulse, firstPulse) << "no pulse while memory is off";

    click(memorySwitch);
    EXPECT_TRUE(brainConfig().memoryEnabled());
    // While memory is off the loop looks again at this interval, so one interval is enough for it
    // to notice the switch and pulse.
    s_brainClock->advance(memory::ConsciousnessLoop::kDisabledRecheck);
    ASSERT_TRUE(loop.stats().lastPulse);
    EXPECT_GT(*loop.stats().lastPulse, *firstPulse) << "the next minute's look finds it on again";
    EXPECT_TRUE(waitFor([] { return shown("kiv.settings.intelligence.scrolls"); }));
    closeSection();
}

TEST_F(SettingsIntelligenceTest, StandingInstructionsFollowThePersonaPromptOfTheNextTurnWhileSwitchedOn)
{
    auto& settings = program().app->core().settings;
    ASSERT_TRUE(openSection());
    auto* promptSwitch = item("kiv.settings.intelligence.systemPromptEnabled");
    ASSERT_TRUE(promptSwitch);
    EXPECT_FALSE(promptSwitch->property("checked").toBool());
    EXPECT_FALSE(shown("kiv.settings.intelligence.prompt"));

    click(promptSwitch);
    EXPECT_TRUE(settings.boolForKey("ai.qavo.kiv.intelligence.systemPromptEnabled"));
    auto* editor = item("kiv.settings.intelligence.prompt");
    ASSERT_TRUE(waitFor([&] { return editor->isVisible(); }));
    EXPECT_TRUE(shown("kiv.settings.intelligence.placeholder"));
    typeInto(editor, "x");
    EXPECT_FALSE(shown("kiv.settings.intelligence.placeholder"));
    EXPECT_EQ(settings.stringForKey("ai.qavo.kiv.intelligence.systemPrompt"), "x") << "each edit is stored at once";
    auto* coder = item("kiv.settings.intelligence.preset.Coder");
    // A button that has not been laid out yet can have no width or sit at the top of the page.
    // Waiting until it lies below the editor keeps the click from landing on its old place.
    ASSERT_TRUE(waitFor([&] { return coder && coder->isVisible() && coder->width() > 0 && coder->mapToScene({ 0, 0 }).y() > editor->mapToScene({ 0, 0 }).y(); }));
    click(coder);
    // The first press after typing is sometimes not delivered to the button
    // under Xvfb; a person whose click did nothing clicks again.
    if (!waitFor([&] { return settings.stringForKey("ai.qavo.kiv.intelligence.systemPrompt") == kCoder; }, std::chrono::seconds(3)))
        click(coder);
    EXPECT_TRUE(waitFor([&] { return settings.stringForKey("ai.qavo.kiv.intelligence.systemPrompt") == kCoder; }))
        << "a preset replaces the whole text: " << settings.stringForKey("ai.qavo.kiv.intelligence.systemPrompt").value_or("");
    EXPECT_EQ(editor->property("text").toString().toStdString(), kCoder);

    editor->forceActiveFocus();
    // typeInto() adds to what is there, so the preset's text is selected and deleted first.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Backspace);
    typeInto(editor, "Answer in French.");
    EXPECT_EQ(settings.stringForKey("ai.qavo.kiv.intelligence.systemPrompt"), "Answer in French.");
    chat("What is the capital of Spain?");
    auto system = lastSystemPrompt();
    const auto personaAt = system.find(leadPromptEnd());
    const auto standingAt = system.find("Answer in French.");
    ASSERT_NE(personaAt, std::string::npos) << system;
    ASSERT_NE(standingAt, std::string::npos) << system;
    // Two characters separate the prompts. If the persona's last 60 characters start at 1000, the
    // instructions must start at 1062, which leaves no room for other text in between.
    EXPECT_EQ(standingAt, personaAt + leadPromptEnd().size() + 2) << "right after the persona's prompt: " << system;

    click(promptSwitch);
    EXPECT_FALSE(settings.boolForKey("ai.qavo.kiv.intelligence.systemPromptEnabled"));
    EXPECT_FALSE(shown("kiv.settings.intelligence.prompt"));
    chat("And the capital of Portugal?");
    system = lastSystemPrompt();
    // The persona's prompt must still be there, so the missing instructions below are not
    // explained by a missing system message.
    EXPECT_NE(system.find(leadPromptEnd()), std::string::npos) << system;
    EXPECT_EQ(system.find("Answer in French."), std::string::npos) << system;

    // On once more to see the kept text, then off again, so the next test's chats do not carry
    // these instructions.
    click(promptSwitch);
    EXPECT_EQ(editor->property("text").toString(), "Answer in French.") << "switching off keeps the text";
    click(promptSwitch);
    closeSection();
}

TEST_F(SettingsIntelligenceTest, TheStoredChatsAreSummarisedExportedAndClearedAllAtOnceOnlyWhenConfirmed)
{
    auto& app = *program().app;
    auto store = runningBrain().conversationStore();
    ASSERT_TRUE(store);
    // More than the history lists load at once.
    constexpr int kStored = 501;
    for (int i = 0; i < kStored; ++i) {
        auto stored = store->createConversation("chat " + std::to_string(i));
        ASSERT_TRUE(stored);
        ASSERT_TRUE(store->appendTurn({ Uuid::random(), stored->id, conversation::Role::user, "plan number " + std::to_string(i), std::nullopt,
            conversation::currentTimestamp(), std::nullopt, std::nullopt }));
    }
    // One conversation gets a second turn so that the two totals differ. From an empty store the
    // loop gives 501 and 501, and this makes it 501 and 502, so a summary showing one number twice
    // would fail.
    ASSERT_TRUE(store->appendTurn({ Uuid::random(), store->conversations(1)->front().id, conversation::Role::assistant, "Noted.", "helper",
        conversation::currentTimestamp(), std::nullopt, std::nullopt }));
    const auto total = store->count().value();
    const auto turns = store->turnCount().value();
    ASSERT_GE(total, kStored);
    // A copy from an earlier day, as the daily backups keep.
    {
        // Dated 24 hours before today began, so it falls under the "Backups made before today"
        // sentence that the confirmation is expected to show. The connection closes with this
        // block, before the page is opened.
        auto db = sqlite::Database::open(store->paths().dbPath, {}).value();
        sqlite::BackupRunner runner({ store->paths().backupsDir });
        ASSERT_TRUE(runner.take(*db, time::startOfLocalDay(time::Clock::now()) - 24h));
    }

    ASSERT_TRUE(openSection());
    const auto summary = QString("%1 conversations \u00B7 %2 messages").arg(total).arg(turns);
    EXPECT_TRUE(waitFor([&] { return text("kiv.settings.intelligence.summary") == summary; }))
        << text("kiv.settings.intelligence.summary").toStdString();
    // Accepts sizes such as "512 KB" or "1.5 MB", since the exact size of the database is not
    // fixed.
    EXPECT_TRUE(text("kiv.settings.intelligence.storageSize").contains(QRegularExpression("^\\d+(\\.\\d+)? (KB|MB)$")))
        << text("kiv.settings.intelligence.storageSize").toStdString();

    // Export writes every conversation with its turns to the file the person
    // names in the save dialog: a new one, then the same one replaced.
    // The dialog hangs on the main window, and the workbench lying over that
    // window stands aside while it is open.
    auto* workbench = program().app->workbench().panelWindow();
    ASSERT_TRUE(workbench && workbench->isVisible());
    // Drives one export through the real dialog. `replacing` must be true exactly when the file
    // exists, because it decides whether the question about overwriting gets an answer.
    auto exportAs = [&](const std::string& folder, const std::string& name, bool replacing) {
        // A person clicks Export once it is offered, not while it is greyed.
        auto* button = item("kiv.settings.intelligence.export");
        ASSERT_TRUE(button);
        ASSERT_TRUE(waitFor([&] { return button->isEnabled() && button->isVisible(); })) << text("kiv.settings.intelligence.status").toStdString();
        click(button);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitFor([&] {
            // The dialog is a widget and not part of the Qt Quick scene, so item() cannot find it
            // and the application's top-level widgets are searched.
            for (auto* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "kiv.settings.intelligence.saveDialog" && widget->isVisible())
                    dialog = qobject_cast<QFileDialog*>(widget);
            return dialog != nullptr;
        })) << "Export was clicked at " << button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).x() << ","
            << button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).y() << " of a window " << window()->width() << "x"
            << window()->height() << ", the button " << (button->isEnabled() ? "enabled" : "greyed") << "; the status: "
            << text("kiv.settings.intelligence.status").toStdString();
        EXPECT_EQ(dialog->windowTitle(), "Export conversations");
        EXPECT_EQ(dialog->windowHandle()->transientParent(), window());
        EXPECT_TRUE(waitFor([&] { return !workbench->isVisible(); })) << "the workbench stays over the save dialog";
        QPushButton* save = nullptr;
        // Button texts may carry an '&' marking the shortcut letter, so "&Save" has to match as
        // "Save".
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible() && button->text().remove('&') == "Save")
                save = button;
        ASSERT_TRUE(save) << "the dialog's button says Save";
        dialog->setDirectory(QString::fromStdString(folder));
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(field);
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(name));
        // Replacing a file asks first, in a box of its own loop.
        int looks = 0;
        // The box runs its loop inside the click on Save, which does not return until the box is
        // answered. The timer is therefore armed before that click, and looks every 20 ms up to
        // 500 times, about ten seconds, before giving up.
        std::function<void()> replace = [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->button(QMessageBox::Yes))
                box->button(QMessageBox::Yes)->click();
            else if (++looks < 500)
                QTimer::singleShot(20, replace);
        };
        if (replacing)
            QTimer::singleShot(20, replace);
        QTest::mouseClick(save, Qt::LeftButton);
        // The dialog closing is not enough: the export button must also be offered again before
        // the next step.
        ASSERT_TRUE(waitFor([&] { return !dialog->isVisible() && item("kiv.settings.intelligence.export")->isEnabled(); }));
        EXPECT_TRUE(waitFor([&] { return workbench->isVisible(); })) << "the workbench does not come back";
    };
    // A missing or half-understood file gives a discarded value and no exception, so the result
    // can be polled with is_array().
    auto exportedDocument = [&](const std::string& path) { return nlohmann::json::parse(base::readFile(path).value_or(""), nullptr, false); };
    const auto exported = program().home.path() + "/chats.json";
    ASSERT_FALSE(base::fileExists(exported));
    exportAs(program().home.path(), "chats.json", false);
    ASSERT_TRUE(waitFor([&] { return base::fileExists(exported); })) << text("kiv.settings.intelligence.status").toStdString();
    auto document = exportedDocument(exported);
    ASSERT_TRUE(document.is_array());
    EXPECT_EQ(static_cast<std::int64_t>(document.size()), total);
    std::size_t exportedTurns = 0;
    for (const auto& one : document)
        exportedTurns += one["turns"].size();
    EXPECT_EQ(static_cast<std::int64_t>(exportedTurns), turns);
    EXPECT_EQ(text("kiv.settings.intelligence.status"), "");
    // This text is not JSON, so is_array() stays false until the export has really replaced it. A
    // leftover of the first export would have passed at once.
    ASSERT_TRUE(base::writeFileAtomically(exported, "an older export", 0600));
    exportAs(program().home.path(), "chats.json", true);
    ASSERT_TRUE(waitFor([&] { return exportedDocument(exported).is_array(); })) << text("kiv.settings.intelligence.status").toStdString();
    EXPECT_EQ(static_cast<std::int64_t>(exportedDocument(exported).size()), total);

    // A failed export says why.
    auto* intelligence = item("kiv.settings.intelligence.conversations")->parentItem()->property("intelligence").value<QObject*>();
    ASSERT_TRUE(intelligence);
    QMetaObject::invokeMethod(intelligence, "exportTo", Q_ARG(QUrl, QUrl::fromLocalFile(QString::fromStdString(program().home.path() + "/no such folder/chats.json"))));
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.intelligence.status").startsWith("Could not export conversations: "); }))
        << text("kiv.settings.intelligence.status").toStdString();
    // An address that is not a local file is refused within the call itself, so the status is
    // compared without waiting.
    QMetaObject::invokeMethod(intelligence, "exportTo", Q_ARG(QUrl, QUrl("https://example.com/chats.json")));
    EXPECT_EQ(text("kiv.settings.intelligence.status"), "Could not export conversations: https://example.com/chats.json is not a file on this computer.");

    auto count = [&] { return nlohmann::json::parse(gateway(app, "GET", "/v1/conversation/count")->body, nullptr, false); };
    // Opens the question, presses the named button and waits for the popup to go. The cancel
    // button marks whether it is open; afterwards it may be either destroyed or just hidden, and
    // both count as closed.
    auto confirm = [&](const char* button) {
        click(item("kiv.settings.intelligence.clearAll"));
        ASSERT_TRUE(waitFor([] { auto* cancel = overlayItem("kiv.settings.intelligence.cancel"); return cancel && cancel->isVisible(); }));
        auto* pressed = overlayItem(std::string("kiv.settings.intelligence.") + button);
        ASSERT_TRUE(pressed && pressed->isVisible());
        click(pressed);
        ASSERT_TRUE(waitFor([] { auto* cancel = overlayItem("kiv.settings.intelligence.cancel"); return !cancel || !cancel->isVisible(); }));
    };
    // Done by hand this once, because the message and the screenshot have to be taken while the
    // popup is open.
    click(item("kiv.settings.intelligence.clearAll"));
    ASSERT_TRUE(waitFor([] { auto* message = overlayItem("kiv.settings.intelligence.confirmMessage"); return message && message->isVisible(); }));
    EXPECT_EQ(overlayItem("kiv.settings.intelligence.confirmMessage")->property("text").toString(),
        "This permanently deletes all stored conversation history. This cannot be undone. Backups made before today still hold them.");
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-intelligence-confirm.png"));
    click(overlayItem("kiv.settings.intelligence.cancel"));
    ASSERT_TRUE(waitFor([] { auto* cancel = overlayItem("kiv.settings.intelligence.cancel"); return !cancel || !cancel->isVisible(); }));
    EXPECT_EQ(count(), (nlohmann::json { { "count", total } })) << "Cancel leaves them";

    // A clear the database refuses deletes nothing and says why.
    {
        auto db = sqlite::Database::open(store->paths().dbPath, {}).value();
        // The trigger aborts any delete of a conversation row, through a second connection to the
        // same database file. That makes the store's own clear fail inside SQLite with a known
        // message.
        ASSERT_TRUE(db->execute("CREATE TRIGGER refuse BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    confirm("clear");
    EXPECT_TRUE(waitFor([] {
        // The beginning and the end are checked apart, which leaves the error number between them
        // open.
        const auto status = text("kiv.settings.intelligence.status");
        return status.startsWith("Could not clear conversations: conversation database error ") && status.contains(": refused");
    }))
        << text("kiv.settings.intelligence.status").toStdString();
    EXPECT_EQ(count(), (nlohmann::json { { "count", total } }));
    // The turns are counted as well, so a clear that removed them before failing on the
    // conversations would be noticed.
    EXPECT_EQ(store->turnCount().value(), turns);
    {
        auto db = sqlite::Database::open(store->paths().dbPath, {}).value();
        ASSERT_TRUE(db->execute("DROP TRIGGER refuse;"));
    }

    confirm("clear");
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.intelligence.summary") == QString("0 conversations \u00B7 0 messages"); }))
        << text("kiv.settings.intelligence.summary").toStdString();
    EXPECT_EQ(count(), (nlohmann::json { { "count", 0 } }));
    EXPECT_EQ(store->turnCount().value(), 0);
    // The successful clear also takes away the message left by the refused one.
    EXPECT_EQ(text("kiv.settings.intelligence.status"), "");

    // The card follows the store while it is open: a chat's turns count at once.
    chat("What is the capital of Spain?");
    // One question and its reply make two messages, and a single conversation is written in the
    // singular.
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.intelligence.summary") == QString("1 conversation \u00B7 2 messages"); }))
        << text("kiv.settings.intelligence.summary").toStdString();
    closeSection();
}

TEST_F(SettingsIntelligenceTest, SearchingForClearDeleteHistoryOrConversationsFindsTheConversationsCard)
{
    // Each word starts from an empty search, because closeSection() clears it. Without that the
    // second query would read "cleardelete".
    for (const char* word : { "clear", "delete", "history", "conversations" }) {
        SCOPED_TRACE(word);
        auto* body = openSection("intelligence", "kiv.settings.intelligence.conversations", word);
        ASSERT_TRUE(body);
        // The card's buttons are shown a moment after the section settles.
        EXPECT_TRUE(waitFor([] { return shown("kiv.settings.intelligence.clearAll"); }));
        closeSection();
    }
}

TEST_F(SettingsIntelligenceTest, TheSectionsInGlass)
{
    auto& settings = program().app->core().settings;
    auto& theme = program().app->shell().parts().theme;
    theme.setModeName("glass");
    ASSERT_TRUE(settings.setBool("ai.qavo.kiv.intelligence.systemPromptEnabled", true));
    // The placeholder shows only over an empty editor, and an earlier test leaves its instructions
    // stored.
    ASSERT_TRUE(settings.setString("ai.qavo.kiv.intelligence.systemPrompt", ""));
    ASSERT_TRUE(openSection());
    EXPECT_TRUE(waitFor([] { return shown("kiv.settings.intelligence.placeholder") && shown("kiv.settings.intelligence.scrolls"); }));
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-intelligence-glass.png"));
    closeSection();
    // Removing the key, instead of storing false, returns the switch to its default for whatever
    // runs next.
    ASSERT_TRUE(settings.removeObject("ai.qavo.kiv.intelligence.systemPromptEnabled"));
    struct Shown {
        const char* id;
        const char* body;
        const char* query;
    };
    // Each entry names a section, the body that proves it opened, and a search that finds it. The
    // id also goes into the screenshot's file name.
    for (const auto& other : { Shown { "webHosting", "kiv.settings.webHosting", "cloudflare" },
             Shown { "desktopSync", "kiv.settings.desktopSync", "desktop sync" } }) {
        ASSERT_TRUE(openSection(other.id, other.body, other.query));
        EXPECT_TRUE(window()->grabWindow().save(QString("screenshots/settings-%1-glass.png").arg(other.id)));
        closeSection(other.id);
    }
    // The theme belongs to the shared program, so it is changed back from glass before the test
    // ends.
    theme.setModeName("black");
}

} // namespace
} // namespace kiv::desktop::test
