// The Wiki app in the running desktop under Xvfb, the brain in the process:
// its registration traced step by step, the dock opening its grid of cards
// over the real routes, a card's sheet editing its scroll, and the panel
// "What Kiv Knows" over the memories the program's own chat turns made.

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Wiki/WikiAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivTheme/Theme.h"
#include "KivWiki/KnowledgeBrowserModel.h"
#include "KivWiki/WikiAppModel.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kWikiToken = "wiki-test-token";

std::vector<std::string> wikiTraceLines(const std::string& path)
{
    // A log that does not exist yet gives an empty list, so a caller can poll this from the moment
    // the program starts.
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        // The tag is nine characters long, which is the 9 added below: a line ending in "] [Wiki]
        // registry.register returned" is kept as "registry.register returned". Lines of other
        // parts lack the tag and are left out.
        auto tag = line.find("] [Wiki] ");
        if (tag != std::string::npos)
            lines.push_back(line.substr(tag + 9));
    }
    return lines;
}

// What the test does as a person: a click on an item, keys typed.
struct WikiPerson {
    static void typeInto(QWindow* window, std::string_view text)
    {
        // The keys go to the window, which passes them to the item with the focus. The field has
        // to be clicked first, or the text ends up elsewhere.
        for (char key : text)
            QTest::keyClick(window, key);
    }
    static void click(QQuickWindow* window, QQuickItem* item);
};

// A fatal failure in here ends only this function, not the calling test; the caller's next wait
// then fails. The item may be null, so the result of a lookup can be passed in directly.
void WikiPerson::click(QQuickWindow* window, QQuickItem* item)
{
    ASSERT_TRUE(item);
    // An item can exist before the layout has given it a size, and its centre would then be its
    // corner.
    ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
    // Revealing the item may scroll it. The frame in between lets the new position settle, and
    // only then is the centre worked out; one taken earlier could point at what used to be there.
    reveal(item);
    ASSERT_TRUE(waitForFrame(window));
    auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

TEST(WikiRegistrationTest, TheRegistrationTracesFiveStepsAndInstallsTheApp)
{
    ShellProgram program;
    auto& registry = program.app->shell().parts().registry;
    // The registry answers null until the app is registered, which may come after the program is
    // built.
    ASSERT_TRUE(waitFor([&] { return registry.app(kWikiAppID) != nullptr; }));
    auto app = registry.app(kWikiAppID);
    EXPECT_EQ(app->displayName(), "Wiki");
    EXPECT_EQ(app->icon(), "books.vertical.fill");
    EXPECT_FALSE(app->isRemovable());
    EXPECT_TRUE(registry.installedIDs().contains(kWikiAppID));

    auto tracePath = program.home.path() + "/state/kiv-debug.log";
    // Waits for at least five lines but then compares with exactly five, so a surplus line fails
    // on the count instead of running into the timeout.
    ASSERT_TRUE(waitFor([&] { return wikiTraceLines(tracePath).size() >= 5; }));
    auto lines = wikiTraceLines(tracePath);
    ASSERT_EQ(lines.size(), 5u);
    // Only the beginning is compared, as what follows the equals sign is left open.
    EXPECT_TRUE(lines[0].starts_with("registerWikiApp called (memoryStore=")) << lines[0];
    EXPECT_EQ(lines[1], "WikiApp instance created (id=ai.qavo.apps.knowledge-wiki)");
    EXPECT_EQ(lines[2], "registry.register returned");
    EXPECT_EQ(lines[3], "ensureCoreInstalled returned");
    EXPECT_EQ(lines[4], "Verify: registry holds the app \u2192 true, installed.contains \u2192 true");

    // The relaunch uses the same home and so the same log. Five lines from each launch make ten; a
    // log started afresh would stop at five and the wait would fail.
    program.relaunch();
    ASSERT_TRUE(waitFor([&] { return wikiTraceLines(tracePath).size() >= 10; }));
    EXPECT_EQ(wikiTraceLines(tracePath).size(), 10u) << "a second launch appends";
}

// The first text inside `box` whose drawn line reaches past it, taking the
// items that clip it into account: a text wider than its own width draws
// past it unless it ends in "…".
QQuickItem* textSpillingOutOf(QQuickItem* box)
{
    // Half a pixel of slack on each side takes up rounding: in a box that ends at x 300, a text
    // may reach 300.5. `box` must not be null.
    const auto bounds = box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).adjusted(-0.5, -0.5, 0.5, 0.5);
    // A std::function, because the lambda calls itself. `clip` is passed by value, so what one
    // branch narrows does not reach its siblings.
    std::function<QQuickItem*(QQuickItem*, QRectF)> walk = [&](QQuickItem* at, QRectF clip) -> QQuickItem* {
        // A hidden item ends the walk for everything below it, since its children are not drawn
        // either.
        if (!at->isVisible())
            return nullptr;
        const auto own = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
        // The class is matched by name, which also takes in types derived from it, so no private
        // Qt header is needed.
        if (at->inherits("QQuickText")) {
            // The drawn width is the larger of the item's width and its content's: a text 200 wide
            // whose line runs to 900 is measured as 900. The height is the item's own, so lines
            // that overflow downwards within one text are not seen.
            const auto drawn = at->mapRectToScene(QRectF(0, 0, std::max(at->width(), at->property("contentWidth").toReal()), at->height())).intersected(clip);
            // An empty rectangle means the text is clipped away entirely, so nothing of it can
            // spill.
            if (!drawn.isEmpty() && !bounds.contains(drawn))
                return at;
        }
        // The item's own clip is applied after its text was checked and so counts only for its
        // children.
        if (at->clip())
            clip = clip.intersected(own);
        for (auto* child : at->childItems())
            if (auto* found = walk(child, clip))
                return found;
        return nullptr;
    };
    // The walk starts with a clip far larger than any screen, which amounts to none; clips are
    // then added on the way down, that of `box` included.
    return walk(box, QRectF(-1e6, -1e6, 2e6, 2e6));
}

