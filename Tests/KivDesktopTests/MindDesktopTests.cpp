// The Mind app in the running desktop under Xvfb, the brain in process on a
// free port and the shell's fake Ollama: its surface for the assistant
// through the app-control tools, its data over the real gateway routes with
// the launch's in-app token, and its page opened from the dock.

#include "ShellProgram.h"

#include "KivBase/Uuid.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Mind/MindAssembly.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivMind/BrainVisualItem.h"
#include "KivMind/MindPageModel.h"
#include "KivMind/MindSession.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMindCore/BrainStatsSnapshot.h"
#include "KivMindCore/DaREvuDediziz.h"
#include "KivMindCore/ZuZActionsClient.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Counted.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <memory>
#include <string>

namespace kiv::desktop::test {
namespace {

// Starts one desktop for the suite and scripts its model server, so the tests decide what
// extraction, dream and reflection get as answers. A test acts through a tool call, a click on the
// page or a client of its own, and compares what the control, the page or the editor reports with
// what the gateway's routes answer. The handlers and the tests share the goal list, the reflection
// mode, its gate and a question counter under one mutex. Memories pile up from test to test, so
// counts are compared with values read during the test. The first test has to run before the page
// has been opened, and a test that changes the goals or the reflection mode puts the usual ones
// back.
constexpr std::string_view kKeptProposal = "Ada keeps the spare bike keys in the blue bowl";

// The model's text travels as a string inside the answer, so JSON given as `response` is escaped
// here and has to be parsed a second time by the reader.
kiv::test::ScriptedReply generated(const std::string& response)
{
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", response }, { "done", true } }.dump() };
}

// The facts three chat turns teach, as the librarian's model extracts them
// from each turn (its model is the installed qwen2.5:7b).
struct TaughtFact {
    // Looked for in the raw JSON body of a request, so it must not hold a quote, a backslash or a
    // line break, which would stand there escaped.
    std::string said;
    // What ends up in the store. It is the sentence shortened, so finding it there shows that the
    // extraction's answer was filed and not the chat line.
    std::string fact;
};
const std::vector<TaughtFact> kChatFacts { { "Ada's passport expires in March next year, I must remind her", "Ada's passport expires in March next year" },
    { "The boiler service is booked for the ninth, the engineer comes at eight", "The boiler service is booked for the ninth" },
    { "Grace's allergy is to penicillin, not to pollen as we thought", "Grace's allergy is to penicillin, not to pollen" } };

// Takes the whole request body as the prompt. It gives one memory for each taught sentence found
// in it, and an empty list when there is none, so other chat turns teach nothing.
std::string extractedFrom(const std::string& prompt)
{
    auto memories = nlohmann::json::array();
    for (const auto& [said, fact] : kChatFacts)
        if (prompt.find(said) != std::string::npos)
            memories.push_back({ { "text", fact }, { "category", "fact" }, { "importance", 0.7 } });
    return nlohmann::json { { "memories", memories } }.dump();
}

// How the model server meets the reflection's question: it answers, it is
// down, or its answer waits for the test to let it through.
enum class ReflectModel { answers, down, held };

// The reflection's question ends with this line.
constexpr std::string_view kReflectMarker = "Facts (JSON array):";

// The fixture's helpers hand out pointers into the live page. A view or page model is good until
// the app is left, since the page goes with its view; a test that looks at it afterwards holds it
// in a QPointer.
class MindDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The gateway then logs the desktop's own polls too, so a stats read is in the log.
        s_verbose = std::make_unique<kiv::test::ScopedEnv>("KIV_LOG_VERBOSE", "1");
        // Built after the variable is set and before the handlers below, which are in place before
        // the boot guard is stepped past.
        s_program = std::make_unique<ShellProgram>();
        auto& program = *s_program;
        // The dream pass asks the model for goals; the reflection's own
        // questions get an empty object.
        program.ollama.handle("POST", "/api/generate", [](const kiv::test::ReceivedRequest& request) {
            // Only the pass that looks for solves proposes; the leaps and the
            // week's review find nothing.
            if (request.body.find("precise memory extraction system") != std::string::npos)
                return generated(extractedFrom(request.body));
            // The marker holds an en dash, so it matches where the body carries the prompt as
            // plain UTF-8 and not as an escape.
            if (request.body.find("Find 1–3 SOLVES") == std::string::npos)
                return generated("{}");
            // dreamOf replaces the list from the test's side while this handler may be reading it.
            std::lock_guard lock(s_mutex);
            auto goals = nlohmann::json::array();
            for (const auto& text : s_goals)
                goals.push_back({ { "text", text } });
            return generated(nlohmann::json { { "goals", goals } }.dump());
        });
        // Four models, out of order and one of them for embeddings: the models card is expected to
        // show the other three, sorted.
        program.ollama.handle("GET", "/api/tags", [](const kiv::test::ReceivedRequest&) {
            return kiv::test::ScriptedReply { .body = R"({"models":[{"name":"llama3:8b"},{"name":"nomic-embed-text"},{"name":"a"},{"name":"qwen2.5:7b"}]})" };
        });
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) {
            const std::string answer = R"({"message":{"role":"assistant","content":"[]"},"done":true})";
            // Any other chat question gets an empty object and is not counted, so the counter
            // follows reflections alone.
            if (request.body.find(kReflectMarker) == std::string::npos)
                return kiv::test::ScriptedReply { .body = R"({"message":{"role":"assistant","content":"{}"},"done":true})" };
            std::lock_guard lock(s_mutex);
            // Counted before the mode is looked at, so a question that fails or is held back
            // counts as asked.
            ++s_reflectQuestions;
            if (s_reflectModel == ReflectModel::down)
                return kiv::test::ScriptedReply { .status = 500, .body = "model not loaded" };
            // The first ten bytes go out at once and the rest waits at the gate, so the request
            // stays open in the middle of its answer until the test opens it.
            if (s_reflectModel == ReflectModel::held)
                return kiv::test::ScriptedReply { .chunks = { { .bytes = answer.substr(0, 10) }, { .bytes = answer.substr(10), .gate = s_reflectGate } } };
            return kiv::test::ScriptedReply { .body = answer };
        });
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
        // The page and the tools both address the app as "kiv.memory", so its control has to be
        // registered before the first test.
        ASSERT_TRUE(waitFor([&] { return program.app->core().controls.get("kiv.memory") != nullptr; }));
        // The army seeds an empty library once it starts; counts are read after.
        ASSERT_TRUE(waitFor([] { return statsAnswer().value("army", nlohmann::json::object()).value("isRunning", false); }, std::chrono::seconds(60)));
    }
    static void TearDownTestSuite()
    {
        // The program goes first, so the variable stays set for as long as the program runs.
        s_program.reset();
        s_verbose.reset();
    }

    static ShellProgram& program() { return *s_program; }
    static DesktopCore& core() { return program().app->core(); }
    static DesktopAppHost& appHost() { return program().app->shell().parts().appHost; }

    // As the desktop's own clients ask: with the launch's in-app token.
    static http::HttpResult<http::HttpResponse> inApp(std::string method, std::string_view path, std::string body = {})
    {
        return fetch(core().inApp.request(std::move(method), path, std::move(body)));
    }
    static nlohmann::json statsAnswer()
    {
        // A failed request gives an empty object, so the callers' value() calls fall back to their
        // defaults.
        auto answer = gateway(*program().app, "GET", "/v1/memory/stats");
        return answer && answer->status == 200 ? nlohmann::json::parse(answer->body, nullptr, false) : nlohmann::json::object();
    }
    // -1 stands for no figure, which keeps a failed read apart from an empty store's 0.
    static std::int64_t totalMemories() { return statsAnswer().value("total_memories", std::int64_t { -1 }); }
    static void remember(const std::string& text)
    {
        // Adds without a category; rememberAs below is for tests that need one.
        auto added = inApp("POST", "/v1/memory/add", nlohmann::json { { "text", text } }.dump());
        // A failed ASSERT ends this helper and not the calling test; the message carries the
        // route's answer or the transport's error.
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }

    // One tool call over the forge's MCP route, as a coding agent makes it.
    static std::string tool(const std::string& name, const nlohmann::json& arguments)
    {
        return forgeToolText(fetch(forgeToolRequest(program().app->brainHost().port(), name, arguments)));
    }

    static std::string runReflect(const InAppGateway& gateway)
    {
        // The gateway is a parameter so that a test can hand in one without a token or with a
        // wrong one; core().inApp is the one that is let in.
        mind::ZuZActionsClient client(gateway, core().mainQueue);
        bool finished = false;
        // Set before the run starts, so the end cannot come before somebody listens. It refers to
        // a local, which lives as long as the client here.
        client.reflectFinished = [&] { finished = true; };
        client.runReflect();
        EXPECT_TRUE(waitFor([&] { return finished; }, std::chrono::seconds(60)));
        // The status line is the result the tests compare: "Reflect complete…" or "Reflect failed
        // (HTTP 403)".
        return client.statusMessage().value_or("");
    }

    static void dreamOf(std::vector<std::string> goals)
    {
        // Replaces the whole list, and it stays for later tests until it is set again.
        std::lock_guard lock(s_mutex);
        s_goals = std::move(goals);
    }

    // The Mind page, opened from its dock tile.
    static QQuickItem* openMind()
    {
        auto* tile = dockTile("kiv.memory");
        // Null tells the caller that the dock shows no tile for the app; callers assert on the
        // view or on its model.
        if (!tile)
            return nullptr;
        click(tile);
        QQuickItem* view = nullptr;
        // The wait's own result is not used: if the page does not come, view is still null or
        // hidden and the checks that follow in the test show it.
        waitFor([&] { return (view = program().item("kiv.mind.view")) != nullptr && view->isVisible(); });
        return view;
    }
    static mind::MindPageModel* pageModel(QQuickItem* view)
    {
        // Null in, null out, so it can be wrapped around openMind() and the result checked once.
        return view ? qobject_cast<mind::MindPageModel*>(view->property("model").value<QObject*>()) : nullptr;
    }
    static QQuickItem* dockTile(const QString& appID, QQuickItem* root = nullptr)
    {
        // The first call names no root and starts at the window's content; the recursion passes
        // each child, so this branch is not taken again.
        if (!root)
            root = program().mainWindow() ? program().mainWindow()->contentItem() : nullptr;
        if (!root)
            return nullptr;
        // The app id alone is not enough, as other items may carry it; a tile also has a
        // tapAction.
        if (root->property("appID").toString() == appID && root->property("tapAction").isValid() && root->isVisible())
            return root;
        for (auto* child : root->childItems())
            if (auto* found = dockTile(appID, child))
                return found;
        return nullptr;
    }
    static void click(QQuickItem* item)
    {
        // Null is refused here, so callers can pass a lookup's result straight in.
        ASSERT_TRUE(item);
        // An item that has just been made has no size until it is laid out, and its centre would
        // then be its corner.
        ASSERT_TRUE(waitFor([&] { return item->width() > 0 && item->height() > 0; }));
        // A frame after that puts the item where the window draws it, which is where the click has
        // to go.
        ASSERT_TRUE(waitForFrame(program().mainWindow()));
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(program().mainWindow(), Qt::LeftButton, {}, centre);
    }
    // Scrolls the page until the whole item lies in view and stays put from
    // one frame to the next (a section just opened is still growing), then
    // clicks it.
    static void clickOnPage(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        auto* scroll = program().item("kiv.mind.scroll");
        auto* flick = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
        ASSERT_TRUE(flick);
        // Positions taken against the flickable's content do not change as it scrolls, so `top`
        // stays the same from one round to the next.
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        QRectF last;
        ASSERT_TRUE(waitFor([&] {
            if (!waitForFrame(program().mainWindow()))
                return false;
            const auto top = item->mapToItem(content, QPointF(0, 0)).y();
            // The furthest the page can scroll, 0 when the content is shorter than the view.
            const auto most = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
            // Aims to leave 120 pixels above the item. With content 2000 high in a view of 800 the
            // limit is 1200: an item at 500 gives 380, one at 60 gives 0, one at 1900 gives 1200.
            flick->setProperty("contentY", std::clamp(top - 120, 0.0, most));
            const auto at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            const auto shown = flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height()));
            // Needs the same place in two rounds running. `last` starts empty and an empty
            // rectangle is refused, so the first round cannot pass.
            const bool settled = at == last && !at.isEmpty() && shown.contains(at);
            last = at;
            return settled;
        })) << "the page scrolls to the item";
        click(item);
    }
    // "(none)" keeps a missing item apart from one whose text is empty.
    static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString("(none)"); }

    static void reflectModel(ReflectModel model)
    {
        std::lock_guard lock(s_mutex);
        s_reflectModel = model;
        // A new gate for each hold, so one that was opened earlier does not let the next answer
        // through.
        if (model == ReflectModel::held)
            s_reflectGate = std::make_shared<kiv::test::ChunkGate>();
    }
    static int reflectQuestions()
    {
        // The counter runs over the whole suite, so callers take its value first and wait for it
        // to grow.
        std::lock_guard lock(s_mutex);
        return s_reflectQuestions;
    }
    static std::string storedLastReflect()
    {
        // An empty string means that no reflect has been recorded.
        return core().settings.stringForKey(mind::BrainStatsSnapshot::kLastReflectKey).value_or("");
    }
    static void rememberAs(const std::string& text, const std::string& category)
    {
        auto added = inApp("POST", "/v1/memory/add", nlohmann::json { { "text", text }, { "category", category } }.dump());
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }
    static std::int64_t browsedTotal(std::string_view category)
    {
        auto browsed = inApp("GET", "/v1/zuz/browse?category=" + std::string(category));
        // Reads the route's own total and not the number of rows it sent, which a page limit could
        // cut. A failed or unreadable answer gives -1.
        auto body = browsed && browsed->status == 200 ? nlohmann::json::parse(browsed->body, nullptr, false) : nlohmann::json::object();
        return body.is_object() ? body.value("total", std::int64_t { -1 }) : -1;
    }
    // Whether the item lies wholly inside the part of the page on screen.
    static bool shownOnPage(QQuickItem* item)
    {
        auto* scroll = program().item("kiv.mind.scroll");
        auto* flick = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
        // Unlike clickOnPage this neither scrolls nor waits; it tells whether the page has already
        // brought the item into view.
        if (!item || !flick || !item->isVisible() || item->height() <= 0)
            return false;
        const auto at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height())).contains(at);
    }
    static memoryeditor::MemoryEditorModel* editorOf(mind::MindPageModel* page)
    {
        // Takes a null page too, so a test can fetch both and assert on them together.
        return page ? qobject_cast<memoryeditor::MemoryEditorModel*>(page->memoryEditor()) : nullptr;
    }
    // The assistant's search through the control, past the editor's typing pause.
    static void searchAsTheAssistant(const std::string& query)
    {
        tool("app_invoke", { { "app_id", "kiv.memory" }, { "action", "search" }, { "args", { { "query", query } } } });
        // The typing pause runs on the program's clock, so without this step the search would not
        // start.
        program().clock.advance(memoryeditor::ZuZEditorViewModel::kSearchDelay);
    }
    static std::int64_t controlCount()
    {
        // The tool answers in text, which on a failure is a sentence and not JSON; such an answer
        // is turned into -1 here.
        auto state = nlohmann::json::parse(tool("app_get", { { "app_id", "kiv.memory" } }), nullptr, false);
        return state.is_object() ? state.value("state", nlohmann::json::object()).value("count", std::int64_t { -1 }) : -1;
    }

    // A place in the gateway's log: the line of a request of its own. The
    // gateway writes its lines on a thread of its own, in order, and the
    // program's log capture hands them over through a pipe and the main
    // queue; once this line is kept, every line written before it is too.
    static QString gatewayLogMark()
    {
        // A random path makes the mark's line unlike the other lines in the log. The answer does
        // not matter, only that the request is logged.
        const auto probe = "/v1/mind-test-mark-" + Uuid::random().text();
        (void)gateway(*program().app, "GET", probe);
        // Waiting for the program's log capture to hold the line is what makes it a mark: the
        // requests logged before it can then be counted.
        const auto line = QString::fromStdString("[Gateway] GET " + probe + " from");
        const auto& entries = program().app->chrome().logCapture().entries();
        EXPECT_TRUE(waitFor([&] { return std::ranges::any_of(entries, [&](const auto& entry) { return entry.text.contains(line); }); }));
        return line;
    }
    // The request lines for `method` and `path` the gateway logged between two marks.
    static int gatewayRequestsBetween(const QString& from, const QString& to, std::string_view method, std::string_view path)
    {
        // The closing " from" ends the path, so a request for a longer path beginning the same way
        // does not match.
        const auto wanted = QString::fromStdString("[Gateway] " + std::string(method) + " " + std::string(path) + " from");
        const auto& entries = program().app->chrome().logCapture().entries();
        auto start = std::ranges::find_if(entries, [&](const auto& entry) { return entry.text.contains(from); });
        auto end = std::ranges::find_if(entries, [&](const auto& entry) { return entry.text.contains(to); });
        EXPECT_TRUE(start != entries.end() && end != entries.end()) << "both marks are still in the log";
        // A lost or reversed mark gives -1, which fails both kinds of check the tests make: equal
        // to 0 and at least 1.
        if (start == entries.end() || end == entries.end() || end < start)
            return -1;
        return static_cast<int>(std::count_if(start, end, [&](const auto& entry) { return entry.text.contains(wanted); }));
    }

    static inline std::unique_ptr<kiv::test::ScopedEnv> s_verbose;
    static inline std::unique_ptr<ShellProgram> s_program;
    // Guards the four members below, which the model server's handlers and the tests both use.
    static inline std::mutex s_mutex;
    static inline ReflectModel s_reflectModel { ReflectModel::answers };
    // Null until the first hold; reflectModel makes it together with the held mode.
    static inline std::shared_ptr<kiv::test::ChunkGate> s_reflectGate;
    static inline int s_reflectQuestions { 0 };
    // The usual pair: "Short" has five characters and is left out by the dream pass, so one
    // proposal remains. Tests that set other goals put this pair back.
    static inline std::vector<std::string> s_goals { "Short", std::string(kKeptProposal) };
};

