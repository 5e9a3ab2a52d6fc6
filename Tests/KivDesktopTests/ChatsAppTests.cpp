// The Chats app's model, its surface for the assistant and the chat history
// model, each over a real conversation database in a folder of the test's
// own, with the store worker's results taken from a hand-drained main queue.

#include "KivChat/WorkbenchChatBridge.h"
#include "KivConfig/AppConfig.h"
#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Chats/ChatHistoryBrowser.h"
#include "KivDesktop/Chats/ChatHistoryModel.h"
#include "KivDesktop/Chats/ChatsAppControl.h"
#include "KivDesktop/Chats/ChatsAppModel.h"
#include "KivDesktop/Chats/ChatsAppText.h"
#include "KivDesktop/Chats/ChatsTranscript.h"
#include "KivDesktop/Chats/ChatsAppViewModel.h"
#include "KivDesktop/Chats/ChatsStoreWorker.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/DamagedPages.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include "KivBase/NlohmannJson.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::desktop::test {
namespace {

using appcontrol::KivAppState;
using appcontrol::KivAppValue;
using conversation::ConversationStore;
using conversation::Role;

// Turns success and failure into one comparable value: an error becomes its message as a JSON
// string, so a comparison that unexpectedly fails prints the reason instead of stopping at a
// missing value.
nlohmann::json asJson(const Expected<KivAppState>& state)
{
    if (!state)
        return state.error().message;
    // A state that cannot be turned into JSON gives null here, which equals none of the objects
    // the tests expect.
    return appcontrol::stateToJson(*state).value_or(nlohmann::json());
}

// A conversation database in a folder of its own, the worker over it, and
// the main queue its results come back through.
class ChatsStore {
public:
    // The initialiser of `store` calls open(), which uses `folder` and `bus`; this works because
    // both are declared before it. The worker's opener returns the member as it stands when it is
    // called, so a test may replace `store` before it gives the worker its first job.
    ChatsStore()
        : store(open())
        , worker(queue, [this]() -> Expected<std::shared_ptr<ConversationStore>> { return store; })
    {
    }

    // The timeout is how long a write waits for another holder of the file. The test that locks
    // the database passes 50 ms so that its blocked changes fail soon.
    std::shared_ptr<ConversationStore> open(int busyTimeoutMs = conversation::ConversationSQLite::kDefaultBusyTimeoutMs)
    {
        // The store is given the address of `bus`, so the bus has to outlive each store opened
        // here.
        auto opened = ConversationStore::create(folder.path(), { busyTimeoutMs, &bus });
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded and a null pointer goes back, which the first use in a test would then run
        // into.
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().description());
        return opened ? std::shared_ptr<ConversationStore>(std::move(*opened)) : nullptr;
    }

    // A conversation last updated at `updatedAt` with one user turn by
    // `agent` (none: no agent), then the assistant's answer.
    Uuid seed(std::optional<std::string> title, double updatedAt, const std::string& userText, std::optional<std::string> agent = std::nullopt)
    {
        // The times are spread below `updatedAt`: for 300 the conversation is created at 297, the
        // user speaks at 298 and the assistant answers at 299.
        auto id = Uuid::random();
        EXPECT_TRUE(store->appendTurn({ Uuid::random(), id, Role::user, userText, agent, updatedAt - 2 }));
        EXPECT_TRUE(store->appendTurn({ Uuid::random(), id, Role::assistant, "Sure.", agent, updatedAt - 1 }));
        // This comes after the turns because appending a turn moves a conversation's update time
        // as well. Written last, the title and the exact `updatedAt` are what the lists sort and
        // show.
        EXPECT_TRUE(store->upsertConversationForSync(id, std::move(title), updatedAt - 3, updatedAt));
        return id;
    }

    // Takes the next result the worker hands back.
    void settle(int results = 1)
    {
        // Each job's result is a queue entry of its own, so `results` has to match the number of
        // loads whose end the test wants to see. With fewer, the test looks at the state between
        // two results.
        for (int taken = 0; taken < results; ++taken)
            queue.runOne();
    }

    // The order of these members matters. Construction runs downwards, so the folder and the bus
    // exist before the store opens. Destruction runs upwards, so the worker goes first, while the
    // queue, the store and the folder it works with are still there.
    kiv::test::TempDir folder;
    conversation::TurnEventBus bus;
    ManualMainQueue queue;
    std::shared_ptr<ConversationStore> store;
    ChatsStoreWorker worker;
};

std::vector<std::string> titles(const std::vector<conversation::Conversation>& conversations)
{
    std::vector<std::string> names;
    for (const auto& conversation : conversations)
        names.push_back(conversation.title.value_or("<none>"));
    return names;
}

// The model and the control the way a Chats view joins them: every change
// is published to the control, which reads only that.
struct ChatsSurface {
    // The callback ignores which kind of change it is told of and hands over a whole new snapshot,
    // so the control cannot lag behind on one part of the state.
    explicit ChatsSurface(ChatsStore& place)
        : model(place.worker, [this](ChatsAppModel::Change) { control.setSnapshot(model.snapshot()); })
    {
    }

    // Loading is asynchronous even here: load() hands a job to the worker, and the lists and the
    // snapshot change when settle() runs its result. Nothing else may be waiting in the queue, or
    // that entry would be taken instead.
    void load(ChatsStore& place)
    {
        model.load();
        place.settle();
    }

    // The control is built from the registry and the centre, and the model's callback writes to
    // the control, so each stands above what uses it. The model is destroyed first and cannot
    // publish into a control that is gone.
    appcontrol::KivControlRegistry registry;
    notify::NotificationCenter center;
    ChatsAppControl control { registry, center };
    ChatsAppModel model;
};

// Agents are counted by id and listed by code point, whereas conversations come newest first. A
// conversation without an agent is counted under "unknown".
TEST(ChatsAppControlTest, AFreshSurfaceIsEmptyAndTheAgentsAreCountedInCodePointOrder)
{
    ChatsStore place;
    ChatsSurface app(place);
    // The whole text can be compared because nlohmann::json keeps an object's keys sorted, so the
    // dump does not depend on the order in which they were set.
    EXPECT_EQ(asJson(app.control.getState()).dump(), R"({"agents":[],"conversations":[],"count":0,"searchText":"","selectedID":null})");

    // The seeds run from oldest to newest, so the list has to reverse them: "First" at 300 takes
    // index 0 and "Plain" at 100 takes index 2.
    place.seed("Plain", 100, "No agent here");
    place.seed("Second", 200, "Hello again", "alpha");
    place.seed("First", 300, "Hello", "alpha");
    app.load(place);
    auto state = asJson(app.control.getState());
    EXPECT_EQ(state["count"], 3);
    EXPECT_EQ(state["agents"].dump(), R"([{"agent":"alpha","collapsed":false,"count":2},{"agent":"unknown","collapsed":false,"count":1}])");
    EXPECT_EQ(state["conversations"][0]["title"], "First");
    EXPECT_EQ(state["conversations"][0]["agentID"], "alpha");
    EXPECT_EQ(state["conversations"][0]["updatedAt"], 300.0);
    EXPECT_EQ(state["conversations"][2]["agentID"], "unknown");
    EXPECT_FALSE(app.model.isLoading());

    // Toggling an agent without conversations collapses it in the snapshot
    // only; toggling twice restores the set.
    app.model.toggle("ghost");
    // The second toggle takes "alpha" out of the set again. "ghost", toggled once, stays in the
    // set, yet the state still shows two agents because no conversation belongs to it.
    app.model.toggle("alpha");
    app.model.toggle("alpha");
    EXPECT_EQ(app.control.snapshot().collapsedAgents, std::vector<std::string> { "ghost" });
    EXPECT_EQ(asJson(app.control.getState())["agents"].size(), 2u);
    // Nothing is settable: a patch gives the state back unchanged.
    EXPECT_EQ(asJson(app.control.applyPatch({ { "searchText", "x" } })), asJson(app.control.getState()));
}

