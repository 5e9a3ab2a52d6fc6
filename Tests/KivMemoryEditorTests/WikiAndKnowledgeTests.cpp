// The Wiki's cards and the knowledge browser's panel over their real
// clients and a real HTTP server speaking the gateway's answers, on the
// hand-driven clock: the query rule, the subtitles, the card facts, and
// forgetting a scroll with five seconds to undo.

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivMemoryEditorCore/DiRArudirAzeviz.h"
#include "KivMemoryEditorCore/KnowledgeBrowserViewModel.h"
#include "KivMemoryEditorCore/WikiBrowser.h"
#include "KivMemoryEditorCore/WikiCards.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace kiv::memoryeditor {
namespace {

// The address is copied, so the gateway object keeps no reference to the server it was made from.
InAppGateway gatewayOf(const kiv::test::TestHttpServer& server)
{
    return InAppGateway([url = server.baseUrl()] { return url; }, std::nullopt, std::make_shared<desktop::InAppToken>("in-app"));
}

template <typename Done>
void runUntil(ManualMainQueue& queue, Done done)
{
    // Ends at the first step after which the condition holds. It does not advance the clock, so a
    // delay has to be passed before the wait.
    while (!done())
        queue.runOne();
}

TEST(WikiBrowserTest, BlankBrowsesTheNewestFiveHundredAndATextSearchesTwoHundred)
{
    kiv::test::TestHttpServer gateway;
    // The scroll has no source, timestamp or entities, and its importance is a whole number; the
    // card must come of it all the same.
    gateway.reply("GET", "/v1/zuz/browse", { .body = R"({"scrolls":[{"id":1,"text":"[note] Ada sails","category":"people","importance":1}],"total":1})" });
    gateway.reply("GET", "/v1/zuz/recall", { .body = R"({"scrolls":[]})" });
    ManualMainQueue mainQueue;
    ManualScheduler clock;
    DiRArudirAzeviz client(gatewayOf(gateway), mainQueue);
    WikiBrowser wiki(client, clock, [] {});
    // Before the first load the subtitle already speaks of loading, not of an empty library.
    EXPECT_EQ(wiki.subtitle(), "Walking through your second brain\u2026");
    wiki.load();
    EXPECT_TRUE(wiki.isLoading());
    runUntil(mainQueue, [&] { return !wiki.isLoading(); });
    ASSERT_EQ(wiki.cards().size(), 1u);
    // One card is named in the singular; the test of the subtitles below has the plural.
    EXPECT_EQ(wiki.subtitle(), "1 card \u2014 every scroll your brain remembers");
    EXPECT_EQ(wiki.cards()[0].id, uuidFromInt64(1));

    // setQuery starts the delay itself, and each call starts it over. Three texts at the same
    // moment therefore make one search, 300 ms later.
    for (auto typed : { "x", " x", " x " })
        wiki.setQuery(typed);
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(gateway.requests().size(), 1u) << "the search waits for 0.3 s of quiet";
    clock.advance(std::chrono::milliseconds(1));
    runUntil(mainQueue, [&] { return !wiki.isLoading(); });
    EXPECT_TRUE(wiki.cards().empty());
    // The subtitle quotes the query as it was typed, blanks included, while the request below
    // carries the trimmed "x".
    EXPECT_EQ(wiki.subtitle(), "No cards match \" x \"");
    std::vector<std::string> targets;
    for (const auto& request : gateway.requests())
        targets.push_back(request.target);
    // Two requests in all: the load, and one search for the three texts typed.
    EXPECT_EQ(targets, (std::vector<std::string> { "/v1/zuz/browse?page=1&limit=500&sort=newest", "/v1/zuz/recall?q=x&topK=200" }));

    // The refusal's own words become the error, without the status.
    gateway.reply("GET", "/v1/zuz/recall", { .status = 503, .body = R"({"error":"store unavailable"})" });
    wiki.setQuery("y");
    clock.advance(std::chrono::milliseconds(300));
    runUntil(mainQueue, [&] { return !wiki.isLoading(); });
    EXPECT_EQ(wiki.error(), "store unavailable");
}

TEST(WikiCardsTest, TagsBodiesDotsAndAges)
{
    // A leading @ is taken off, and a tag that is empty, or empty after that, is left out.
    EXPECT_EQ(displayTags({ "@", "", "@ada", "people" }), (std::vector<std::string> { "ada", "people" }));
    struct Body {
        std::string content;
        std::string shown;
    };
    // Only a bracket that opens the text and is closed goes, along with the blanks around the
    // rest. One that is never closed or stands further in belongs to the text, and a text that is
    // nothing but the bracket shows empty.
    for (const auto& [content, shown] : { Body { "[note] Ada sails ", "Ada sails" }, Body { "[unclosed Ada", "[unclosed Ada" },
             Body { "Ada [x] sails", "Ada [x] sails" }, Body { "[only]", "" } })
        EXPECT_EQ(displayBody(content), shown) << content;
    EXPECT_EQ(importanceTint(0.5), (Tint { 1, 0.75, 0.3, 0.7 }));
    // Values outside 0 to 1 take the colour of the nearer end, and a missing importance has no
    // colour at all.
    EXPECT_EQ(importanceTint(-0.2), importanceTint(0.0));
    EXPECT_EQ(importanceTint(1.4), importanceTint(1.0));
    EXPECT_FALSE(importanceTint(std::nullopt));
    struct Age {
        int64_t seconds;
        std::string_view text;
    };
    // The same moment is used to make each age and to measure it, so an edge such as 59 or 60
    // seconds does not depend on how fast the test runs.
    auto now = time::Clock::now();
    // Ages round down to the whole unit: 3599 s is 59m, not 1h. A month is 30 days and a year 365,
    // so 364 days are 12mo and the next day is 1y. A time in the future counts as just now.
    for (auto [seconds, text] : { Age { 59, "just now" }, Age { 60, "1m" }, Age { 3599, "59m" }, Age { 3600, "1h" }, Age { 86399, "23h" },
             Age { 86400, "1d" }, Age { 29 * 86400, "29d" }, Age { 30 * 86400, "1mo" }, Age { 364 * 86400, "12mo" }, Age { 365 * 86400, "1y" },
             Age { 730 * 86400, "2y" }, Age { -500, "just now" } })
        EXPECT_EQ(relativeAge(now - std::chrono::seconds(seconds), now), text) << seconds;
    EXPECT_EQ(wikiSubtitle(2, ""), "2 cards \u2014 every scroll your brain remembers");
    // Only an empty query counts as none here; three blanks are quoted like any other text.
    EXPECT_EQ(wikiSubtitle(2, "   "), "2 cards for \"   \"");
}

// Two scrolls of the library, newest first, as the browse route answers.
constexpr std::string_view kScrolls = R"({"scrolls":[
    {"id":41,"text":"Ada sails on Sundays and keeps her boat at the north pier","category":"hobby","source":"chat","timestamp":"2023-11-14T22:13:20Z"},
    {"id":7,"text":"Grace prefers tea","category":"fact","timestamp":"2023-07-22T04:26:40Z"}],"total":2,"stored":2})";