TEST(WikiDesktopTest, TheDockOpensTheGridWhoseCardIsEditedAndFoundAgain)
{
    // Set before the program is built, so that it starts with this token. Declared first, it also
    // outlives the program, and the environment is restored only after the program has gone.
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", std::string(kWikiToken));
    ShellProgram program;
    ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
    // The boot guard runs on the test's clock, which stands still until it is moved. One second
    // past the hold ends it; until then the desktop is not ready for the person's clicks.
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    const std::vector<std::string> texts { "Ada keeps her sailing boat at the north pier", "Grace drinks green tea every morning at seven",
        "The spare house key hangs behind the blue shed door" };
    for (const auto& text : texts) {
        // The memories go in through the gateway's real route, so the grid later shows what the
        // library stored and not something the test put in the model.
        auto added = gateway(*program.app, "POST", "/v1/memory/add", nlohmann::json { { "text", text }, { "category", "note" } }.dump());
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }
    // A category a caller chose, far longer than a card is wide.
    const std::string longText = "The lighthouse on the point is painted every spring";
    std::string longCategory = "coastal-maintenance-records-of-the-northern-harbour-";
    // Each pass adds 14 characters to the first 52, so the category ends up 612 long. It has no
    // space in it, which makes it the hard case for a chip that must end within its card.
    while (longCategory.size() < 600)
        longCategory += "and-its-piers-";
    auto longAdded = gateway(*program.app, "POST", "/v1/memory/add", nlohmann::json { { "text", longText }, { "category", longCategory } }.dump());
    ASSERT_TRUE(longAdded && longAdded->status == 200) << (longAdded ? longAdded->body : longAdded.error().message);

    auto* window = program.mainWindow();
    // The person scrolls the dock to the tile, then clicks it.
    ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }));
    ASSERT_TRUE(waitFor([&] { return program.item("dockTile_ai.qavo.apps.knowledge-wiki"); }));
    auto* tile = program.item("dockTile_ai.qavo.apps.knowledge-wiki");
    // The dock may hold more tiles than it shows, and a click on a tile outside the visible part
    // would miss it.
    ASSERT_TRUE(program.scrollDockTo(tile));
    WikiPerson::click(window, tile);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = program.item("kiv.wiki.view")) != nullptr && view->isVisible(); })) << "the grid, not the placeholder";
    auto* model = qobject_cast<wiki::WikiAppModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(model);
    // Finds a card by its exact text, since the order of the cards is not fixed here. A row whose
    // card or body has not been created yet is skipped and the result is null, so this can be
    // polled while the grid fills.
    auto cardWith = [&](std::string_view text) -> QQuickItem* {
        for (int row = 0; row < model->cardCount(); ++row) {
            auto* card = findItem(view, QStringLiteral("kiv.wiki.card.%1").arg(row));
            auto* body = card ? findItem(card, "kiv.wiki.cardBody") : nullptr;
            if (body && body->property("text").toString().toStdString() == text)
                return card;
        }
        return nullptr;
    };
    // All four cards must be there at once, because the loop below uses each lookup without
    // checking it for null.
    ASSERT_TRUE(waitFor([&] { return !model->isLoading() && cardWith(texts[0]) && cardWith(texts[1]) && cardWith(texts[2]) && cardWith(longText); }))
        << model->subtitle().toStdString() << " " << model->error().toStdString();
    // Every card's texts, the long category's chip among them, end within it.
    ASSERT_TRUE(waitForFrame(window));
    for (const auto& text : { texts[0], texts[1], texts[2], longText }) {
        auto* spilt = textSpillingOutOf(cardWith(text));
        EXPECT_FALSE(spilt) << "\"" << (spilt ? spilt->property("text").toString().left(80).toStdString() : "") << "\" runs out of the card of " << text;
    }

    QDir().mkpath("screenshots");
    auto& theme = program.app->shell().parts().theme;
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        // A short real wait lets the new colours be drawn before the grab. The pictures are for a
        // person to look at: only saving them is checked, not their pixels.
        QTest::qWait(150);
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/wiki-grid-%1.png").arg(mode)));
    }

    WikiPerson::click(window, cardWith(texts[1]));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.wiki.detailEdit") && program.item("kiv.wiki.detailEdit")->isVisible(); }));
    WikiPerson::click(window, program.item("kiv.wiki.detailEdit"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.memoryEditor.editText") && program.item("kiv.memoryEditor.editText")->isVisible(); }));
    WikiPerson::click(window, program.item("kiv.memoryEditor.editText"));
    // The click that gives the field its focus also puts the cursor wherever it landed. Ctrl+End
    // moves it behind the last character, or the addition would be typed into the middle of the
    // text.
    QTest::keyClick(static_cast<QWindow*>(window), Qt::Key_End, Qt::ControlModifier);
    WikiPerson::typeInto(window, " and oolong on Fridays");
    WikiPerson::click(window, program.item("kiv.memoryEditor.editSave"));
    // A sheet that closes may destroy its button or only hide it; both count as closed.
    ASSERT_TRUE(waitFor([&] {
        auto* save = program.item("kiv.memoryEditor.editSave");
        return !save || !save->isVisible();
    }));

    WikiPerson::click(window, program.item("kiv.wiki.search"));
    WikiPerson::typeInto(window, "oolong");
    // Typing does not move the test's clock, so a delay that the search keeps after the last key
    // has to be run out by hand.
    program.clock.advance(std::chrono::milliseconds(300));
    // "oolong" occurs only in the edited text, so this card proves three things at once: the edit
    // was saved, the search sees the new text, and the grid has drawn it.
    ASSERT_TRUE(waitFor([&] { return !model->isLoading() && cardWith(texts[1] + " and oolong on Fridays"); }))
        << model->subtitle().toStdString();

    WikiPerson::click(window, program.item("kiv.wiki.knowledgeButton"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.knowledge.title") && program.item("kiv.knowledge.title")->isVisible(); }));
    EXPECT_EQ(program.item("kiv.knowledge.title")->property("text").toString(), "What Kiv Knows");
    // Its rows keep their texts, the long category's among them, within the panel.
    auto* knowledge = program.item("kiv.knowledge");
    ASSERT_TRUE(knowledge);
    // Waits for a row and for a drawn frame, since measuring before the layout would say nothing
    // about the texts.
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.knowledge.row.0") && waitForFrame(window); }));
    // The whole panel is the box this time. A row scrolled out of a clipping list has nothing
    // drawn and so is not reported.
    auto* spilt = textSpillingOutOf(knowledge);
    EXPECT_FALSE(spilt) << "\"" << (spilt ? spilt->property("text").toString().left(80).toStdString() : "") << "\" runs out of What Kiv Knows";
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        QTest::qWait(150);
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/wiki-knowledge-%1.png").arg(mode)));
    }
    theme.setModeName("black");
}

// Three turns sent through the workbench's send path, each answered by the
// local model; the librarian files what each taught, and the panel lists
// those memories.
TEST(WikiDesktopTest, WhatKivKnowsListsTheMemoriesThreeChatTurnsMadeAndBringsAForgottenOneBack)
{
    // What the person says, and the memory the stub hands back for it. The later checks compare
    // `learnt` letter for letter, so the program has to file it unchanged.
    struct Turn {
        std::string said;
        std::string learnt;
    };
    const std::vector<Turn> turns { { "My sister Ada keeps three beehives on her allotment by the canal", "Ada keeps three beehives on her allotment" },
        { "I always take the 7:40 train to Leeds on Mondays for the studio meeting", "The user takes the 7:40 train to Leeds on Mondays" },
        { "Our cat Biscuit is allergic to chicken, so we buy the fish food", "Biscuit the cat is allergic to chicken" } };
    ShellProgram program;
    // Two models are listed as installed: one answers the chat, the other does the librarian's
    // extraction. They are asked through different routes, so each has its own stub below.
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } }, { { "name", "qwen2.5:7b" } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } }, ollamaChatLine("Noted, I will remember that.", true).dump() };
    });
    // The librarian's extraction (its model is the installed qwen2.5:7b)
    // finds the turn's one memory; its episode summary is skipped.
    program.ollama.handle("POST", "/api/generate", [turns](const kiv::test::ReceivedRequest& request) {
        // The answer to every prompt that is not an extraction about one of the three turns.
        std::string response = "<<skip>>";
        for (const auto& turn : turns) {
            // Both conditions are needed, as other prompts may quote the same turn. The search
            // runs over the raw JSON body, so a turn's text must not hold a double quote or a
            // backslash, which JSON would escape. If the wording of the extraction prompt changes,
            // nothing matches and the wait for the memories runs out.
            if (request.body.find("precise memory extraction system") != std::string::npos && request.body.find(turn.said) != std::string::npos)
                response = nlohmann::json { { "memories", { { { "text", turn.learnt }, { "category", "fact" }, { "importance", 0.7 } } } } }.dump();
        }
        // The memories are JSON inside a string: the model's answer is text, which the program
        // parses a second time.
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } },
            nlohmann::json { { "response", response }, { "done", true } }.dump() };
    });
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&] { return app.shell().parts().appHost.activeAppID().has_value(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !app.shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
    ASSERT_TRUE(waitFor([&] { return app.brainHost().isRunning() && app.brainHost().brain() != nullptr; }));
    // Makes the stubbed chat model the active one before the first turn is sent.
    app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));

    auto session = app.windows().chatSession();
    for (const auto& turn : turns) {
        // Every answer reads the same, so the text alone cannot tell this turn's answer from the
        // last one's. The count can: from 2 messages, the person's and the model's make it 4.
        const auto before = session->messages().size();
        app.windows().sendPath()->handleSend(turn.said, {});
        ASSERT_TRUE(waitFor([&] {
            const auto& messages = session->messages();
            // The stream must also have ended, so that the next turn is not sent into one still
            // running.
            return messages.size() >= before + 2 && messages.back().content == "Noted, I will remember that." && !session->isStreaming();
        }, std::chrono::seconds(60))) << turn.said;
    }
    // What the librarian filed, as the library holds it.
    auto browsed = [&] {
        // A failed request gives an empty map and not an error, so the wait below simply asks
        // again.
        auto answer = fetch(app.core().inApp.request("GET", "/v1/zuz/browse?limit=500"));
        auto body = answer && answer->status == 200 ? nlohmann::json::parse(answer->body, nullptr, false) : nlohmann::json::object();
        std::map<std::string, std::int64_t> ids;
        // Keyed by text: two scrolls with the same text would leave one entry, with the id of the
        // later one.
        for (const auto& scroll : body.value("scrolls", nlohmann::json::array()))
            ids[scroll.value("text", "")] = scroll.value("id", std::int64_t { 0 });
        return ids;
    };
    // The chat answer does not wait for the librarian, so its memories are polled for after the
    // last turn, with a minute to arrive.
    ASSERT_TRUE(waitFor([&] {
        auto held = browsed();
        return std::ranges::all_of(turns, [&](const Turn& turn) { return held.contains(turn.learnt); });
    }, std::chrono::seconds(60))) << "the librarian files each turn's memory";
    // The ids as first filed. They are what later tells the same scroll brought back from a new
    // one with the same text.
    const auto ids = browsed();

    auto* window = program.mainWindow();
    ASSERT_TRUE(waitFor([&] { return program.item("dockTile_ai.qavo.apps.knowledge-wiki"); }));
    auto* tile = program.item("dockTile_ai.qavo.apps.knowledge-wiki");
    ASSERT_TRUE(program.scrollDockTo(tile));
    WikiPerson::click(window, tile);
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.wiki.knowledgeButton") && program.item("kiv.wiki.knowledgeButton")->isVisible(); }));
    WikiPerson::click(window, program.item("kiv.wiki.knowledgeButton"));
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (panel = program.item("kiv.knowledge")) != nullptr && panel->isVisible(); }));
    auto* browser = qobject_cast<wiki::KnowledgeBrowserModel*>(panel->property("browser").value<QObject*>());
    ASSERT_TRUE(browser);
    // Returns a copy of the node, because a reload can replace the list while the test still uses
    // the result. Null means the panel does not list the text.
    auto listed = [&](const std::string& text) {
        const auto& items = browser->viewModel().displayItems();
        auto found = std::ranges::find_if(items, [&](const auto& node) { return node.content == text; });
        return found == items.end() ? std::optional<memoryeditor::ZuZNode> {} : std::optional(*found);
    };
    ASSERT_TRUE(waitFor([&] {
        return !browser->isLoading() && std::ranges::all_of(turns, [&](const Turn& turn) { return listed(turn.learnt).has_value(); });
    })) << browser->subtitle().toStdString() << " " << browser->error().toStdString();
    // The panel must point at the library's own scrolls: the same text under another id would be a
    // different memory.
    for (const auto& turn : turns)
        EXPECT_EQ(listed(turn.learnt)->memoryID, ids.at(turn.learnt)) << turn.learnt;
    QDir().mkpath("screenshots");
    EXPECT_TRUE(window->grabWindow().save("screenshots/wiki-knowledge-after-chat.png"));

    // Forget the second, then Undo inside its five seconds: the same scroll is back.
    const auto& forgotten = turns[1].learnt;
    const auto& rows = browser->viewModel().displayItems();
    // The position in the displayed list is also the number in the row's object name, so the
    // fourth item is "kiv.knowledge.row.3".
    const auto row = std::ranges::find_if(rows, [&](const auto& node) { return node.content == forgotten; }) - rows.begin();
    // The button is looked up inside its row, since its name does not carry the row's number.
    auto* forget = findItem(program.item(QStringLiteral("kiv.knowledge.row.%1").arg(row).toUtf8().constData()), "kiv.knowledge.forget");
    WikiPerson::click(window, forget);
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.knowledge.confirmForget") && program.item("kiv.knowledge.confirmForget")->isVisible(); }));
    WikiPerson::click(window, program.item("kiv.knowledge.confirmForget"));
    // After the confirmation the row leaves the panel at once, while the banner still offers the
    // way back.
    ASSERT_TRUE(waitFor([&] { return browser->showUndoBanner() && !listed(forgotten); }));
    WikiPerson::click(window, program.item("kiv.knowledge.undo"));
    ASSERT_TRUE(waitFor([&] { return !browser->isLoading() && listed(forgotten).has_value(); }));
    // The id is unchanged, so Undo restored the scroll itself and did not file its text anew.
    EXPECT_EQ(listed(forgotten)->memoryID, ids.at(forgotten));
    // The undo window closing deletes nothing now: the library keeps it.
    program.clock.advance(std::chrono::seconds(6));
    // Moving the clock makes the end of the undo window due; this turn of the event loop lets
    // whatever waits on it run before the library is asked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(browsed().at(forgotten), ids.at(forgotten));
    EXPECT_TRUE(listed(forgotten).has_value());
}