// The first thing asked of a fresh start, the Mind page never shown: the
// control counts what the store holds, and keeps counting what it is taught.
TEST_F(MindDesktopTest, TheControlCountsTheStoreBeforeThePageHasEverShown)
{
    // Guards the test's condition. It holds because this test is defined first and the later ones
    // open the page.
    ASSERT_FALSE(program().item("kiv.mind.hero.row.episode")) << "the page has not been opened";
    ASSERT_GT(totalMemories(), 0) << "the army seeds the library";
    // Both sides are read again at each poll, since the store may still be growing while the
    // control catches up.
    EXPECT_TRUE(waitFor([] { return controlCount() == totalMemories(); })) << controlCount() << " of " << totalMemories();
    remember("The user's sister lives in Oslo and visits every June");
    // Taken after the new memory is in. The control has to reach this figure by itself, as no
    // refresh is asked of it.
    const auto taught = totalMemories();
    EXPECT_TRUE(waitFor([&] { return controlCount() == taught; })) << controlCount() << " of " << taught;
}

// Calls the control with a wrong action, a missing argument, a patch and a refresh, then checks
// how the app is registered.
TEST_F(MindDesktopTest, TheAssistantReadsAndSearchesTheMindAppThroughItsControl)
{
    // Collects each query the control posts, so that refused calls can be shown to post none.
    std::vector<nlohmann::json> queries;
    auto watching = core().center.addObserver(std::string(mind::DaREvuDediziz::kQueryNotification),
        [&](const notify::Notification& posted) { queries.push_back(posted.object); });

    // Action names are matched with their case: "Refresh" is refused here, while "refresh" is
    // accepted below.
    EXPECT_EQ(tool("app_invoke", { { "app_id", "kiv.memory" }, { "action", "Refresh" } }),
        "app_invoke failed for 'kiv.memory' action 'Refresh': Unknown action 'Refresh'.");
    EXPECT_NE(tool("app_invoke", { { "app_id", "kiv.memory" }, { "action", "search" } }).find("Param 'query' expected string."), std::string::npos);
    // Both refusals come before anything is posted.
    EXPECT_TRUE(queries.empty());

    auto patched = nlohmann::json::parse(tool("app_set", { { "app_id", "kiv.memory" }, { "patch", { { "query", "x" } } } }), nullptr, false);
    // Setting the query through a patch posts it once, just as a search would have to.
    EXPECT_EQ(queries, (std::vector<nlohmann::json> { "x" }));
    auto state = nlohmann::json::parse(tool("app_get", { { "app_id", "kiv.memory" } }), nullptr, false).value("state", nlohmann::json());
    EXPECT_EQ(state.value("query", ""), "x") << patched.dump();
    // A refresh asked of the control reads the figures it reports.
    tool("app_invoke", { { "app_id", "kiv.memory" }, { "action", "refresh" } });
    EXPECT_TRUE(waitFor([] { return controlCount() == totalMemories(); })) << controlCount();

    // The app the brain's start registered again is the Mind app, not a stand-in.
    auto registered = program().app->shell().parts().registry.app("kiv.memory");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->displayName(), "Mind");
    EXPECT_EQ(registered->icon(), "brain");
    EXPECT_FALSE(registered->isRemovable());
    // The cast tells the real type of the registered app; its name and icon alone could be those
    // of another class.
    EXPECT_TRUE(std::dynamic_pointer_cast<ControlledApp>(registered));

    // However often the app is activated, the registry holds one entry for it.
    appHost().activate("kiv.memory");
    appHost().activate("kiv.settings");
    appHost().activate("kiv.memory");
    ASSERT_TRUE(waitFor([] { return appHost().activeAppID() == "kiv.memory"; }));
    const auto& listed = core().controls.list();
    EXPECT_EQ(std::ranges::count_if(listed, [](const auto& entry) { return entry.appId == "kiv.memory"; }), 1);
    // Leaves another app in front, so the next test does not begin on an open Mind page.
    appHost().activate("kiv.settings");
}