// A refused action must leave no trace, neither a notice nor a changed state. An accepted one
// merely posts a notice; carrying it out is left to whoever listens.
TEST(ChatsAppControlTest, ActionsCheckTheirNameAndArgumentAndPostOnlyWhatIsValid)
{
    ChatsStore place;
    ChatsSurface app(place);
    auto listed = place.seed("Listed", 100, "Hi", "alpha");
    app.load(place);
    // One list records all four notices, so it also shows the order in which they were posted. It
    // is read right after invoke() without draining a queue, as the centre delivers during the
    // post.
    std::vector<notify::Notification> posted;
    std::vector<notify::ObserverToken> tokens;
    for (auto name : { ChatsAppControl::kSetSearchNotification, ChatsAppControl::kSelectConversationNotification, ChatsAppControl::kResumeConversationNotification,
             ChatsAppControl::kRefreshNotification })
        tokens.push_back(app.center.addObserver(std::string(name), [&](const notify::Notification& n) { posted.push_back(n); }));
    // Kept to show after all the refusals that none of them altered the state.
    auto before = asJson(app.control.getState());

    // One refused call: the action's name, its arguments and the exact message expected back.
    struct Refused {
        std::string action;
        KivAppState args;
        std::string error;
    };
    // A well-formed id that no conversation has. The refusal therefore comes from the lookup and
    // not from the form of the text, which the "not a uuid" case covers.
    auto unknownID = Uuid::random().text();
    for (const auto& refused : std::vector<Refused> {
             { "Search", { { "query", "x" } }, "Unknown action 'Search'." },
             { "search", {}, "Param 'query' expected string." },
             { "search", { { "query", 7 } }, "Param 'query' expected string." },
             { "select_conversation", { { "id", true } }, "Param 'id' expected string." },
             { "select_conversation", { { "id", unknownID } }, "Action 'select_conversation' failed: no listed conversation has the id '" + unknownID + "'." },
             { "resume", { { "id", "not a uuid" } }, "Action 'resume' failed: no listed conversation has the id 'not a uuid'." },
             { "toggle_agent", {}, "Param 'agent' expected string." },
         }) {
        // The cases go through the checks in turn: the name, where "Search" differs from "search"
        // by its capital; then a missing argument; then one of the wrong type, such as the number
        // 7; then an id that is not listed.
        auto answer = app.control.invoke(refused.action, refused.args);
        ASSERT_FALSE(answer) << refused.action;
        EXPECT_EQ(answer.error().message, refused.error);
    }
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(asJson(app.control.getState()), before);

    // A listed conversation named in lower case is accepted; the notice
    // carries the text as given, the view upper-cases it on selection.
    auto lower = text::asciiLowercased(listed.text());
    ASSERT_TRUE(app.control.invoke("select_conversation", { { "id", lower } }));
    // An empty query is a valid search, which clears the text. Its notice carries an empty string,
    // while the notice of a refresh carries null, so a listener can tell the two apart.
    ASSERT_TRUE(app.control.invoke("search", { { "query", "" } }));
    ASSERT_TRUE(app.control.invoke("refresh", {}));
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].name, ChatsAppControl::kSelectConversationNotification);
    EXPECT_EQ(posted[0].object, lower);
    EXPECT_EQ(posted[1].object, "");
    EXPECT_TRUE(posted[2].object.is_null());
    // No view joins the notices to the model in this test, so the selection is made by hand. The
    // lower-case id finds the conversation, and the state then shows the id in its usual form.
    app.model.select(lower);
    EXPECT_EQ(asJson(app.control.getState())["selectedID"], listed.text());

    auto schema = app.control.schema();
    std::vector<std::string> actions;
    // Writes an action as its name with the path of its first argument in brackets, as in
    // "search(query)". The comparison below also fixes the order in which the actions are offered
    // to the assistant.
    for (const auto& action : schema.actions)
        actions.push_back(action.name + (action.args.empty() ? "" : "(" + action.args[0].path + ")"));
    EXPECT_EQ(actions, (std::vector<std::string> { "refresh", "search(query)", "clear_search", "select_conversation(id)", "toggle_agent(agent)", "resume(id)" }));
    EXPECT_TRUE(schema.params.empty());
    EXPECT_EQ(schema.version, 1);
}

// The four seeds can each be found by a different thing: "Weekly" by its agent, the untitled one
// by its user's words, and the two with "foo" by their titles.
TEST(ChatsAppModelTest, SearchMatchesTitlePreviewAndAgentIgnoringCaseAndKeepsALeadingBlank)
{
    ChatsStore place;
    auto untitled = place.seed(std::nullopt, 500, "Plans for the garden");
    place.seed("foo bar", 400, "first");
    place.seed("a foo", 300, "second");
    place.seed("Weekly", 200, "notes", "Alpha-7");
    ChatsSurface app(place);
    app.load(place);

    struct Search {
        std::string text;
        std::vector<std::string> found;
    };
    // Text of blanks alone filters nothing, but a blank beside other characters counts: " foo"
    // finds "a foo" and not "foo bar", where nothing stands before the word. "alp" finds "Weekly"
    // through its agent "Alpha-7".
    for (const auto& search : std::vector<Search> {
             { "   ", { "<none>", "foo bar", "a foo", "Weekly" } },
             { "\t", { "<none>", "foo bar", "a foo", "Weekly" } },
             { " foo", { "a foo" } },
             { "FOO", { "foo bar", "a foo" } },
             { "GARDEN", { "<none>" } },
             { "alp", { "Weekly" } },
             { "nothing like it", {} },
         }) {
        app.model.setSearchText(search.text);
        // Whether a search is on is decided by the trimmed text, while the matching below uses the
        // text as typed.
        EXPECT_EQ(app.model.isSearching(), !text::trimmed(search.text, text::kSpacesAndTabs).empty());
        EXPECT_EQ(titles(app.model.filteredConversations()), search.found) << "'" << search.text << "'";
    }
    // The last search of the loop is still set. It has also reached the control, since each change
    // is published.
    EXPECT_EQ(app.control.snapshot().searchText, "nothing like it");

    // The selection is looked up in the unfiltered list, so a filtered-out
    // conversation stays selected; text that names none changes nothing.
    EXPECT_TRUE(app.model.select(untitled.text()));
    // The search still hides this conversation, so reading the selection from the filtered list
    // would find nothing.
    EXPECT_EQ(app.model.selectedConversation()->id, untitled);
    // Neither a well-formed id that is not listed nor text that is no id clears the selection made
    // before; both are answered with false.
    EXPECT_FALSE(app.model.select(Uuid::random().text()));
    EXPECT_FALSE(app.model.select("not-an-id"));
    EXPECT_EQ(app.model.selectedID(), untitled);
}