// The order of the members matters: the client is built on the gateway and the main queue, the
// model on the client and the clock, and destruction runs the other way.
struct Browser {
    kiv::test::TestHttpServer gateway;
    ManualMainQueue mainQueue;
    ManualScheduler clock;
    KnowledgeBrowserClient client { gatewayOf(gateway), mainQueue };
    KnowledgeBrowserViewModel model { client, clock, [] {} };

    std::size_t requestsTo(std::string_view method, std::string_view prefix) const
    {
        std::size_t count = 0;
        for (const auto& request : gateway.requests())
            count += request.method == method && std::string_view(request.target).starts_with(prefix) ? 1 : 0;
        return count;
    }
    // The library's deletes that delete, not its dry runs.
    std::size_t forgetsOf(std::string_view prefix) const
    {
        std::size_t count = 0;
        // The dry run differs from the real delete only by the end of its target, so that is what
        // is looked at.
        for (const auto& request : gateway.requests())
            count += request.method == "DELETE" && request.target.starts_with(prefix) && !request.target.ends_with("?dryRun=true") ? 1 : 0;
        return count;
    }
    // Confirms the forget of `node` and waits for the store's word on it.
    void forget(ZuZNode node)
    {
        // An error from an earlier forget may still stand, so the wait is for a change of it and
        // not for its presence. A refusal therefore has to bring a cause other than the one
        // already shown, or the wait goes on.
        const auto cause = model.error();
        model.requestDelete(node);
        model.confirmDelete();
        runUntil(mainQueue, [&] {
            // The banner of the forget before may still be up, so the text is compared too. The
            // banner shortens long texts, hence only the start of the preview is looked for.
            return model.error() != cause || (model.showUndoBanner() && model.undoBannerText().contains(node.contentPreview.substr(0, 20)));
        });
    }
};