TEST_F(MindDesktopTest, TheStatisticsAndPassesComeFromTheRealRoutesForTheInAppTokenOnly)
{
    // Read first, as the seeded library and earlier tests decide how much is stored; the checks
    // below expect two more than this.
    const auto before = totalMemories();
    ASSERT_GE(before, 0);
    remember("The allotment plot is number fourteen by the east gate");
    remember("Ada's bike needs a new rear tyre before the spring rides");

    // A snapshot of the test's own, apart from the page's, so refresh() here is what brings its
    // figures in.
    mind::BrainStatsSnapshot snapshot({ core().inApp, core().mainQueue, core().scheduler, core().settings });
    snapshot.refresh();
    ASSERT_TRUE(waitFor([&] { return snapshot.stats().totalMemories == before + 2; })) << snapshot.stats().totalMemories;

    // Refused without the launch's token or with another: nothing is written.
    const auto facts = statsAnswer().value("facts_total", std::int64_t { -1 });
    // First a gateway with no token, then one with a wrong token. Both must end in 403, and the
    // two totals read after them must not have moved.
    EXPECT_EQ(runReflect(InAppGateway(core().gateway.baseURLSource(), std::nullopt, nullptr)), "Reflect failed (HTTP 403)");
    EXPECT_EQ(runReflect(InAppGateway(core().gateway.baseURLSource(), std::nullopt, std::make_shared<InAppToken>("not-the-token"))),
        "Reflect failed (HTTP 403)");
    EXPECT_EQ(statsAnswer().value("facts_total", std::int64_t { -1 }), facts);
    EXPECT_EQ(totalMemories(), before + 2);

    // The text after << is evaluated only when the check fails, so a passing run reflects once.
    EXPECT_TRUE(runReflect(core().inApp).starts_with("Reflect complete")) << runReflect(core().inApp);
}