// The groups are ordered by their newest members: beta by 400, unknown by 300 and alpha by 200. By
// name alpha would come first, so the seeds tell the two orders apart.
TEST(ChatsAppModelTest, GroupsFollowTheirNewestConversationAndPreviewsStopAt240Characters)
{
    ChatsStore place;
    place.seed("b old", 100, "x", "beta");
    place.seed("a old", 200, "x", "alpha");
    place.seed("nobody", 300, "x");
    place.seed("b new", 400, "x", "beta");
    // Two-byte characters and a line break, well past the preview's length.
    std::string longText = "first line\n";
    // This makes 11 + 300 = 311 characters in 611 bytes. A cut after 240 bytes would leave 229
    // bytes of two-byte characters and split the last one, so the checks below would catch a cut
    // that counts bytes.
    for (int i = 0; i < 300; ++i)
        longText += "\u00e9";
    auto wordy = place.seed("wordy", 50, longText, "alpha");
    ChatsSurface app(place);
    app.load(place);

    std::vector<std::string> groups;
    // Each group is written as "agent:title,title", which puts the order of the groups and the
    // order within each group into one comparison.
    for (const auto& group : app.model.filteredGroups())
        groups.push_back(group.agentID + ":" + fmt::format("{}", fmt::join(titles(group.conversations), ",")));
    EXPECT_EQ(groups, (std::vector<std::string> { "beta:b new,b old", "unknown:nobody", "alpha:a old,wordy" }));

    const auto& preview = app.model.previews().at(wordy);
    // The limit counts characters, and the cut preview is exactly that long, with no mark added
    // beyond it.
    EXPECT_EQ(text::characterCount(preview), ChatsAppModel::kPreviewCharacters);
    EXPECT_TRUE(text::isValidUtf8(preview));
    // The line break of the message has become a blank, so a preview stays on one line.
    EXPECT_TRUE(preview.starts_with("first line \u00e9"));
}

// The Chats app and the chat history sheet search alike over one store: the
// title, every user message to its last word (past the preview's cut, and
// not only the first), the agent's name as shown and its id; never a reply.
TEST(ChatsSearchTest, BothChatsViewsFindAChatByItsTitleItsUserMessagesAndItsAgentsNameOrId)
{
    // Both views are compared over the same store and the same worker, so a difference in what
    // they find can come from their searching alone.
    ChatsStore place;
    // The word "Tomatoes" starts at character 443, after 29 for the first line, 400 dots and 14
    // more. A search that looked in the preview alone would miss it.
    const std::string longFirst = "Help me with the greenhouse.\n" + std::string(400, '.') + " Remember the Tomatoes.";
    place.seed("Greenhouse", 300, longFirst, "gardener");
    place.seed(std::nullopt, 200, "What should I cook tonight?", "chef");
    auto later = place.seed("Taxes", 100, "File the receipts.");
    // The second user message holds words the first does not, and the reply after it mentions a
    // plumber. The first must be found and the second must not.
    EXPECT_TRUE(place.store->appendTurn({ Uuid::random(), later, Role::user, "and the tomatoes too", std::nullopt, 150 }));
    EXPECT_TRUE(place.store->appendTurn({ Uuid::random(), later, Role::assistant, "Noted, the plumber comes Monday.", std::nullopt, 160 }));
    // Stands in for the lookup of agents' shown names. It gives an empty name for "chef", so that
    // chat has to be found by the agent's id, and it gives "gardener" a name with words its id
    // lacks.
    const AgentNames names = [](std::string_view id) { return id == "gardener" ? std::string("Greenhouse Too Research") : std::string(); };
    // Guards the test itself: with a longer preview the word would fall inside it, and the search
    // for it would prove nothing.
    ASSERT_GT(longFirst.find("Tomatoes"), ChatsAppModel::kPreviewCharacters);

    ChatsSurface app(place);
    app.load(place);
    ChatHistoryModel history(place.worker, [] {});
    history.load();
    // The two loads are settled one after the other, so this entry is the history's result and
    // both views have their lists before the first search.
    place.settle();
    // Which chats, in any order: the later turn moved "Taxes" up the list.
    auto sorted = [](std::vector<std::string> found) {
        std::ranges::sort(found);
        return found;
    };
    // The sheet's search is a plain function over the history model's maps, while the app's model
    // keeps its search text. Both are given the same name lookup.
    auto sheetFinds = [&](const std::string& search) {
        return sorted(titles(filterConversations(history.conversations(), history.userTexts(), history.agentIDs(), names, search)));
    };

    struct Search {
        std::string text;
        std::vector<std::string> found;
    };
    // "the " with its trailing blank matches "the greenhouse" and "the receipts". "greenhouse too"
    // is found in the agent's shown name alone, and "plumber", said just by the assistant, finds
    // nothing.
    for (const auto& search : std::vector<Search> {
             { "tomatoes", { "Greenhouse", "Taxes" } },
             { "GREENHOUSE.", { "Greenhouse" } },
             { "cook tonight", { "<none>" } },
             { "CHEF", { "<none>" } },
             { "taxes", { "Taxes" } },
             { "the ", { "Greenhouse", "Taxes" } },
             { "and the tomatoes", { "Taxes" } },
             { "greenhouse too", { "Greenhouse" } },
             { "RESEARCH", { "Greenhouse" } },
             { "gardener", { "Greenhouse" } },
             { "Chef", { "<none>" } },
             { "plumber", {} },
         }) {
        app.model.setSearchText(search.text);
        EXPECT_EQ(sorted(titles(app.model.filteredConversations(names))), sorted(search.found)) << "the Chats app, '" << search.text << "'";
        EXPECT_EQ(sheetFinds(search.text), sorted(search.found)) << "the chat history sheet, '" << search.text << "'";
    }
}

// A rename given just before the worker goes (the Chats sheet closed by a
// quit while an earlier job still runs) is still made: the worker ends only
// once every job given has run.
TEST(ChatsStoreWorkerTest, AJobGivenBeforeTheWorkerGoesIsRunWhileAnEarlierOneStillRuns)
{
    // The test needs a worker it can destroy at a chosen moment, so it makes one of its own beside
    // the one that belongs to `place`.
    ChatsStore place;
    const auto id = place.seed("Draft", 100, "x");
    auto worker = std::make_unique<ChatsStoreWorker>(place.queue, [&]() -> Expected<std::shared_ptr<ConversationStore>> { return place.store; });
    // A gate for the first job: the worker is held in it until the promise is fulfilled. The
    // shared future is copied into the job, so the job does not depend on a local variable for it.
    std::promise<void> release;
    auto released = release.get_future().share();
    worker->run<bool>([released](ConversationStore&) -> Expected<bool> {
        released.wait();
        return true;
    }, [](Expected<bool>) {});
    // The rename waits behind the blocked job and has not started when the worker is told to go.
    // Its result callback is empty, because the store itself is read at the end.
    worker->run<bool>([id](ConversationStore& store) -> Expected<bool> {
        if (auto renamed = store.renameConversation(id, "Trip to Lisbon"); !renamed)
            return std::unexpected(renamed.error().toError());
        return true;
    }, [](Expected<bool>) {});
    std::promise<void> going;
    // The worker is destroyed on a second thread because its destructor waits for the jobs. On
    // this thread it would wait for a job that only the release below can end, and the test would
    // hang.
    std::jthread quit([&] {
        going.set_value();
        worker.reset();
    });
    // The release waits until the other thread has reached the point of destroying the worker, so
    // the first job is still held when that begins.
    going.get_future().wait();
    release.set_value();
    // Once the thread has joined, the worker is gone and all its jobs have run, so the store can
    // be read without a race.
    quit.join();
    // Read straight from the store and not through the queue, whose entries this test never runs.
    auto conversations = place.store->conversations(10);
    ASSERT_TRUE(conversations);
    EXPECT_EQ(titles(*conversations), (std::vector<std::string> { "Trip to Lisbon" }));
}