TEST(KnowledgeBrowserModelTest, EveryScrollOfTheLibraryNewestFirstAndOneSearchOfTwentyAfterQuiet)
{
    Browser browser;
    browser.gateway.reply("GET", "/v1/zuz/browse", { .body = std::string(kScrolls) });
    browser.gateway.reply("GET", "/v1/zuz/recall", { .body = R"({"scrolls":[{"id":12,"text":"Boats","score":0.03}]})" });
    browser.model.load();
    runUntil(browser.mainQueue, [&] { return !browser.model.isLoading(); });
    EXPECT_EQ(browser.gateway.requests().at(0).target, "/v1/zuz/browse?page=1&limit=500&sort=newest");
    EXPECT_EQ(browser.model.subtitleText(), "2 memories");
    ASSERT_EQ(browser.model.displayItems().size(), 2u);
    const auto& first = browser.model.displayItems()[0];
    EXPECT_EQ(first.memoryID, 41);
    EXPECT_EQ(first.content, "Ada sails on Sundays and keeps her boat at the north pier");
    // The category is the only tag, because this scroll has no entities.
    EXPECT_EQ(first.tags, (std::vector<std::string> { "hobby" }));
    EXPECT_EQ(first.sourceAgent, "chat");
    EXPECT_FALSE(first.relevanceScore) << "a stored scroll shows its age, not a score";

    // The keys come at 0, 100 and 200 ms. The loop ends at 300, and the 200 ms after it reach 500,
    // exactly 0.3 s after the last key.
    for (auto typed : { "b", "bo", "boa" }) {
        browser.model.setSearchQuery(typed);
        browser.model.scheduleSearch();
        browser.clock.advance(std::chrono::milliseconds(100));
    }
    browser.clock.advance(std::chrono::milliseconds(200));
    runUntil(browser.mainQueue, [&] { return !browser.model.isLoading(); });
    // The load and one search, although three texts were typed.
    ASSERT_EQ(browser.gateway.requests().size(), 2u);
    EXPECT_EQ(browser.gateway.requests()[1].target, "/v1/zuz/recall?q=boa&topK=20");
    ASSERT_EQ(browser.model.displayItems().size(), 1u);
    EXPECT_TRUE(KnowledgeBrowserViewModel::canForget(browser.model.displayItems()[0])) << "a hit names its scroll";
}

TEST(KnowledgeBrowserModelTest, AForgottenScrollIsDeletedOnlyOnceItsFiveSecondsOfUndoAreOver)
{
    Browser browser;
    browser.gateway.reply("GET", "/v1/zuz/browse", { .body = std::string(kScrolls) });
    // The wildcard gives the dry run and the real delete the same yes, for either scroll.
    browser.gateway.reply("DELETE", "/v1/zuz/*", { .body = R"({"deleted":true})" });
    browser.model.load();
    runUntil(browser.mainQueue, [&] { return !browser.model.isLoading(); });
    // A copy, because the row leaves the list with the forget and is compared with what comes
    // back.
    auto forgotten = browser.model.displayItems()[0];
    browser.forget(forgotten);
    EXPECT_EQ(browser.gateway.requests().back().target, "/v1/zuz/41?dryRun=true") << "the library is asked first";
    // The row goes as soon as the check has said yes, though nothing has been deleted yet.
    EXPECT_EQ(browser.model.displayItems().size(), 1u);
    EXPECT_TRUE(browser.model.showUndoBanner());
    // The banner quotes the first 40 characters, here up to and including the blank after "boat",
    // and then the ellipsis.
    EXPECT_EQ(browser.model.undoBannerText(), "Deleted \"Ada sails on Sundays and keeps her boat \u2026\"");
    // One millisecond short of the five seconds, the forget can still be taken back.
    browser.clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(browser.model.showUndoBanner());
    browser.model.undoDelete();
    EXPECT_FALSE(browser.model.showUndoBanner());
    // Undo brings the row back by reading the library again, which still holds the scroll since no
    // delete was sent.
    runUntil(browser.mainQueue, [&] { return browser.requestsTo("GET", "/v1/zuz/browse") == 2 && !browser.model.isLoading(); });
    ASSERT_EQ(browser.model.displayItems().size(), 2u);
    EXPECT_EQ(browser.model.displayItems()[0], forgotten) << "back with its id and text";
    // Well past the five seconds: the undone forget must leave no timer behind that would still
    // send its delete.
    browser.clock.advance(std::chrono::milliseconds(10000));
    EXPECT_EQ(browser.forgetsOf("/v1/zuz/"), 0u) << "an undone forget deletes nothing";

    // Without an undo the scroll goes when the five seconds are over, and a
    // forget after that cannot be undone.
    browser.forget(browser.model.displayItems()[1]);
    // The forget above ran the queue but not the clock, so all five seconds are still ahead.
    browser.clock.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(browser.forgetsOf("/v1/zuz/"), 0u);
    browser.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(browser.model.showUndoBanner());
    // The banner closes when the time is up; the request goes out on its own and has to be waited
    // for.
    runUntil(browser.mainQueue, [&] { return browser.forgetsOf("/v1/zuz/") == 1; });
    EXPECT_EQ(browser.gateway.requests().back().target, "/v1/zuz/7");
    // The library is not read again and the delete is not taken back.
    browser.model.undoDelete();
    EXPECT_EQ(browser.requestsTo("GET", "/v1/zuz/browse"), 2u) << "no undo once the banner is gone";
}