// Runs the dream pass with a client of its own and follows one proposal from the model's goals to
// the store.
TEST_F(MindDesktopTest, ADreamsProposalIsKeptOnlyWhenLongEnoughAndThenBrowsable)
{
    // The goals pass needs ten memories of the week.
    for (int i = 0; i < 10; ++i)
        remember("Week note " + std::to_string(i) + ": the greenhouse tomatoes need water");

    mind::ZuZActionsClient client(core().inApp, core().mainQueue);
    bool dreamt = false;
    // Set before the pass is started, like the reflect helper's, so that its end is not missed.
    client.dreamFinished = [&] { dreamt = true; };
    client.runDream();
    ASSERT_TRUE(waitFor([&] { return dreamt; }, std::chrono::seconds(60)));
    // The dream pass itself leaves out a proposal under ten characters.
    ASSERT_EQ(client.proposals().size(), 1u) << client.statusMessage().value_or("");
    EXPECT_EQ(client.proposals()[0].text, kKeptProposal);
    EXPECT_EQ(client.statusMessage(), "Dream complete — 1 proposal to review");

    // Empty until the callback has come, so the wait can tell "not finished yet" from any outcome.
    std::optional<mind::AcceptOutcome> kept;
    client.acceptFinished = [&](mind::AcceptOutcome outcome) { kept = outcome; };
    client.accept(client.proposals()[0].id);
    ASSERT_TRUE(waitFor([&] { return kept.has_value(); }));
    EXPECT_EQ(kept, mind::AcceptOutcome::saved);
    EXPECT_EQ(client.statusMessage(), "Saved to ZuZ");
    // An accepted proposal leaves the list, so it cannot be saved a second time from there.
    EXPECT_TRUE(client.proposals().empty());
    // The kept proposal is looked for under the category it is filed in, which shows that it
    // reached the store and not just the status line.
    auto browsed = inApp("GET", "/v1/zuz/browse?category=reflection");
    ASSERT_TRUE(browsed);
    EXPECT_NE(browsed->body.find(kKeptProposal), std::string::npos) << browsed->body;
}

// Opens the page from the dock and compares its hero card, models card and statistics with the
// routes, then checks the moving brain, the themes and the end of polling.
TEST_F(MindDesktopTest, TheDocksMindIconShowsThePageWithTheBrainTheModelsAndTheStatistics)
{
    auto* view = openMind();
    ASSERT_TRUE(view);
    EXPECT_FALSE(program().item("unavailableMessage"));
    auto* page = pageModel(view);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->heroPolling());

    // The hero card reads the real route.
    const auto total = totalMemories();
    ASSERT_TRUE(waitFor([&] { return page->totalMemories() == total; }));
    // Made with the same locale formatting as the page uses, so the digit grouping matches in any
    // locale.
    EXPECT_EQ(textOf(program().item("kiv.mind.hero.total")), QLocale().toString(static_cast<qlonglong>(total)));

    // The models card: chat models only, sorted; Manage opens the Models app.
    ASSERT_TRUE(waitFor([&] { return page->modelsSubtitle() == "3 installed"; }));
    EXPECT_EQ(page->installedModels(), (QStringList { "a", "llama3:8b", "qwen2.5:7b" }));
    auto* models = program().item("kiv.mind.models");
    ASSERT_TRUE(models);
    EXPECT_FALSE(models->property("expanded").toBool());
    clickOnPage(findItem(models, "kiv.mind.collapsible.header"));
    // The rows are numbered from 0, so the second one being there means that the list has been
    // filled.
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.mind.model.1") != nullptr; }));
    EXPECT_EQ(textOf(findItem(program().item("kiv.mind.model.0"), "name")), "a");
    EXPECT_EQ(textOf(findItem(program().item("kiv.mind.model.1"), "name")), "llama3:8b");

    // The statistics grid shows the route's figures.
    auto* grid = program().item("kiv.mind.stats");
    ASSERT_TRUE(grid);
    clickOnPage(findItem(grid, "kiv.mind.collapsible.header"));
    const auto stats = statsAnswer();
    ASSERT_TRUE(waitFor([&] { return page->pinnedText() == QString::number(stats.value("pinned", -1)); }));
    // The tile shows how many categories there are, so the expected value is the size of the
    // route's object and not one of its counts.
    EXPECT_EQ(textOf(findItem(program().item("kiv.mind.stats.categories"), "value")), QString::number(stats["categories"].size()));

    // The brain moves while the window shows.
    auto* brain = qobject_cast<mind::BrainVisualItem*>(program().item("kiv.mind.brain"));
    ASSERT_TRUE(brain);
    EXPECT_TRUE(brain->running());
    auto* window = program().mainWindow();
    QDir().mkpath("screenshots");
    // The clicks above scrolled the page down; the brain stands at the top and has to be in view
    // for the pictures.
    qobject_cast<QQuickItem*>(program().item("kiv.mind.scroll")->property("contentItem").value<QObject*>())->setProperty("contentY", 0);
    const auto first = window->grabWindow();
    // New pictures are compared with the first until one differs. A still brain would keep them
    // alike until the wait runs out.
    EXPECT_TRUE(waitFor([&] { return window->grabWindow() != first; })) << "the brain stood still";
    for (const auto* mode : { "white", "glass", "black", "jetBlack" }) {
        program().app->shell().parts().theme.setModeName(mode);
        // Real time, not the program's clock: it gives the window a moment to paint the new theme
        // before it is saved.
        QTest::qWait(150);
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/mind-page-%1.png").arg(mode)));
    }
    program().app->shell().parts().theme.setModeName("black");

    // The card's content is made each time it opens and dropped when it
    // closes, later than the tap: it is opened if closed, and Manage is read
    // from the open card.
    if (!models->property("expanded").toBool())
        clickOnPage(findItem(models, "kiv.mind.collapsible.header"));
    QQuickItem* manage = nullptr;
    // Open and found have to hold together, so a button left over from a card that is closing is
    // not taken.
    ASSERT_TRUE(waitFor([&] { return models->property("expanded").toBool() && (manage = findItem(models, "kiv.mind.models.manage")) != nullptr; }));
    // Leaving the app may delete the page, so from here it is looked at through a pointer that
    // turns null.
    QPointer<mind::MindPageModel> watched(page);
    clickOnPage(manage);
    ASSERT_TRUE(waitFor([] { return appHost().activeAppID() == "kiv.models"; }));
    // Leaving the app stops the polls: the page and its snapshot go, or at
    // least its hero block no longer polls.
    EXPECT_TRUE(waitFor([&] { return !watched || !watched->heroPolling(); }));
}