// Loads are not coalesced: an older load that ends after a newer one was
// asked for is dropped, so only the newest list is ever shown.
TEST(ChatsAppModelTest, AnOverTakenLoadIsDroppedAndAFailedLoadKeepsTheLists)
{
    // Two loads overlap on purpose, with a conversation added between them, so the two results
    // could be told apart if the wrong one were shown.
    ChatsStore place;
    place.seed("Kept", 100, "x");
    bool storeOpen = true;
    // An opener that a flag can turn into a failing one, to stand for a store that is not there at
    // the moment.
    ChatsStoreWorker worker(place.queue, [&]() -> Expected<std::shared_ptr<ConversationStore>> {
        if (!storeOpen)
            return fail("the brain is still starting");
        return place.store;
    });
    int published = 0;
    // Counts changes of the lists alone; the comparison adds 1 or 0. Changes of another kind, such
    // as the start of a load, do not count.
    ChatsAppModel model(worker, [&](ChatsAppModel::Change change) { published += change == ChatsAppModel::Change::lists; });
    model.load();
    place.seed("Newer", 200, "x");
    int ended = 0;
    // The end callback belongs to the second load, so it must not be called when the first one's
    // result is dropped.
    model.load([&] { ++ended; });
    // Runs the first load's result alone. The lists stay empty and the model still counts as
    // loading, because the newer load is still on its way.
    place.settle();
    EXPECT_TRUE(model.conversations().empty()) << "the first load's list was taken after a newer load was asked for";
    EXPECT_TRUE(model.isLoading());
    place.settle();
    EXPECT_EQ(titles(model.conversations()), (std::vector<std::string> { "Newer", "Kept" }));
    EXPECT_FALSE(model.isLoading());
    // Two loads ran but the lists were published once, so a dropped result is not announced
    // either.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(ended, 1);

    // From here the opener fails. The load must still end, or the view would show itself as
    // loading for good, and the two conversations listed before stay.
    storeOpen = false;
    model.load();
    EXPECT_TRUE(model.isLoading());
    place.settle();
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.conversations().size(), 2u);
}

// The view's side: the control's notices reach the model through the main
// queue, a resume asks the shell to open the conversation, and an id the
// view does not list asks for nothing.
TEST(ChatsAppViewModelTest, ControlNoticesDriveTheViewAndResumeAsksTheShell)
{
    // The path tested here runs from the control's action to a notice, from the notice to the main
    // queue, and from there to the view, which changes its model and publishes back to the
    // control.
    ChatsStore place;
    auto alpha = place.seed("Alpha chat", 200, "x", "alpha");
    auto plain = place.seed("Plain chat", 100, "x");
    appcontrol::KivControlRegistry registry;
    notify::NotificationCenter center;
    auto control = std::make_shared<ChatsAppControl>(registry, center);
    // The control is registered so that observers of the registry hear of its state changes, which
    // is how the first load is seen below.
    registry.registerApp(control);
    std::vector<appcontrol::KivAppStateChange> changes;
    auto watching = registry.observeStateChanges([&](const appcontrol::KivAppStateChange& change) { changes.push_back(change); });
    std::vector<nlohmann::json> opened;
    auto shell = center.addObserver("ai.qavo.workbench.openSession", [&](const notify::Notification& n) { opened.push_back(n.userInfo); });

    bool localOnly = false;
    // Constructing the view also asks for the first load, so settling once is enough to fill it.
    // The local-only switch is passed as a function over a local variable, which lets the test
    // turn it later.
    ChatsAppViewModel view({ .worker = place.worker,
        .control = *control,
        .center = center,
        .mainQueue = place.queue,
        .bridge = chat::WorkbenchChatBridge::shared(),
        .localOnlyMode = [&] { return localOnly; },
        .userDisplayName = [] { return std::string(); } });
    place.settle();
    EXPECT_EQ(view.count(), 2);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(asJson(changes.back().state)["count"], 2);

    // The three actions have merely posted their notices at this point. The view applies them when
    // the queue is drained.
    ASSERT_TRUE(control->invoke("search", { { "query", "ALP" } }));
    ASSERT_TRUE(control->invoke("toggle_agent", { { "agent", "alpha" } }));
    // "Plain chat" does not match the search "ALP" set just before. It can be selected all the
    // same, because the listed conversations are looked through and not the filtered ones.
    ASSERT_TRUE(control->invoke("select_conversation", { { "id", text::asciiLowercased(plain.text()) } }));
    place.queue.drain();
    auto state = asJson(control->getState());
    EXPECT_EQ(state["searchText"], "ALP");
    EXPECT_EQ(state["selectedID"], plain.text());
    EXPECT_EQ(state["agents"][0]["collapsed"], true);
    EXPECT_EQ(view.selectedID().toStdString(), plain.text());

    // One conversation has an agent and the other has none. The second notice must leave out the
    // key "agentId" altogether instead of sending an empty value.
    ASSERT_TRUE(control->invoke("resume", { { "id", alpha.text() } }));
    ASSERT_TRUE(control->invoke("resume", { { "id", plain.text() } }));
    place.queue.drain();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], (nlohmann::json { { "conversationId", alpha.text() }, { "agentId", "alpha" } }));
    EXPECT_EQ(opened[1], (nlohmann::json { { "conversationId", plain.text() } }));
    // A notice naming no listed conversation, whoever posts it, opens nothing.
    center.post({ std::string(ChatsAppControl::kResumeConversationNotification), Uuid::random().text() });
    center.post({ std::string(ChatsAppControl::kSelectConversationNotification), Uuid::random().text() });
    place.queue.drain();
    EXPECT_EQ(opened.size(), 2u);
    // The unknown id has not disturbed the selection made earlier.
    EXPECT_EQ(view.selectedID().toStdString(), plain.text());

    ASSERT_TRUE(control->invoke("clear_search", {}));
    place.seed("Third chat", 300, "x");
    ASSERT_TRUE(control->invoke("refresh", {}));
    // The queue holds the two notices first, and the load that the refresh starts adds its result
    // later from the worker's thread. Draining once could therefore end too early, so entries are
    // run until the third conversation shows.
    while (view.count() != 3)
        place.queue.runOne();
    state = asJson(control->getState());
    EXPECT_EQ(state["searchText"], "");
    EXPECT_EQ(state["count"], 3);

    // The pill follows the switch's notice, whoever posts it, and a tap asks
    // the settings once for their security section.
    EXPECT_FALSE(view.localOnlyMode());
    // Changing the switch alone does not change the view, which keeps a value of its own and
    // renews it when the notice has come through the main queue.
    localOnly = true;
    center.post(config::AppConfig::localOnlyModeDidChange, { { "enabled", true } });
    EXPECT_FALSE(view.localOnlyMode()) << "set before the main queue ran";
    place.queue.drain();
    EXPECT_TRUE(view.localOnlyMode());
    std::vector<nlohmann::json> asked;
    auto settings = center.addObserver("ai.qavo.Kiv.openSettingsSection", [&](const notify::Notification& n) { asked.push_back(n.object); });
    view.openSecuritySettings();
    // Comparing with a list of one also shows that a single tap posts a single request.
    EXPECT_EQ(asked, std::vector<nlohmann::json> { "security" });
}