// The library's scrolls by their text, as the gateway lists them.
std::map<std::string, std::int64_t> browsedScrolls(KivDesktopApp& app)
{
    // Asks inside the process. Any answer but 200 gives an empty map, which looks like an empty
    // library. To show that a scroll is gone, a caller should first see another one that is still
    // held.
    auto answer = fetch(app.core().inApp.request("GET", "/v1/zuz/browse?limit=500"));
    auto body = answer && answer->status == 200 ? nlohmann::json::parse(answer->body, nullptr, false) : nlohmann::json::object();
    std::map<std::string, std::int64_t> ids;
    for (const auto& scroll : body.value("scrolls", nlohmann::json::array()))
        ids[scroll.value("text", "")] = scroll.value("id", std::int64_t { 0 });
    return ids;
}

// The person opens the Wiki from the dock, then "What Kiv Knows", and waits
// for it to list the library.
wiki::KnowledgeBrowserModel* openWhatKivKnows(ShellProgram& program)
{
    // Each step that does not come about ends in null, since the fatal assertions cannot be used
    // in a function that returns a value. The caller asserts on the result.
    auto* window = program.mainWindow();
    if (!waitFor([&] { return program.item("dockTile_ai.qavo.apps.knowledge-wiki"); }))
        return nullptr;
    auto* tile = program.item("dockTile_ai.qavo.apps.knowledge-wiki");
    if (!program.scrollDockTo(tile))
        return nullptr;
    WikiPerson::click(window, tile);
    if (!waitFor([&] { return program.item("kiv.wiki.knowledgeButton") && program.item("kiv.wiki.knowledgeButton")->isVisible(); }))
        return nullptr;
    WikiPerson::click(window, program.item("kiv.wiki.knowledgeButton"));
    QQuickItem* panel = nullptr;
    if (!waitFor([&] { return (panel = program.item("kiv.knowledge")) != nullptr && panel->isVisible(); }))
        return nullptr;
    auto* browser = qobject_cast<wiki::KnowledgeBrowserModel*>(panel->property("browser").value<QObject*>());
    // Waits for at least one record, so an empty library also ends in null, after the full wait.
    if (!browser || !waitFor([&] { return !browser->isLoading() && browser->recordCount() > 0; }))
        return nullptr;
    // The model belongs to the running program. After a relaunch the pointer is stale and the
    // panel has to be opened again for a new one.
    return browser;
}