// Runs both passes by their buttons and keeps one of two proposals, with the hero's "last" rows
// read before and after.
TEST_F(MindDesktopTest, ReflectAndDreamRunFromThePageButtons)
{
    auto* view = openMind();
    ASSERT_TRUE(view);
    auto* page = pageModel(view);
    ASSERT_TRUE(page);
    auto* reflect = program().item("kiv.mind.reflect");
    auto* dream = program().item("kiv.mind.dream");
    ASSERT_TRUE(reflect && dream);
    // The reflects run earlier by bare clients did not touch this row; a reflect from the page is
    // what sets it.
    EXPECT_EQ(textOf(program().item("kiv.mind.hero.last.reflect")), "never");

    clickOnPage(reflect);
    // Read straight after the click, while the pass is running: each pass locks the other's
    // button.
    EXPECT_TRUE(dream->property("disabled").toBool());
    EXPECT_EQ(textOf(findItem(reflect, "title")), "Reflecting…");
    ASSERT_TRUE(waitFor([&] { return !page->isReflecting(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(page->statusMessage().startsWith("Reflect complete")) << page->statusMessage().toStdString();
    EXPECT_EQ(textOf(program().item("kiv.mind.hero.last.reflect")), "just now");

    // Both texts are longer than ten characters, so both survive the dream pass and give the rows
    // 0 and 1.
    dreamOf({ "Plan the allotment beds before the spring sowing", "Call the plumber about the dripping kitchen tap" });
    clickOnPage(dream);
    EXPECT_TRUE(reflect->property("disabled").toBool());
    EXPECT_EQ(textOf(findItem(dream, "title")), "Dreaming…");
    ASSERT_TRUE(waitFor([&] { return !page->isDreaming(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitFor([] { return program().item("kiv.mind.proposal.1") != nullptr; })) << page->statusMessage().toStdString();
    EXPECT_FALSE(program().item("kiv.mind.proposal.2"));
    EXPECT_EQ(textOf(program().item("kiv.mind.hero.last.dream")), "just now");

    auto* row = program().item("kiv.mind.proposal.0");
    // Read before Keep is clicked, because the row goes away with its proposal.
    const auto kept = textOf(findItem(row, "text")).toStdString();
    clickOnPage(findItem(row, "keep"));
    // Two rows become one, so it is the second number that disappears, whichever proposal was
    // kept.
    ASSERT_TRUE(waitFor([] { return program().item("kiv.mind.proposal.1") == nullptr; }));
    EXPECT_EQ(page->statusMessage(), "Saved to ZuZ");
    auto browsed = inApp("GET", "/v1/zuz/browse?category=reflection");
    ASSERT_TRUE(browsed);
    EXPECT_NE(browsed->body.find(kept), std::string::npos) << kept;
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/mind-page-proposal.png"));
    // Puts back the usual pair, on which the number of proposals in other tests rests.
    dreamOf({ "Short", std::string(kKeptProposal) });
    appHost().activate("kiv.settings");
}

// Builds a page model without a view, so nothing starts its reads and the state before the first
// fetch can be seen.
TEST_F(MindDesktopTest, TheGridReadsDashesBeforeItsFirstFetchThenTheRoutesFigures)
{
    // Control, session and page are made in this order and destroyed in reverse, so the page goes
    // before the session it uses, and the session before its control.
    mind::DaREvuDediziz control(core().controls, core().center);
    mind::MindSession session({ .gateway = core().inApp,
        .mainQueue = core().mainQueue,
        .scheduler = core().scheduler,
        .settings = core().settings,
        .center = core().center,
        .control = control });
    auto* page = new mind::MindPageModel({ .gateway = core().inApp,
        .mainQueue = core().mainQueue,
        .scheduler = core().scheduler,
        .settings = core().settings,
        .center = core().center,
        .ollamaBaseURL = program().ollama.baseUrl(),
        .openApp = {},
        .session = session });
    // The page has no parent to delete it, so it is owned here.
    std::unique_ptr<mind::MindPageModel> owned(page);
    EXPECT_EQ(page->addedLast24hText(), "—");
    EXPECT_EQ(page->searchesText(), "—");
    EXPECT_EQ(page->gridHeaderLine(), "+—·24h  S:—  P:—  C:—");
    page->refreshGrid();
    // Checked with no wait between: the header has to change as soon as the fetch is asked for.
    EXPECT_EQ(page->gridHeaderLine(), "Loading…");
    const auto stats = statsAnswer();
    // Leaving "Loading…" marks the end of the fetch; the figures are then compared with the
    // route's.
    ASSERT_TRUE(waitFor([&] { return page->gridHeaderLine() != "Loading…"; }));
    EXPECT_EQ(page->addedLast24hText(), QString::number(stats.value("added_last_24h", -1)));
    EXPECT_EQ(page->searchesText(), QString::number(stats["army"].value("searchesPerformed", -1)));
}

// Goes through the tools, timeline, memory stats and insights cards in turn, with two memories
// written first so that the timeline has known rows.
TEST_F(MindDesktopTest, TheFurtherCardsShowTheBrainsToolsItsWeekAndItsOwnPasses)
{
    remember("The piano tuner comes on the first Tuesday of the month");
    // Taught with its entities, as the library's own route takes them.
    const std::string taught = "Ada's <b>cello</b> lesson with Grace moved to Thursdays at five";
    auto added = inApp("POST", "/v1/zuz/teach",
        nlohmann::json { { "text", taught }, { "category", "fact" }, { "entities", { "Ada", "Grace" } } }.dump());
    ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    auto* view = openMind();
    ASSERT_TRUE(view);
    auto* page = pageModel(view);
    ASSERT_TRUE(page);
    auto& cards = page->cardsModel();

    // The tools card counts what the route lists and narrows to "mem".
    auto listed = gateway(*program().app, "GET", "/v1/tools");
    ASSERT_TRUE(listed && listed->status == 200);
    const auto tools = nlohmann::json::parse(listed->body, nullptr, false);
    ASSERT_TRUE(tools.is_array());
    // The card counts the entries the route lists, so the expected number comes from the route and
    // not from the test.
    ASSERT_TRUE(waitFor([&] { return cards.toolCount() == static_cast<int>(tools.size()); }));
    EXPECT_EQ(cards.toolsSubtitle(), QString("%1 tools").arg(tools.size()));
    auto* toolsCard = program().item("kiv.mind.tools");
    clickOnPage(findItem(toolsCard, "kiv.mind.collapsible.header"));
    QQuickItem* filter = nullptr;
    ASSERT_TRUE(waitFor([&] { return (filter = program().item("kiv.mind.tools.filter")) != nullptr; }));
    clickOnPage(filter);
    program().mainWindow()->requestActivate();
    // The keys go to the window's focus item, so the filter has to hold the focus before they are
    // sent.
    filter->forceActiveFocus();
    ASSERT_TRUE(waitFor([&] { return filter->hasActiveFocus(); }));
    for (char key : std::string("mem"))
        QTest::keyClick(program().mainWindow(), key);
    ASSERT_TRUE(waitFor([&] { return cards.toolsQuery() == "mem"; }));
    // The expected number is worked out from the route's list by the rule under test: the display
    // name in lower case contains "mem".
    const auto matching = std::ranges::count_if(tools, [](const nlohmann::json& tool) {
        auto name = QString::fromStdString(tool.value("displayName", "")).toLower();
        return name.contains("mem");
    });
    // The filter must leave some tools out; if all matched, the subtitle below would not show that
    // it narrows.
    ASSERT_LT(static_cast<std::size_t>(matching), tools.size());
    EXPECT_EQ(cards.toolsSubtitle(), QString("%1 of %2 tools").arg(matching).arg(tools.size()));

    // The timeline shows the memory just written; its row opens the memory in
    // full with the entities the library holds for it.
    auto* timeline = program().item("kiv.mind.timeline");
    clickOnPage(findItem(timeline, "kiv.mind.collapsible.header"));
    ASSERT_TRUE(waitFor([] { return program().item("kiv.mind.timeline.row.0") != nullptr; }));
    const auto rows = cards.timelineRows();
    EXPECT_TRUE(std::ranges::any_of(rows, [](const QVariant& row) { return row.toMap().value("text").toString().startsWith("The piano tuner comes"); }));
    // `content` carries the memory in full and is what the taught text is compared with; `text` is
    // the row's line, checked above by its beginning.
    const auto taughtRow = std::ranges::find_if(rows, [&](const QVariant& row) { return row.toMap().value("content").toString().toStdString() == taught; });
    ASSERT_NE(taughtRow, rows.end());
    EXPECT_EQ(taughtRow->toMap().value("entities").toStringList(), (QStringList { "Ada", "Grace" }));
    QQuickItem* rowItem = nullptr;
    // The row's item is named by its place in the list, so the distance from the first row gives
    // its name.
    ASSERT_TRUE(waitFor([&] { return (rowItem = program().item(QStringLiteral("kiv.mind.timeline.row.%1").arg(taughtRow - rows.begin()).toUtf8().constData())) != nullptr; }));
    clickOnPage(rowItem);
    QQuickItem* content = nullptr;
    ASSERT_TRUE(waitFor([&] { return (content = program().item("kiv.mind.timeline.detailContent")) != nullptr && content->isVisible(); }));
    EXPECT_EQ(textOf(program().item("kiv.mind.timeline.detailTitle")), "Memory Detail");
    // The taught text holds <b> tags on purpose: had they been read as markup, they would be
    // missing here.
    EXPECT_EQ(textOf(program().item("kiv.mind.timeline.detailContent")).toStdString(), taught) << "plain text, markup as characters";
    EXPECT_EQ(textOf(program().item("kiv.mind.timeline.detailType")), "fact");
    EXPECT_TRUE(textOf(program().item("kiv.mind.timeline.detailTimestamp")).contains(" at "));
    for (const auto* name : { "kiv.mind.timeline.entity.Ada", "kiv.mind.timeline.entity.Grace" }) {
        auto* chip = program().item(name);
        EXPECT_TRUE(chip && chip->isVisible() && chip->width() > 0) << name;
    }
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/mind-timeline-memory-detail.png"));
    click(program().item("kiv.mind.timeline.detailClose"));
    // Closing may hide the detail or delete it; either counts as closed.
    ASSERT_TRUE(waitFor([&] {
        auto* shown = program().item("kiv.mind.timeline.detailContent");
        return !shown || !shown->isVisible();
    }));
    EXPECT_FALSE(timeline->property("selectedEntry").toMap().contains("content")) << "closing clears the selection";

    // The memory stats card: its own Dream, then Keep on a proposal long enough.
    auto* statsCard = program().item("kiv.mind.memoryStats");
    ASSERT_TRUE(statsCard);
    EXPECT_EQ(textOf(program().item("kiv.mind.memoryStats.title")), "Duzoroz od Urevozadad");
    clickOnPage(program().item("kiv.mind.memoryStats.header"));
    ASSERT_TRUE(waitFor([&] { return cards.statsCard().isShown() && cards.statsCard().isExpanded(); }));
    // The store is counted again at each poll, since the program's own passes may add a memory
    // while the card is loading.
    ASSERT_TRUE(waitFor([&] { return cards.statsCountText() == QString("%1 memories").arg(totalMemories()); }));
    dreamOf({ "Book the piano tuner for the week before the recital" });
    clickOnPage(program().item("kiv.mind.memoryStats.dream"));
    ASSERT_TRUE(waitFor([] { return program().item("kiv.mind.memoryStats.proposal.0") != nullptr; }, std::chrono::seconds(60)));
    clickOnPage(findItem(program().item("kiv.mind.memoryStats.proposal.0"), "keep"));
    ASSERT_TRUE(waitFor([&] { return cards.statsStatus() == "Proposal saved to ZuZ"; }));
    // Asked of the search route, so the kept proposal has to be stored and findable, not just
    // reported as saved by the card.
    auto found = inApp("POST", "/v1/memory/search", nlohmann::json { { "query", "piano tuner recital" } }.dump());
    ASSERT_TRUE(found);
    EXPECT_NE(found->body.find("Book the piano tuner for the week before the recital"), std::string::npos) << found->body;

    clickOnPage(findItem(program().item("kiv.mind.insights"), "kiv.mind.collapsible.header"));
    ASSERT_TRUE(waitFor([&] { return cards.insightsHeadline() != "Loading…"; }));
    QDir().mkpath("screenshots");
    QTest::qWait(300);
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/mind-page-cards-black.png"));

    // Leaving the app stops the stats card's reads.
    QPointer<mind::MindPageModel> watched(page);
    appHost().activate("kiv.settings");
    ASSERT_TRUE(waitFor([&] { return !watched || !watched->cardsModel().statsCard().isShown(); }));
    dreamOf({ "Short", std::string(kKeptProposal) });
}

// Teaches three facts by chat, opens them from the hero card, then adds, forgets and searches
// while the list, the hero and the control are compared with the store.
TEST_F(MindDesktopTest, AHeroCategoryOpensTheEditorOnItsScrollsAndEveryCountStaysTrue)
{
    // Three facts told in chat; the librarian files each as a fact.
    auto& app = *program().app;
    // Picks one of the models the scripted server lists, so the chat turns have a model to go to.
    app.brainHost().brain()->setActiveLocalModel("llama3:8b");
    auto session = app.windows().chatSession();
    for (const auto& [said, fact] : kChatFacts) {
        const auto before = session->messages().size();
        app.windows().sendPath()->handleSend(said, {});
        // A turn adds the person's message and the answer, hence two more than before. The end of
        // streaming is awaited as well, so that the next turn does not start into this one.
        ASSERT_TRUE(waitFor([&] { return session->messages().size() >= before + 2 && !session->isStreaming(); }, std::chrono::seconds(60))) << said;
    }
    ASSERT_TRUE(waitFor([&] {
        auto browsed = inApp("GET", "/v1/zuz/browse?category=fact&limit=500");
        // dump() puts the quotes round the fact, so it must be a whole value: "…not to pollen"
        // does not match the longer chat line "…not to pollen as we thought".
        return browsed && std::ranges::all_of(kChatFacts, [&](const TaughtFact& taught) { return browsed->body.find(nlohmann::json(taught.fact).dump()) != std::string::npos; });
    }, std::chrono::seconds(60))) << "the librarian files the three facts";
    auto* view = openMind();
    ASSERT_TRUE(view);
    auto* page = pageModel(view);
    auto* editor = editorOf(page);
    ASSERT_TRUE(page && editor);
    const auto facts = browsedTotal("fact");
    // At least three and not exactly three, as other facts may have been stored before this test.
    ASSERT_GE(facts, 3);
    ASSERT_TRUE(waitFor([&] { return page->facts() == facts; })) << page->facts();
    // The chat pane closed, as a person reading the list leaves it: open, it
    // leaves the page less room than the list takes.
    auto* desktop = qobject_cast<DesktopState*>(program().mainWindow()->property("desktop").value<QObject*>());
    ASSERT_TRUE(desktop);
    desktop->setDrawerHeight(0);
    // The pane closes over some time, so the space it covers is waited for before the page is
    // measured and clicked.
    ASSERT_TRUE(waitFor([&] { return desktop->workbenchCover() < 200; })) << desktop->workbenchCover();
    qobject_cast<QQuickItem*>(program().item("kiv.mind.scroll")->property("contentItem").value<QObject*>())->setProperty("contentY", 0);

    // The tap lists that category's scrolls, not a text search for its key,
    // and the list comes into view.
    const auto beforeFirst = gatewayLogMark();
    click(program().item("kiv.mind.hero.row.fact"));
    // The filter, the end of loading and the count have to hold at once; the old list could have
    // the same count by chance.
    ASSERT_TRUE(waitFor([&] { return editor->categoryFilter() == "fact" && !editor->isLoading() && editor->entryCount() == facts; }))
        << editor->entryCount() << " " << editor->searchQuery().toStdString();
    // Set after the list is loaded, so the tap's request lies between the two marks.
    const auto afterFirst = gatewayLogMark();
    EXPECT_GE(gatewayRequestsBetween(beforeFirst, afterFirst, "GET", "/v1/zuz/browse"), 1) << "the tap's browse is in the gateway's log";
    EXPECT_EQ(gatewayRequestsBetween(beforeFirst, afterFirst, "GET", "/v1/zuz/recall"), 0) << "a category is not a text search";
    EXPECT_EQ(editor->searchQuery(), "");
    EXPECT_EQ(textOf(program().item("kiv.memoryEditor.total")), QString("%1 total").arg(facts));
    auto* list = program().item("kiv.memoryEditor.list");
    EXPECT_TRUE(waitFor([&] { return waitForFrame(program().mainWindow()) && shownOnPage(list); })) << "the editor's list is on screen";
    const auto entities = statsAnswer().value("entity_count", std::int64_t { -1 });
    // counted() chooses singular or plural by the number, so the expected text is right for one
    // entity too.
    EXPECT_TRUE(waitFor([&] { return editor->headerSubtitle() == QString::fromStdString(kiv::text::counted(facts, "scroll") + " · " + kiv::text::counted(entities, "entity", "entities")); }))
        << editor->headerSubtitle().toStdString();
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/mind-page-category-facts.png"));

    // The same tap again reads the category again: a fact stored meanwhile shows.
    rememberAs("The car's MOT is due on the fourteenth of May", "fact");
    // Marked after the new fact is stored, so a browse counted from here on belongs to the second
    // tap.
    const auto beforeSecond = gatewayLogMark();
    clickOnPage(program().item("kiv.mind.hero.row.fact"));
    // One more than before. A tap that took the unchanged category for nothing to do would leave
    // the old count.
    ASSERT_TRUE(waitFor([&] { return !editor->isLoading() && editor->entryCount() == facts + 1; })) << editor->entryCount();
    EXPECT_GE(gatewayRequestsBetween(beforeSecond, gatewayLogMark(), "GET", "/v1/zuz/browse"), 1) << "the second tap's browse is in the gateway's log";
    EXPECT_TRUE(waitFor([&] { return waitForFrame(program().mainWindow()) && shownOnPage(list); }));

    // A forget among all scrolls: the list, its total and the hero's figures
    // follow the store, and the assistant's control reports what the hero shows.
    editor->setCategoryFilter("");
    ASSERT_TRUE(waitFor([&] { return editor->categoryFilter() == "" && !editor->isLoading(); }));
    // The total over all categories, taken once the unfiltered list is loaded; the forget below
    // has to bring it down by one.
    const auto all = editor->viewModel().totalCount();
    // The list's own first row: the rows of the page before the reload may
    // not be gone yet.
    QQuickItem* firstRow = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // Asks the list view itself for its row 0. It gives null while that row is not built, so
        // the wait goes on until it is.
        QMetaObject::invokeMethod(program().item("kiv.memoryEditor.list"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, firstRow), Q_ARG(int, 0));
        return firstRow != nullptr;
    }));
    clickOnPage(findItem(firstRow, "kiv.memoryEditor.forget"));
    // Forget does not delete at once: it sets a pending delete, which the confirm button then
    // carries out.
    ASSERT_TRUE(waitFor([&] { return editor->hasPendingDelete(); }));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (confirm = program().item("kiv.memoryEditor.confirmForget")) != nullptr && confirm->isVisible(); }));
    click(confirm);
    // Loading has to be over as well, so that the total read is the one that came after the
    // delete.
    ASSERT_TRUE(waitFor([&] { return !editor->isLoading() && textOf(program().item("kiv.memoryEditor.total")) == QString("%1 total").arg(all - 1); }))
        << textOf(program().item("kiv.memoryEditor.total")).toStdString();
    EXPECT_EQ(editor->viewModel().storedCount(), all - 1);
    EXPECT_EQ(textOf(program().item("kiv.memoryEditor.residentCap")), "");
    // The program's own passes may store a memory meanwhile; the hero reads
    // the store again every 30 s of the program's clock.
    std::int64_t stored = -1;
    ASSERT_TRUE(waitFor([&] {
        stored = totalMemories();
        if (page->totalMemories() == stored)
            return true;
        // The clock is moved only when the two differ, one poll interval at a time, so the hero
        // reads again and gets another chance to agree.
        program().clock.advance(mind::BrainStatsSnapshot::kPollInterval);
        return false;
    })) << page->totalMemories() << " of " << stored;
    EXPECT_EQ(controlCount(), page->totalMemories());

    // The assistant's same search twice searches twice: the second finds a
    // scroll stored after the first.
    auto found = [&](std::string_view text) {
        return std::ranges::any_of(editor->viewModel().entries(), [&](const auto& entry) { return entry.text == text; });
    };
    searchAsTheAssistant("boiler service");
    ASSERT_TRUE(waitFor([&] { return editor->isSearchActive() && !editor->isLoading() && found("The boiler service is booked for the ninth"); }));
    EXPECT_EQ(editor->searchQuery(), "boiler service");
    const std::string later = "The boiler service engineer asked for the side gate code";
    rememberAs(later, "fact");
    // The new scroll must not be in the list yet; otherwise the second search would prove nothing.
    EXPECT_FALSE(found(later));
    // The query is the same as before, so a search that was skipped for lack of a change would
    // leave the scroll out.
    searchAsTheAssistant("boiler service");
    EXPECT_TRUE(waitFor([&] { return !editor->isLoading() && found(later); })) << editor->entryCount();
    appHost().activate("kiv.settings");
}

// First the model is down, and the reason has to reach the route, the status line and the page.
// Then its answer is held while the page is closed, and the pass has to finish without it.
TEST_F(MindDesktopTest, AReflectWhoseModelIsDownSaysWhyAndAPassOutlivesThePageItStartedFrom)
{
    remember("The spare tent pegs are in the garage loft");
    auto* view = openMind();
    auto* page = pageModel(view);
    ASSERT_TRUE(page);
    const std::string reason = "The model gemma4:26b gave no answer: start Ollama (or connect another model) and reflect again.";

    reflectModel(ReflectModel::down);
    auto answered = inApp("POST", "/v1/zuz/reflect");
    ASSERT_TRUE(answered);
    // The route itself reports a failed status with the reason in `error`; the page puts the same
    // reason behind "Reflect failed: ".
    EXPECT_EQ(answered->status, 502) << answered->body;
    auto body = nlohmann::json::parse(answered->body, nullptr, false);
    EXPECT_EQ(body.value("status", ""), "failed") << answered->body;
    EXPECT_EQ(body.value("error", ""), reason);

    // An old fixed time is stored first, so an overwrite by the failed pass would be seen.
    const std::string earlier = "2020-01-01T00:00:00Z";
    ASSERT_TRUE(core().settings.setString(mind::BrainStatsSnapshot::kLastReflectKey, earlier));
    clickOnPage(program().item("kiv.mind.reflect"));
    ASSERT_TRUE(waitFor([&] { return !page->isReflecting(); }, std::chrono::seconds(60)));
    EXPECT_EQ(page->statusMessage().toStdString(), "Reflect failed: " + reason);
    EXPECT_EQ(storedLastReflect(), earlier) << "a failed reflect is no last reflect";
    EXPECT_FALSE(page->hasReport());
    EXPECT_EQ(textOf(program().item("kiv.mind.status")).toStdString(), "Reflect failed: " + reason);
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/mind-page-reflect-failed.png"));

    // The pass goes on once the app is left, and its end is recorded.
    reflectModel(ReflectModel::held);
    // The count so far, including the questions the failed reflects asked; the held pass is
    // recognised by going past it.
    const auto asked = reflectQuestions();
    // A time the pass's end cannot share, whatever second it ends in.
    const std::string before = "2020-01-01T00:00:00Z";
    ASSERT_TRUE(core().settings.setString(mind::BrainStatsSnapshot::kLastReflectKey, before));
    clickOnPage(program().item("kiv.mind.reflect"));
    // Asserted before the app is left, so that what follows is about a pass already running.
    ASSERT_TRUE(page->isReflecting());
    QPointer<mind::MindPageModel> watched(page);
    appHost().activate("kiv.settings");
    ASSERT_TRUE(waitFor([&] { return !watched; })) << "the page goes with its view";
    // The question has reached the model and its answer is still held, so the pass is known to be
    // in the middle of its work.
    ASSERT_TRUE(waitFor([&] { return reflectQuestions() > asked; }, std::chrono::seconds(60)));
    // Nothing may be recorded before the pass ends.
    EXPECT_EQ(storedLastReflect(), before);
    {
        // The gate is read by the server's handler under the same lock, so it is taken here too.
        std::lock_guard lock(s_mutex);
        s_reflectGate->open();
    }
    ASSERT_TRUE(waitFor([&] { return storedLastReflect() != before; }, std::chrono::seconds(60)));
    // Put back before the page opens again, so that later reflects are answered.
    reflectModel(ReflectModel::answers);
    // A new page model, as the first one is gone. That it shows the time and the status means that
    // these live outside the page.
    auto* again = pageModel(openMind());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isReflecting());
    EXPECT_EQ(textOf(program().item("kiv.mind.hero.last.reflect")), "just now");
    EXPECT_TRUE(again->statusMessage().startsWith("Reflect complete")) << again->statusMessage().toStdString();
    appHost().activate("kiv.settings");
}