// While a Chats view lives the workbench drawer stays shut by itself and the
// harness strip is hidden; the cards carry what the rail draws.
// More chats than the app lists at once: a search reaches the oldest over
// the whole store, a selection of a newer chat the search hides stays, and
// a resume opens a chat that no list holds.
TEST(ChatsAppViewModelTest, ASearchAndAResumeReachChatsOlderThanTheListHolds)
{
    // One conversation more than the limit is the smallest store in which a chat falls off the
    // list. The number of each also sets its time, so number 0 is the one left out.
    ChatsStore place;
    constexpr int kChats = ChatsAppModel::kLoadLimit + 1;
    std::vector<Uuid> made;
    for (int number = 0; number < kChats; ++number) {
        made.push_back(Uuid::random());
        // Writes the conversation without any turns, since titles and times are all this test
        // needs.
        ASSERT_TRUE(place.store->upsertConversationForSync(made.back(), fmt::format("Chat number {} about herons", number), 1000 + number, 1000 + number));
    }
    const Uuid oldest = made.front();
    const Uuid newest = made.back();

    ChatsSurface app(place);
    app.load(place);
    ASSERT_EQ(app.model.conversations().size(), static_cast<std::size_t>(ChatsAppModel::kLoadLimit));
    // The total counts the whole store, while the list stops at the limit.
    EXPECT_EQ(app.model.total(), kChats);
    ASSERT_TRUE(app.model.select(newest.text()));
    // The text matches number 0 alone: "number 10 about" does contain "0 about", but not "number 0
    // about".
    app.model.setSearchText("number 0 about");
    // With chats beyond the list, the search asks the store through the worker, and its matches
    // arrive by the queue like a load.
    place.settle();
    EXPECT_EQ(titles(app.model.filteredConversations()), std::vector<std::string> { "Chat number 0 about herons" });
    EXPECT_EQ(app.model.selectedConversation()->id, newest) << "the search dropped the selection of a chat it hides";
    // The oldest chat can be looked up now because the search has brought it in, although the
    // loaded list does not hold it.
    EXPECT_EQ(app.model.listedConversation(oldest.text())->id, oldest);

    appcontrol::KivControlRegistry registry;
    notify::NotificationCenter center;
    auto control = std::make_shared<ChatsAppControl>(registry, center);
    registry.registerApp(control);
    std::vector<nlohmann::json> opened;
    auto shell = center.addObserver("ai.qavo.workbench.openSession", [&](const notify::Notification& n) { opened.push_back(n.userInfo); });
    // A new view with no search set, so the oldest chat is in none of its lists when the resume is
    // asked for.
    ChatsAppViewModel view({ .worker = place.worker,
        .control = *control,
        .center = center,
        .mainQueue = place.queue,
        .bridge = chat::WorkbenchChatBridge::shared(),
        .localOnlyMode = [] { return false; },
        .userDisplayName = [] { return std::string(); } });
    place.settle();
    // The answer is true before anything has opened: the id is well formed, and the chat is then
    // looked up in the store. The request to the shell goes out when that result is settled.
    ASSERT_TRUE(view.resume(QString::fromStdString(oldest.text())));
    place.settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (nlohmann::json { { "conversationId", oldest.text() } }));
    // Text that is no id is turned down at once.
    EXPECT_FALSE(view.resume(QStringLiteral("not-an-id")));
}

TEST(ChatsAppViewModelTest, TheCardsCarryTitlesCountsStampsPinsAndColours)
{
    // The card stamps are measured against the present, so the seeds are placed relative to the
    // real clock and not at fixed times.
    ChatsStore place;
    auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto pinned = place.seed("Pinned plan", now - 90, "Plan the trip", "research bot");
    // 4000 seconds are one whole hour and some minutes, which the stamp shows as "1h".
    place.seed(std::nullopt, now - 4000, "Untitled one", "research bot");
    place.seed("Old", now - 30 * 86400.0, "x");
    ASSERT_TRUE(place.store->togglePin(pinned));
    ASSERT_TRUE(place.store->setColor(pinned, "blue"));
    appcontrol::KivControlRegistry registry;
    notify::NotificationCenter center;
    ChatsAppControl control(registry, center);
    auto& bridge = chat::WorkbenchChatBridge::shared();
    std::optional<ChatsAppViewModel> view;
    // Held in an optional so that the view can be destroyed in the middle of the test, to see what
    // it gives back to the bridge.
    view.emplace(ChatsAppViewModel::Dependencies { .worker = place.worker,
        .control = control,
        .center = center,
        .mainQueue = place.queue,
        .bridge = bridge,
        .localOnlyMode = [] { return false; },
        .userDisplayName = [] { return std::string(); } });
    // Both flags are set by constructing the view, before any list has loaded.
    EXPECT_TRUE(bridge.suppressDrawerAutoOpen());
    EXPECT_TRUE(bridge.hideHarnessActivityStrip());
    place.settle();

    auto groups = view->groups();
    ASSERT_EQ(groups.size(), 2);
    auto bot = groups[0].toMap();
    EXPECT_EQ(bot["title"].toString().toStdString(), "Research Bot");
    EXPECT_EQ(bot["count"].toInt(), 2);
    auto rows = bot["rows"].toList();
    ASSERT_EQ(rows.size(), 2);
    // Setting the pin and the colour updated the conversation just now.
    EXPECT_EQ(rows[0].toMap()["title"].toString().toStdString(), "Pinned plan");
    // The seed was 90 seconds old and would read "1m" by itself; the pin and the colour have given
    // it a new update time.
    EXPECT_EQ(rows[0].toMap()["stamp"].toString().toStdString(), "now");
    EXPECT_TRUE(rows[0].toMap()["isPinned"].toBool());
    EXPECT_EQ(rows[0].toMap()["color"].toString().toStdString(), "#007AFF");
    EXPECT_EQ(rows[1].toMap()["title"].toString().toStdString(), "Untitled");
    EXPECT_EQ(rows[1].toMap()["stamp"].toString().toStdString(), "1h");
    // The card shows the assistant's answer, whereas the model's previews() are built from what
    // the user wrote.
    EXPECT_EQ(rows[1].toMap()["preview"].toString().toStdString(), "Sure.") << "the latest message";
    auto unknown = groups[1].toMap();
    EXPECT_EQ(unknown["title"].toString().toStdString(), "Unknown agent");
    // The expected date comes from the same formatter, so the check holds in whatever time zone
    // the test runs.
    EXPECT_EQ(unknown["rows"].toList()[0].toMap()["stamp"].toString().toStdString(), chatsAppDateFormatter().text(now - 30 * 86400.0));

    // Groups are toggled by the agent's id and not by the title shown on the card.
    view->toggle("research bot");
    EXPECT_TRUE(view->groups()[0].toMap()["collapsed"].toBool());
    view->setSearchText("zzz");
    EXPECT_TRUE(view->groups().empty());
    EXPECT_EQ(view->emptyRailText().toStdString(), "No matches");
    view->setSearchText("");
    // The text is chosen by whether a search is set, not by the number of chats: three are still
    // listed here.
    EXPECT_EQ(view->emptyRailText().toStdString(), "No chats yet");

    // The bridge is shared by the whole process, so a view must lower both flags when it goes.
    // Left up, they would reach into the tests that follow.
    view.reset();
    EXPECT_FALSE(bridge.suppressDrawerAutoOpen());
    EXPECT_FALSE(bridge.hideHarnessActivityStrip());
}