bool startedAndShown(ShellProgram& program)
{
    // The order counts: first an app is active, then the clock is moved past the boot guard's
    // hold, then the splash is passed, and last the brain is awaited. Each caller does this after
    // every launch, before it clicks or asks the library.
    auto& app = *program.app;
    if (!waitFor([&] { return app.shell().parts().appHost.activeAppID().has_value(); }))
        return false;
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    return waitFor([&] { return !app.shell().parts().appHost.bootGuardActive(); }) && program.passSplash()
        && waitFor([&] { return app.brainHost().isRunning(); });
}

// Forget, then Ctrl+Q at once, well inside the five seconds of Undo: the
// forget the person was shown is carried out before the program ends, and
// the next launch neither lists it in the panel nor holds it in the library.
TEST(WikiDesktopTest, AForgetFollowedAtOnceByQuitStaysForgottenAfterTheNextLaunch)
{
    const std::string forgotten = "The user's sister lives in Oslo";
    const std::string kept = "The user plays the cello on Sunday evenings";
    ShellProgram program;
    ASSERT_TRUE(startedAndShown(program));
    // The second memory stays untouched. After the relaunch it shows that the library and the
    // panel have loaded, which the absence of the first could not.
    for (const auto& text : { forgotten, kept }) {
        auto added = fetch(program.app->core().inApp.request("POST", "/v1/memory/add", nlohmann::json { { "text", text }, { "category", "fact" } }.dump()));
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }
    ASSERT_TRUE(waitFor([&] { return browsedScrolls(*program.app).contains(forgotten); }));

    auto* browser = openWhatKivKnows(program);
    ASSERT_TRUE(browser);
    // Gives the row's number, or -1 when the text is not listed. `browser` is captured by
    // reference, so once it is assigned anew after the relaunch this reads the new panel's model.
    auto row = [&](const std::string& text) -> int {
        const auto& rows = browser->viewModel().displayItems();
        auto found = std::ranges::find_if(rows, [&](const auto& node) { return node.content == text; });
        return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
    };
    ASSERT_TRUE(waitFor([&] { return row(forgotten) >= 0 && row(kept) >= 0; }));
    auto* window = program.mainWindow();
    WikiPerson::click(window, findItem(program.item(QStringLiteral("kiv.knowledge.row.%1").arg(row(forgotten)).toUtf8().constData()), "kiv.knowledge.forget"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.knowledge.confirmForget") && program.item("kiv.knowledge.confirmForget")->isVisible(); }));
    WikiPerson::click(window, program.item("kiv.knowledge.confirmForget"));
    // The forget is now shown to the person but can still be undone, which is the state in which
    // the quit has to find it.
    ASSERT_TRUE(waitFor([&] { return browser->showUndoBanner() && row(forgotten) < 0; }));
    EXPECT_EQ(browser->undoBannerText().toStdString(), "Deleted \"" + forgotten + "\"");

    // The undo window's clock has not moved: only the quit can send it.
    window->requestActivate();
    // A shortcut works only in the active window, and activation under X takes effect later than
    // the request, so the key waits for the focus.
    ASSERT_TRUE(waitFor([window] { return QGuiApplication::focusWindow() == window; }));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    // A timeout of zero checks without waiting: by the time the key click has returned, the quit
    // must have brought the brain to rest.
    ASSERT_TRUE(program.app->brainHost().waitUntilIdle(std::chrono::milliseconds(0))) << "Ctrl+Q did not quit";

    program.relaunch();
    ASSERT_TRUE(startedAndShown(program));
    // Seeing the kept scroll first shows that the library answers and has loaded. Without that, an
    // empty answer would pass the next check.
    ASSERT_TRUE(waitFor([&] { return browsedScrolls(*program.app).contains(kept); }));
    EXPECT_FALSE(browsedScrolls(*program.app).contains(forgotten)) << "the library still holds the forgotten scroll";
    browser = openWhatKivKnows(program);
    ASSERT_TRUE(browser);
    // The kept row does the same for the panel: its list is filled, so the missing row means that
    // the memory is really gone.
    EXPECT_GE(row(kept), 0);
    EXPECT_LT(row(forgotten), 0) << "the panel lists the forgotten scroll again";
}

// With vectors.db held by another program (the sqlite3 shell, as a person's
// SQLite browser with a write open), Forget and Confirm with the X pointer:
// the cause reads whole on the X screen above the workbench's strip, and
// every grab from the click until the cause shows and a while after still
// shows the row and the same count, as every change of the panel's model
// does. Once the file is free the same Forget takes the row away.
TEST(WikiDesktopTest, ARefusedForgetShowsItsCauseAboveTheStripAndNeverHidesTheRowOrTheCount)
{
    const std::string refused = "The user's brother keeps bees in Bergen";
    ShellProgram program;
    ASSERT_TRUE(startedAndShown(program));
    for (const auto& text : { refused, std::string("The user plays the cello on Sunday evenings") }) {
        auto added = fetch(program.app->core().inApp.request("POST", "/v1/memory/add", nlohmann::json { { "text", text }, { "category", "fact" } }.dump()));
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }
    ASSERT_TRUE(waitFor([&] { return browsedScrolls(*program.app).contains(refused); }));

    auto* window = program.mainWindow();
    ASSERT_TRUE(waitFor([&] { return program.item("dockTile_ai.qavo.apps.knowledge-wiki"); }));
    auto* tile = program.item("dockTile_ai.qavo.apps.knowledge-wiki");
    ASSERT_TRUE(program.scrollDockTo(tile));
    // A fatal failure inside a helper ends only the helper. This wrapper ends the test as well, so
    // it does not go on after a click that never happened.
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, tile));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.wiki.knowledgeButton") && program.item("kiv.wiki.knowledgeButton")->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.wiki.knowledgeButton")));
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (panel = program.item("kiv.knowledge")) != nullptr && panel->isVisible(); }));
    auto* browser = qobject_cast<wiki::KnowledgeBrowserModel*>(panel->property("browser").value<QObject*>());
    ASSERT_TRUE(browser);
    auto row = [&](const std::string& text) -> int {
        const auto& rows = browser->viewModel().displayItems();
        auto found = std::ranges::find_if(rows, [&](const auto& node) { return node.content == text; });
        return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
    };
    ASSERT_TRUE(waitFor([&] { return !browser->isLoading() && row(refused) >= 0; }));
    // The count and its wording are taken before the file is locked and stay the measure for every
    // grab and every model change that follows: a count of 12 must go on reading "12 memories".
    const auto count = browser->recordCount();
    const auto countText = std::to_string(count) + " memories";
    ASSERT_EQ(browser->subtitle().toStdString(), countText);
    // The strip belongs to the workbench's own window. Two windows share no item coordinates, so
    // the areas are compared on the X screen further down.
    auto* strip = findItem(program.app->workbench().panelWindow(), "kiv.workbench.cluster");
    ASSERT_TRUE(strip);

    const auto vectors = program.home.path() + "/data/memory/vectors.db";
    // The sqlite3 shell creates a database that is not there. With a wrong path it would lock an
    // empty new file and the forget would go through.
    ASSERT_TRUE(std::filesystem::exists(vectors)) << vectors;
    kiv::test::SQLiteShellLock shell(vectors);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    // The lock is taken only after the panel has loaded and before the forget, so it is the
    // deletion that meets it.
    ASSERT_TRUE(shell.hold());
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(program.item(QStringLiteral("kiv.knowledge.row.%1").arg(row(refused)).toUtf8().constData()), "kiv.knowledge.forget")));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.knowledge.confirmForget") && program.item("kiv.knowledge.confirmForget")->isVisible(); }));

    // Every change the panel's model makes from the click on.
    std::vector<std::string> modelSlips;
    // The screen is seen only once per grab, while this looks at every change the model announces,
    // so a row that vanished and came back between two grabs is still caught. The handler uses
    // locals by reference and has to be disconnected before they go.
    auto watch = QObject::connect(browser, &wiki::KnowledgeBrowserModel::changed, [&] {
        if (row(refused) < 0 || browser->recordCount() != count || browser->subtitle().toStdString() != countText)
            modelSlips.push_back("rows " + std::to_string(browser->itemCount()) + ", " + browser->subtitle().toStdString());
    });
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.knowledge.confirmForget")));

    // The X screen from the click: the panel above the strip, grabbed after
    // each frame until the cause reads there and for three seconds after.
    const auto stripArea = onXScreen(*program.app->workbench().panelWindow(), *strip);
    const auto panelArea = onXScreen(*window, *panel);
    // QRect's bottom is the last row inside it. With the panel at 100 to 699 and the strip from
    // 650, the height is 649 - 100 = 549, so the area covers rows 100 to 648 and stays clear of
    // the strip. Without an overlap it is the panel itself, less its last row.
    const QRect aboveStrip(panelArea.left(), panelArea.top(), panelArea.width(), std::min(panelArea.bottom(), stripArea.top() - 1) - panelArea.top());
    int grabs = 0;
    // Real time, not the test's clock: the three seconds are for what a person would see on the
    // screen.
    std::optional<std::chrono::steady_clock::time_point> causeSeenAt;
    QImage causeShot;
    QImage lastShot;
    const bool watched = waitFor(
        [&] {
            // Without a new frame nothing is grabbed and the wait comes round again.
            if (!waitForFrame(window))
                return false;
            auto shot = grabXScreen();
            ++grabs;
            // The area is cut to the picture, as a window may reach past the screen. The text that
            // is read and the text that is looked for both go through lettersOf, so they are
            // compared in the same form.
            const auto read = lettersOf(readText(shot, aboveStrip.intersected(shot.rect())));
            // These do not stop the watch: a grab that lacks the row or the count is reported and
            // the rest are still taken.
            EXPECT_NE(read.find(lettersOf(refused)), std::string::npos) << "grab " << grabs << " lacks the row; it read: " << read;
            EXPECT_NE(read.find(lettersOf(countText)), std::string::npos) << "grab " << grabs << " lacks \"" << countText << "\"; it read: " << read;
            // Only a grab that fails is saved here, under its number, so that the picture can be
            // matched to the message.
            if (read.find(lettersOf(countText)) == std::string::npos || read.find(lettersOf(refused)) == std::string::npos)
                keepXScreen(shot, QStringLiteral("x-screen-wiki-refused-forget-slip-%1").arg(grabs));
            lastShot = shot;
            // Only the first sight of the cause sets the time, so the three seconds run from there
            // and do not start again with each grab.
            if (!causeSeenAt && read.find(lettersOf("close it there and try again")) != std::string::npos) {
                causeSeenAt = std::chrono::steady_clock::now();
                causeShot = shot;
            }
            return causeSeenAt && std::chrono::steady_clock::now() - *causeSeenAt >= std::chrono::seconds(3);
        },
        std::chrono::seconds(90));
    // Disconnected before the next assertion, which may leave the test at once and take the vector
    // the handler writes to with it.
    QObject::disconnect(watch);
    ASSERT_TRUE(watched) << "the cause never read above the strip in " << grabs << " grabs";
    keepXScreen(causeShot, "x-screen-wiki-refused-forget");
    keepXScreen(lastShot, "x-screen-wiki-refused-forget-after");
    // One lucky grab would not show that the row stayed, so at least three have to be taken.
    EXPECT_GE(grabs, 3);
    // The message is built only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(modelSlips.empty()) << "the panel's model hid the row or changed the count: " << modelSlips.front();
    EXPECT_NE(browser->error().toStdString().find("another program holds"), std::string::npos) << browser->error().toStdString();
    // A refused forget has nothing to take back, so Undo must not be offered.
    EXPECT_FALSE(browser->showUndoBanner());
    auto* cause = program.item("kiv.knowledge.error");
    ASSERT_TRUE(cause);
    const auto area = onXScreen(*window, *cause);
    // The reading above shows that part of the cause was legible; this compares the whole item
    // with the strip, so that no line of it lies underneath.
    EXPECT_FALSE(area.intersects(stripArea)) << "the cause at y " << area.top() << "-" << area.bottom() << " lies under the strip from y " << stripArea.top();
    EXPECT_TRUE(causeShot.rect().contains(area)) << "the cause is off the screen";

    // The file free, the same Forget: the row goes and the count drops.
    ASSERT_TRUE(shell.release());
    // The row is looked up afresh, since its number may have changed with the model's updates.
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(program.item(QStringLiteral("kiv.knowledge.row.%1").arg(row(refused)).toUtf8().constData()), "kiv.knowledge.forget")));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.knowledge.confirmForget") && program.item("kiv.knowledge.confirmForget")->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.knowledge.confirmForget")));
    ASSERT_TRUE(waitFor([&] { return row(refused) < 0 && browser->showUndoBanner(); }));
    const auto fewer = std::to_string(count - 1) + " memories";
    // The area is the subtitle's with a margin, wider on the right, so the edge does not cut off
    // characters before they are read.
    auto gone = xScreenShowing(window, onXScreen(*window, *program.item("kiv.knowledge.subtitle")).adjusted(-4, -4, 40, 4), fewer);
    keepXScreen(gone, "x-screen-wiki-forget-once-free");
    // The old cause must go once the forget succeeds, or the panel would show an error beside its
    // Undo banner.
    EXPECT_TRUE(browser->error().isEmpty()) << browser->error().toStdString();
    // The row has left the panel, but the scroll stays in the library while Undo is open. Only
    // when the clock has passed the undo window is the deletion carried out, so the library is
    // asked after that.
    program.clock.advance(memoryeditor::KnowledgeBrowserViewModel::kUndoWindow + std::chrono::seconds(1));
    EXPECT_TRUE(waitFor([&] { return !browsedScrolls(*program.app).contains(refused); })) << "the library still holds the forgotten scroll";
}

} // namespace
} // namespace kiv::desktop::test