// Compares a shown page, which reads by the clock, with a minimised one, which must not, by the
// model's signal and by the gateway's log.
TEST_F(MindDesktopTest, AMinimisedWindowStopsTheHeroPolls)
{
    auto* page = pageModel(openMind());
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return page->heroPolling(); }));
    // Shown, the figures are read again every 30 s of the program's clock.
    QSignalSpy reads(page, &mind::MindPageModel::statsChanged);
    program().clock.advance(mind::BrainStatsSnapshot::kPollInterval);
    ASSERT_TRUE(waitFor([&] { return reads.count() >= 1; }));

    // The gateway logs the reads of a shown page.
    const auto shownFrom = gatewayLogMark();
    program().clock.advance(mind::BrainStatsSnapshot::kPollInterval);
    // Two in all: one from the first step of the clock and one from this step, whose request lies
    // behind the mark.
    ASSERT_TRUE(waitFor([&] { return reads.count() >= 2; }));
    EXPECT_GE(gatewayRequestsBetween(shownFrom, gatewayLogMark(), "GET", "/v1/memory/stats"), 1);

    auto* window = program().mainWindow();
    window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return !page->heroPolling(); })) << "visibility " << window->visibility();
    // A read already under way when the window went may still land.
    (void)gatewayLogMark();
    // The mark waits until earlier requests are logged, and this hands over what they queued. Then
    // the counter is cleared, so a late answer is not taken for a read made while minimised.
    QCoreApplication::processEvents();
    reads.clear();
    const auto minimisedFrom = gatewayLogMark();
    // Six steps of 10 s make 60 s, twice the poll interval of 30 s, so a poll that still ran would
    // fall due twice. Events are handled after each step.
    for (int step = 0; step < 6; ++step) {
        program().clock.advance(std::chrono::seconds(10));
        QCoreApplication::processEvents();
    }
    // A read those 60 s had started would have been logged, and answered, by
    // the time this later request is.
    const auto minimisedTo = gatewayLogMark();
    QCoreApplication::processEvents();
    EXPECT_EQ(reads.count(), 0) << "no read while minimised";
    EXPECT_EQ(gatewayRequestsBetween(minimisedFrom, minimisedTo, "GET", "/v1/memory/stats"), 0) << "no stats request in the gateway's log";

    // From here no clock step is made, so the read that is waited for comes from the window's
    // return and not from a poll falling due.
    window->showNormal();
    window->requestActivate();
    EXPECT_TRUE(waitFor([&] { return page->heroPolling(); }));
    EXPECT_TRUE(waitFor([&] { return reads.count() >= 1; })) << "coming back reads at once";
    appHost().activate("kiv.settings");
}

} // namespace
} // namespace kiv::desktop::test