TEST(ChatsAppTextTest, AgesCountWholeUnitsUntilASevenDayOldDateShowsItsDay)
{
    // A fixed present makes the boundaries exact. Units are cut and not rounded: 3599 seconds are
    // 59 minutes and 86399 are 23 hours. Six days and 23 hours still read "6d", one more hour
    // gives the date, and a time 30 seconds ahead reads "now".
    const double now = 1'800'000'000;
    const std::vector<std::pair<double, std::string>> cases {
        { -30, "now" }, { 59, "now" }, { 60, "1m" }, { 3599, "59m" }, { 3600, "1h" }, { 86399, "23h" }, { 86400, "1d" },
        { 6 * 86400 + 23 * 3600, "6d" }, { 7 * 86400, chatsAppDateFormatter().text(now - 7 * 86400) },
    };
    for (const auto& [elapsed, expected] : cases)
        EXPECT_EQ(chatsAgeStamp(now - elapsed, now), expected) << elapsed << " s";
    // 1800000000 s is 2027-01-15 08:00 UTC; any time zone keeps it mid-January.
    auto text = chatsAppDateFormatter().text(now);
    EXPECT_TRUE(text == "Jan 15" || text == "Jan 14" || text == "Jan 16") << text;
}

TEST(ChatsAppTextTest, CardTitlesAndSpeakerLabels)
{
    // Just the lower-case "unknown", the id that stands for no agent, gets the longer title.
    // "UNKNOWN" is treated as an ordinary name and capitalised, which also lowers the letters
    // after the first.
    EXPECT_EQ(agentCardTitle("unknown"), "Unknown agent");
    EXPECT_EQ(agentCardTitle("research bot"), "Research Bot");
    EXPECT_EQ(agentCardTitle("UNKNOWN"), "Unknown");
    EXPECT_EQ(agentCardTitle("vELLO"), "Vello");

    using conversation::Turn;
    auto turn = [](Role role, std::optional<std::string> agent) { return Turn { Uuid::random(), Uuid::random(), role, "hi", std::move(agent) }; };
    // One stored turn with the agent of its conversation and the user's display name, and the
    // label that should stand over it.
    struct Case {
        Turn turn;
        std::optional<std::string> conversationAgent;
        std::string displayName;
        std::string label;
    };
    // A user's turn shows the display name in capitals, or "YOU" if the name is empty or blank;
    // blanks around a real name are kept. For an assistant the turn's own agent comes before the
    // conversation's, so "scout" wins over "vello", and with neither the label is "ASSISTANT".
    for (const auto& [t, conversationAgent, displayName, label] : std::vector<Case> {
             { turn(Role::user, "scout"), "scout", "", "YOU" },
             { turn(Role::user, std::nullopt), std::nullopt, " \t ", "YOU" },
             { turn(Role::user, std::nullopt), std::nullopt, " ann lee ", " ANN LEE " },
             { turn(Role::assistant, "scout"), "vello", "", "SCOUT" },
             { turn(Role::assistant, std::nullopt), "research bot", "", "RESEARCH BOT" },
             { turn(Role::system, std::nullopt), std::nullopt, "", "ASSISTANT" },
         })
        EXPECT_EQ(storedSpeakerLabel(t, conversationAgent, displayName), label);

    EXPECT_EQ(liveSpeakerLabel(true, "scout", ""), "YOU");
    // A blank agent name counts as none, and the user's name is not used for the assistant's side.
    EXPECT_EQ(liveSpeakerLabel(false, "  ", "Ann"), "ASSISTANT");
    EXPECT_EQ(liveSpeakerLabel(false, "scout", "Ann"), "SCOUT");
    // An empty bubble shows an ellipsis while the answer is still streaming; once the stream has
    // ended, empty text stays empty.
    EXPECT_EQ(liveBubbleText("", true), "\u2026");
    EXPECT_EQ(liveBubbleText("", false), "");
    EXPECT_EQ(liveBubbleText("Hel", true), "Hel");
}