TEST(KnowledgeBrowserModelTest, AForgetHeldWhenThePanelGoesOrAnotherFollowsIsSentAndARefusalSaysWhy)
{
    Browser browser;
    browser.gateway.reply("GET", "/v1/zuz/browse", { .body = std::string(kScrolls) });
    browser.gateway.reply("DELETE", "/v1/zuz/41", { .body = R"({"deleted":true})" });
    browser.gateway.reply("DELETE", "/v1/zuz/7", { .status = 404, .body = R"({"error":"No scroll with ID 7 in the Library"})" });
    browser.model.load();
    runUntil(browser.mainQueue, [&] { return !browser.model.isLoading(); });
    browser.gateway.reply("DELETE", "/v1/zuz/7", { .body = R"({"deleted":false,"dryRun":true})" });
    // With this row gone Grace's moves to the front, so the same index below names the other
    // scroll.
    browser.forget(browser.model.displayItems()[0]);
    // A second forget sends the first at once: only the newest can be undone.
    browser.forget(browser.model.displayItems()[0]);
    // One delete only: Ada's was sent because Grace's forget followed, and Grace's is still held.
    runUntil(browser.mainQueue, [&] { return browser.forgetsOf("/v1/zuz/") == 1; });
    EXPECT_EQ(browser.gateway.requests().back().target, "/v1/zuz/41");
    // The scroll is gone by the time the held forget is sent.
    browser.gateway.reply("DELETE", "/v1/zuz/7", { .status = 404, .body = R"({"error":"No scroll with ID 7 in the Library"})" });
    // The check had said yes, but the delete itself is refused, so the row already taken out has
    // to come back.
    browser.clock.advance(KnowledgeBrowserViewModel::kUndoWindow);
    runUntil(browser.mainQueue, [&] { return browser.model.error().has_value(); });
    EXPECT_EQ(browser.model.error(), "Delete failed: No scroll with ID 7 in the Library");
    // Only the refused scroll returns; Ada's delete was accepted and stays done.
    ASSERT_EQ(browser.model.displayItems().size(), 1u);
    EXPECT_EQ(browser.model.displayItems()[0].content, "Grace prefers tea") << "back at the front";
    EXPECT_FALSE(browser.model.showUndoBanner());

    // A panel that goes does not drop the forget it holds.
    browser.gateway.reply("DELETE", "/v1/zuz/7", { .body = R"({"deleted":true})" });
    // A second panel on the same client and clock. The gateway's browse answer never changes, so
    // it lists both scrolls again and Grace is the second.
    auto panel = std::make_unique<KnowledgeBrowserViewModel>(browser.client, browser.clock, [] {});
    panel->load();
    runUntil(browser.mainQueue, [&] { return !panel->isLoading(); });
    panel->requestDelete(panel->displayItems()[1]);
    panel->confirmDelete();
    runUntil(browser.mainQueue, [&] { return panel->showUndoBanner(); });
    // The refused delete above already counts, so the number is taken now and the wait is for one
    // more.
    const auto sent = browser.forgetsOf("/v1/zuz/7");
    // Nothing has advanced the clock, so only the panel's end can send the delete. The client
    // lives on outside the panel and carries it.
    panel.reset();
    runUntil(browser.mainQueue, [&] { return browser.forgetsOf("/v1/zuz/7") == sent + 1; });
}