// A transcript read through the worker over a real database: bounded, the
// newest selection's read wins, and a failed read says why.
TEST(ChatsTranscriptTest, KeepsTheNewestTurnsCutsLongTextsAndSaysWhyAReadFailed)
{
    // The long chat exceeds both bounds at once, in its number of turns and in the length of its
    // last one.
    ChatsStore place;
    auto longChat = Uuid::random();
    // The loop includes its upper bound, so it writes one turn more than the limit. With the long
    // answer added below, the chat is two turns over, which is why turns 0 and 1 are dropped and
    // "turn 2" comes first.
    for (std::size_t i = 0; i <= ChatsTranscript::kMaxTurns; ++i)
        ASSERT_TRUE(place.store->appendTurn({ Uuid::random(), longChat, Role::user, "turn " + std::to_string(i), std::nullopt, 100.0 + static_cast<double>(i) }));
    // Two characters over the limit, and the first of them takes two bytes, so the cut lies right
    // before a multi-byte character.
    auto huge = std::string(ChatsTranscript::kMaxTurnCharacters, 'a') + "\u00e9z";
    ASSERT_TRUE(place.store->appendTurn({ Uuid::random(), longChat, Role::assistant, huge, std::nullopt, 10'000 }));
    auto shortChat = place.seed("Short", 50, "<b>x</b>");

    int changes = 0;
    ChatsTranscript transcript(place.worker, [&] { ++changes; });
    // Two reads are asked for without settling between them. Both results arrive, and the one for
    // the earlier selection must not be shown.
    transcript.load(longChat);
    transcript.load(shortChat);
    place.settle(2);
    ASSERT_EQ(transcript.turns().size(), 2u) << "the first read finished last and was dropped";
    EXPECT_EQ(transcript.turns()[0].content, "<b>x</b>");
    EXPECT_FALSE(transcript.earlierOmitted());

    transcript.load(longChat);
    // Choosing another chat empties the transcript at once, so the turns of the previous chat are
    // not shown under the new one while the read runs.
    EXPECT_TRUE(transcript.turns().empty());
    place.settle();
    ASSERT_EQ(transcript.turns().size(), ChatsTranscript::kMaxTurns);
    EXPECT_TRUE(transcript.earlierOmitted());
    EXPECT_EQ(transcript.turns().front().content, "turn 2");
    // The ellipsis that marks the cut comes after the full number of characters, so the shown text
    // is one character longer than the limit.
    EXPECT_EQ(transcript.turns().back().content, std::string(ChatsTranscript::kMaxTurnCharacters, 'a') + "\u2026");
    EXPECT_FALSE(transcript.error());

    // An opener that fails gives each read an error, whose own words must appear after the
    // transcript's prefix.
    ChatsStoreWorker broken(place.queue, []() -> Expected<std::shared_ptr<ConversationStore>> { return fail("the disk is gone"); });
    ChatsTranscript failing(broken, [] {});
    failing.load(shortChat);
    place.settle();
    ASSERT_TRUE(failing.error());
    EXPECT_EQ(*failing.error(), "Couldn't load transcript: the disk is gone");
    EXPECT_TRUE(failing.turns().empty());
    // Clearing takes the error away too, so it does not stay on show once nothing is selected.
    failing.clear();
    EXPECT_FALSE(failing.error());
    EXPECT_GT(changes, 0);
}

// The history model over one store, as the browser drives it.
class ChatHistoryTest : public ::testing::Test {
protected:
    // Loads the fixture's model to the end and returns it. The message behind the check reads the
    // error, but it is evaluated only if there is one.
    ChatHistoryModel& loaded()
    {
        model.load();
        place.settle();
        EXPECT_FALSE(model.loadError()) << *model.loadError();
        return model;
    }

    // Runs one operation to its end and gives its outcome.
    template <typename Operation>
    Expected<void> run(Operation operation)
    {
        // The outcome stays empty until the operation calls back. The loop runs as many queue
        // entries as that takes, and none if the operation answers at once, as it may for input it
        // refuses straight away.
        std::optional<Expected<void>> outcome;
        operation([&](Expected<void> result) { outcome = std::move(result); });
        while (!outcome)
            place.queue.runOne();
        return *outcome;
    }

    // The model uses the worker in `place` and its callback writes to `changes`, so both stand
    // above it and outlive it.
    ChatsStore place;
    int changes { 0 };
    ChatHistoryModel model { place.worker, [this] { ++changes; } };
};

// The file damaged past its first page after it opened: the sheet's line
// names the file, its cause and the fix, as health does, not SQLite's code.
TEST_F(ChatHistoryTest, ADatabaseDamagedWhileOpenIsNamedWithItsFileCauseAndFix)
{
    // Thirty chats with texts of 400 characters make the file large enough to have several pages
    // after the first, which is what gets damaged.
    for (int at = 0; at < 30; ++at)
        place.seed("Chat " + std::to_string(at), 1000 + at, std::string(400, 'a' + static_cast<char>(at % 26)));
    const auto file = place.folder.file("conversation.db");
    auto other = sqlite::Database::open(file, { sqlite::OpenMode::readWrite, sqlite::JournalMode::keepDefault, 1000 });
    ASSERT_TRUE(other) << other.error().message;
    // Moves what is still in the write-ahead log into the main file and empties the log. Otherwise
    // the store could read intact copies of the damaged pages from there.
    ASSERT_TRUE((*other)->execute("PRAGMA wal_checkpoint(TRUNCATE);"));
    // Makes sure that the damage really covered several pages; with none hit, the load would
    // succeed and the test would say nothing.
    ASSERT_GT(kiv::test::damagePagesAfterTheFirst(file), 3u);
    // Another program's write: the store reads the pages again, not the ones it kept.
    ASSERT_TRUE((*other)->execute("PRAGMA application_id = 320;"));

    model.load();
    place.settle();
    ASSERT_TRUE(model.loadError());
    // The start and the end of the message are fixed, and the cause between them is left open.
    EXPECT_TRUE(model.loadError()->starts_with("Failed to load chats: conversation.db cannot be read: ")) << *model.loadError();
    EXPECT_TRUE(model.loadError()->ends_with("; quit Kiv, then restore it from a backup in backups/conversation")) << *model.loadError();
}

TEST_F(ChatHistoryTest, ADatabaseThatCannotOpenIsReportedAndLeavesNothingToChange)
{
    // A file where the database's folder should be.
    std::ofstream(place.folder.file("not-a-folder")) << "x";
    ChatsStoreWorker worker(place.queue, [&]() -> Expected<std::shared_ptr<ConversationStore>> {
        auto opened = ConversationStore::create(place.folder.file("not-a-folder"), { 50, &place.bus });
        if (!opened)
            return std::unexpected(opened.error().toError());
        return std::shared_ptr<ConversationStore>(std::move(*opened));
    });
    ChatHistoryModel broken(worker, [] {});
    // The model counts as loading from its construction on, so a view does not show an empty
    // history before the first load has ended.
    EXPECT_TRUE(broken.isLoading());
    broken.load();
    place.settle();
    EXPECT_FALSE(broken.isLoading());
    ASSERT_TRUE(broken.loadError());
    EXPECT_TRUE(broken.loadError()->starts_with("Failed to load chats: ")) << *broken.loadError();
    // Something must follow the prefix, so the reason itself is not lost.
    EXPECT_GT(broken.loadError()->size(), std::string("Failed to load chats: ").size());
    EXPECT_TRUE(broken.conversations().empty());

    std::optional<Expected<void>> outcome;
    // Without an open store the change is refused during the call itself. The outcome is there
    // without draining, and nothing is left waiting in the queue.
    broken.createFolder("Work", [&](Expected<void> result) { outcome = std::move(result); });
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(broken.folders().empty());
    EXPECT_EQ(place.queue.pending(), 0u);
}

// The model sorts its folders itself after a change, and takes over the store's order when it
// loads again; the two orders differ for these names.
TEST_F(ChatHistoryTest, FoldersSortIgnoringCaseUntilTheStoreGivesItsOwnOrderAndNamesAreTrimmed)
{
    ASSERT_TRUE(place.store->createFolder("Zeta"));
    loaded();
    // The new folder goes before "Zeta" although a capital Z has the lower code, so the order
    // ignores case.
    ASSERT_TRUE(run([&](auto done) { model.createFolder("alpha", done); }));
    auto names = [&] {
        std::vector<std::string> list;
        for (const auto& folder : model.folders())
            list.push_back(folder.name);
        return list;
    };
    EXPECT_EQ(names(), (std::vector<std::string> { "alpha", "Zeta" }));
    loaded();
    EXPECT_EQ(names(), (std::vector<std::string> { "Zeta", "alpha" }));

    std::string longName(130, 'n');
    // Blanks and tabs go first, then the name is cut to the limit, so what is stored are n's
    // alone. A cut before the trimming would leave fewer of them.
    ASSERT_TRUE(run([&](auto done) { model.createFolder(" \t" + longName + "\t ", done); }));
    auto blank = run([&](auto done) { model.createFolder(" \t ", done); });
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message, "Couldn't create folder: a folder needs a name.");
    auto stored = place.store->folders();
    ASSERT_TRUE(stored);
    // Three and not four: the blank name was refused before anything was written.
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_EQ(stored->back().name, std::string(ChatHistoryModel::kFolderNameCharacters, 'n'));

    // A copy, since the rename reorders the list it is taken from.
    auto zeta = model.folders().back();
    ASSERT_EQ(zeta.name, "Zeta");
    ASSERT_TRUE(run([&](auto done) { model.renameFolder(zeta.id, "  aardvark ", done); }));
    // The new name is trimmed and sorted again at once, which takes the folder from the last place
    // to the first.
    EXPECT_EQ(model.folders().front().name, "aardvark");
    EXPECT_EQ(place.store->folders()->front().name, "aardvark");
}

TEST_F(ChatHistoryTest, EveryChangeOfAConversationPutsItFirstAfterTheReload)
{
    place.seed("Newest", 300, "x");
    auto middle = place.seed("Middle", 200, "x");
    place.seed("Oldest", 100, "x");
    auto folder = place.store->createFolder("Work");
    ASSERT_TRUE(folder);
    loaded();

    // A change together with the check that it took hold: `run` starts it and `holds` looks at the
    // conversation after the reload.
    struct Change {
        const char* name;
        std::function<void(ChatHistoryModel::Outcome)> run;
        std::function<bool(const conversation::Conversation&)> holds;
    };
    // The changes run one after another on the same conversation. It starts in second place, so
    // the first change has to move it up and the later ones have to keep it there.
    for (const auto& change : std::vector<Change> {
             { "pin", [&](auto done) { model.togglePin(middle, done); }, [](const auto& c) { return c.isPinned; } },
             { "colour", [&](auto done) { model.setColor(middle, "red", done); }, [](const auto& c) { return c.colorLabel == "red"; } },
             { "rename", [&](auto done) { model.rename(middle, "Renamed", done); }, [](const auto& c) { return c.title == "Renamed"; } },
             { "move", [&](auto done) { model.move(middle, folder->id, done); }, [&](const auto& c) { return c.folderId == folder->id; } },
             { "uncolour", [&](auto done) { model.setColor(middle, std::nullopt, done); }, [](const auto& c) { return !c.colorLabel; } },
         }) {
        // The store stamps the change with the present, after the seeds' times.
        ASSERT_TRUE(run(change.run)) << change.name;
        ASSERT_EQ(model.conversations().size(), 3u);
        EXPECT_EQ(model.conversations().front().id, middle) << change.name;
        EXPECT_TRUE(change.holds(model.conversations().front())) << change.name;
        EXPECT_FALSE(model.actionError());
    }

    // Deleting the folder unfiles its conversation, which keeps its place.
    ASSERT_TRUE(run([&](auto done) { model.deleteFolder(folder->id, done); }));
    EXPECT_TRUE(model.folders().empty());
    EXPECT_EQ(model.conversations().front().id, middle);
    // The conversation outlives its folder and simply has none afterwards.
    EXPECT_FALSE(model.conversations().front().folderId);
}

TEST_F(ChatHistoryTest, OnlyTheNewest500AreListedWithTheirCountsAndPreviews)
{
    // Odd numbers have an agent and even ones have none. The newest 500 are 100 to 599, of which
    // 250 are odd, so agentIDs() holds entries only for conversations that have an agent.
    for (int i = 0; i < 600; ++i)
        place.seed("Chat " + std::to_string(i), 1000 + i, i % 2 ? "odd one" : "even one", i % 2 ? std::optional<std::string>("alpha") : std::nullopt);
    loaded();
    ASSERT_EQ(model.conversations().size(), 500u);
    EXPECT_EQ(model.conversations().front().title, "Chat 599");
    EXPECT_EQ(model.conversations().back().title, "Chat 100");
    EXPECT_EQ(model.previews().size(), 500u);
    EXPECT_EQ(model.turnCounts().size(), 500u);
    EXPECT_EQ(model.agentIDs().size(), 250u);
    // Each seed writes two turns, the user's and the assistant's, and number 599 is odd.
    EXPECT_EQ(model.turnCounts().at(model.conversations().front().id), 2);
    EXPECT_EQ(model.previews().at(model.conversations().front().id), "odd one");
}

// Every change of the Chats app while another program (the sqlite3 shell, as
// any SQLite browser a person opens) holds conversation.db's write lock is
// reported with the file and what to do, and the row stays listed with its
// preview, as the store has it; freed, the same delete is done.
TEST_F(ChatHistoryTest, AChangeWhileAnotherProgramHoldsTheFileSaysCloseItThereAndTheRowStays)
{
    // Replaces the store before the worker has been given a job. With the short timeout each of
    // the nine blocked changes below gives up after about 50 ms.
    place.store = place.open(50);
    auto kept = place.seed("Keep me", 100, "still here");
    loaded();
    // The folder is made before the lock is taken, because moving a chat into it, renaming it and
    // deleting it are among the changes to be refused.
    ASSERT_TRUE(run([&](auto done) { model.createFolder("Trips", done); }));
    const auto folder = model.folders().front().id;
    // The lock is held by another process, since that is the situation the message speaks of.
    kiv::test::SQLiteShellLock shell(place.store->paths().dbPath);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    // The first part of each entry is also the wording of the message, which begins "Couldn't
    // delete chat: " for the first one.
    const std::vector<std::pair<std::string, std::function<void(ChatHistoryModel::Outcome)>>> changes {
        { "delete chat", [&](auto done) { model.deleteConversation(kept, done); } },
        { "delete chats", [&](auto done) { model.deleteConversations({ kept }, done); } },
        { "pin chat", [&](auto done) { model.togglePin(kept, done); } },
        { "label chat", [&](auto done) { model.setColor(kept, "green", done); } },
        { "rename chat", [&](auto done) { model.rename(kept, "Renamed", done); } },
        { "move chat", [&](auto done) { model.move(kept, folder, done); } },
        { "create folder", [&](auto done) { model.createFolder("Recipes", done); } },
        { "rename folder", [&](auto done) { model.renameFolder(folder, "Holidays", done); } },
        { "delete folder", [&](auto done) { model.deleteFolder(folder, done); } },
    };
    for (const auto& [what, change] : changes) {
        auto outcome = run(change);
        ASSERT_FALSE(outcome) << what;
        ASSERT_TRUE(model.actionError()) << what;
        EXPECT_TRUE(model.actionError()->starts_with("Couldn't " + what + ": ")) << *model.actionError();
        // The error kept for the view is the operation's own error with the prefix in front, so
        // both tell the same reason.
        EXPECT_EQ(*model.actionError(), "Couldn't " + what + ": " + outcome.error().message);
        EXPECT_NE(outcome.error().message.find("another program holds …/conversation.db; close it there and try again"), std::string::npos) << what << ": " << outcome.error().message;
        // A change that fails must not stay visible in the model: the row, its title and its
        // preview are the same after each attempt.
        ASSERT_EQ(model.conversations().size(), 1u) << what;
        EXPECT_EQ(model.conversations().front().id, kept);
        EXPECT_EQ(model.conversations().front().title, "Keep me") << what;
        EXPECT_EQ(model.previews().at(kept), "still here");
    }
    // Neither the refused creation nor the refused deletion has changed the number of folders.
    EXPECT_EQ(model.folders().size(), 1u);

    ASSERT_TRUE(shell.release());
    // The same deletion works once the lock is gone. It also clears the error of the last failure
    // and takes the chat's preview away with its row.
    ASSERT_TRUE(run([&](auto done) { model.deleteConversation(kept, done); }));
    EXPECT_FALSE(model.actionError());
    EXPECT_TRUE(model.conversations().empty());
    EXPECT_FALSE(model.previews().contains(kept));
}

// Names are compared exactly: another case, a trailing blank or an empty name gives no colour and
// is not corrected.
TEST(ChatHistoryColorTest, OnlyTheSevenLowerCaseNamesHaveAColour)
{
    for (auto name : { "red", "orange", "yellow", "green", "blue", "purple", "pink" })
        EXPECT_TRUE(ChatHistoryModel::color(name)) << name;
    for (auto name : { "Red", "RED", "", "magenta", "red " })
        EXPECT_FALSE(ChatHistoryModel::color(name)) << "'" << name << "'";
    // Having a value is not enough, as a single colour returned for each name would pass the
    // checks above.
    EXPECT_NE(ChatHistoryModel::color("red"), ChatHistoryModel::color("pink"));
}

} // namespace
} // namespace kiv::desktop::test