// A forget the store refuses (vectors.db held by another program, as the
// library's dry run answers it) never hides the row nor lowers the count:
// not while the library is asked, not after; the cause is the panel's error
// and nothing is deleted, then or later. A record of the record store is
// forgotten at once and leaves only once the store has taken the delete.
TEST(KnowledgeBrowserModelTest, ARefusedForgetLeavesTheRowAndTheCountAsTheyWereFromTheFirstMoment)
{
    // The answer also has a "fix" field; the error expected below is the "error" text alone, after
    // the panel's own "Delete failed: ".
    constexpr std::string_view held = R"({"error":"Could not save the memory: another program holds …/vectors.db; close it there and try again. The scroll is still in the Library.","fix":"close it there and try again"})";
    Browser browser;
    browser.gateway.reply("GET", "/v1/zuz/browse", { .body = std::string(kScrolls) });
    browser.gateway.reply("DELETE", "/v1/zuz/41", { .status = 503, .body = std::string(held) });
    browser.model.load();
    runUntil(browser.mainQueue, [&] { return !browser.model.isLoading(); });
    const auto before = browser.model.displayItems();
    // The rows shown and all the items, noted side by side at every moment until the refusal.
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    browser.model.requestDelete(before[0]);
    browser.model.confirmDelete();
    // Noted before the queue has run at all, so a row hidden at the confirm and put back by the
    // refusal would be found here.
    seen.emplace_back(browser.model.displayItems().size(), browser.model.items().size());
    while (!browser.model.error()) {
        browser.mainQueue.runOne();
        seen.emplace_back(browser.model.displayItems().size(), browser.model.items().size());
    }
    for (const auto& [shown, counted] : seen) {
        EXPECT_EQ(shown, 2u);
        EXPECT_EQ(counted, 2u);
    }
    EXPECT_EQ(browser.model.displayItems(), before);
    EXPECT_EQ(browser.model.subtitleText(), "2 memories");
    EXPECT_FALSE(browser.model.showUndoBanner());
    EXPECT_EQ(browser.model.error(),
        "Delete failed: Could not save the memory: another program holds …/vectors.db; close it there and try again. The scroll is still in the Library.");
    // Twice the time of an undo: a forget held in spite of the refusal would have been sent by
    // now.
    browser.clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(browser.forgetsOf("/v1/zuz/"), 0u) << "a refused check sends no delete";
    // The library was asked once and not again by itself.
    EXPECT_EQ(browser.requestsTo("DELETE", "/v1/zuz/41?dryRun=true"), 1u);

    // The same Forget once the file is free: the row goes, with Undo.
    browser.gateway.reply("DELETE", "/v1/zuz/41", { .body = R"({"deleted":false,"dryRun":true})" });
    // The old cause still stands when this forget starts, so its going is enough to end the wait;
    // the row must have left by then.
    browser.forget(before[0]);
    EXPECT_EQ(browser.model.displayItems().size(), 1u);
    EXPECT_FALSE(browser.model.error()) << "the old cause goes with the forget that succeeded";

    // A record: its own delete is the store's word.
    ZuZNode record(*Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "Water the fern on Sundays", {}, std::nullopt, time::Clock::now(), std::nullopt, std::nullopt);
    ASSERT_TRUE(KnowledgeBrowserViewModel::canForget(record));
    browser.gateway.reply("DELETE", "/v1/memory/records/6F9619FF-8B86-D011-B42D-00C04FC964FF", { .status = 503, .body = R"({"error":"another program holds …/memory.db; close it there and try again"})" });
    // The error was cleared by the forget before, so this refusal is a change and ends the wait.
    browser.forget(record);
    // The target has no dryRun: a record is not checked first, and its delete is sent without the
    // five seconds having passed.
    EXPECT_EQ(browser.gateway.requests().back().target, "/v1/memory/records/6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(browser.model.error(), "Delete failed: another program holds …/memory.db; close it there and try again");
}

} // namespace
} // namespace kiv::memoryeditor
