// The editor's and the knowledge browser's clients against a real HTTP
// server on 127.0.0.1 speaking the gateway's answers: what each operation
// asks for, what it makes of the replies, and that every reply is bounded.

#include "KivBase/MainQueue.h"
#include "KivMemoryEditorCore/DiRArudirAzeviz.h"
#include "KivMemoryEditorCore/KnowledgeBrowserClient.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kiv::memoryeditor {
namespace {

// One full page with a single pinned scroll, used where the parsed fields themselves are checked.
constexpr std::string_view kPage = R"({"scrolls":[{"id":5,"text":"Ada sails","category":"people","importance":0.5,
    "timestamp":"2026-12-17T01:30:08Z","pinned":true}],"total":1,"stored":1,"page":1,"categories":{"people":1}})";

// The declaration order matters: the gateway comes first because its address goes into the access
// record, which both clients then take. Each test builds its own set, so the recorded requests
// start empty.
struct Clients {
    kiv::test::TestHttpServer gateway;
    ManualMainQueue mainQueue;
    // The address is copied into the callback, and the token text is what shows up later as
    // "Bearer in-app".
    InAppGateway access { [url = gateway.baseUrl()] { return url; }, std::nullopt, std::make_shared<desktop::InAppToken>("in-app") };
    DiRArudirAzeviz editor { access, mainQueue };
    KnowledgeBrowserClient browser { access, mainQueue };

    // Starts a call and runs the main queue until its answer came.
    template <typename T, typename Call>
    Expected<T> await(Call call)
    {
        // The callback writes to this local by reference. That holds because the function does not
        // return until the answer is there.
        std::optional<Expected<T>> answer;
        call([&](Expected<T> result) { answer = std::move(result); });
        // Answers are delivered through the main queue, which nothing else runs in these tests.
        // The loop has to turn it by hand, or the callback would never fire.
        while (!answer)
            mainQueue.runOne();
        return std::move(*answer);
    }

    // Method and target of each request in the order received, so one comparison covers both what
    // was asked and what was not.
    std::vector<std::string> targets() const
    {
        std::vector<std::string> seen;
        for (const auto& request : gateway.requests())
            seen.push_back(request.method + " " + request.target);
        return seen;
    }
};

TEST(EditorClient, BrowseAsksForANormalisedPageAndFiltersOnlyByAGivenCategory)
{
    Clients clients;
    clients.gateway.reply("GET", "/v1/zuz/browse", { .body = std::string(kPage) });
    // Three values are normalised here: page 0 becomes 1, a limit of 1000 becomes 500, and an
    // empty category is treated as no filter at all.
    auto page = clients.await<ZuZBrowseResult>([&](auto reply) { clients.editor.browse(0, 1000, std::string(), ZuZBrowseSort::oldest, reply); });
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_TRUE(page->entries[0].pinned);
    (void)clients.await<ZuZBrowseResult>([&](auto reply) { clients.editor.browse(3, 0, std::string("notes & más"), ZuZBrowseSort::accessed, reply); });

    // This reply has no "stored" and no "categories", and it must still read as an empty page and
    // not as an error.
    clients.gateway.reply("GET", "/v1/zuz/browse", { .body = R"({"scrolls":[],"total":0,"page":1})" });
    auto unknown = clients.await<ZuZBrowseResult>([&](auto reply) { clients.editor.browse(1, 50, std::string("nothing"), ZuZBrowseSort::newest, reply); });
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->entries.empty());
    EXPECT_EQ(unknown->total, 0);
    (void)clients.await<ZuZBrowseResult>([&](auto reply) { clients.editor.browseNamingEntities(0, 20, ZuZBrowseSort::importance, reply); });

    // The second target shows the lower bound, a limit of 0 raised to 1, and the encoding: a space
    // becomes %20, the ampersand %26 and the accented letter its two UTF-8 bytes. Left bare, the
    // ampersand would end the category and start another parameter.
    EXPECT_EQ(clients.targets(), (std::vector<std::string> { "GET /v1/zuz/browse?page=1&limit=500&sort=oldest",
                                     "GET /v1/zuz/browse?page=3&limit=1&sort=accessed&category=notes%20%26%20m%C3%A1s",
                                     "GET /v1/zuz/browse?page=1&limit=50&sort=newest&category=nothing",
                                     "GET /v1/zuz/browse?page=1&limit=20&sort=importance&withEntities=true" }));
    EXPECT_EQ(clients.gateway.requests()[0].header("Authorization"), "Bearer in-app");
}

TEST(EditorClient, SearchTrimsAndABlankQueryAsksNothing)
{
    Clients clients;
    // The second hit has no score and must not make the reply fail.
    clients.gateway.reply("GET", "/v1/zuz/recall", { .body = R"({"scrolls":[{"id":9,"text":"Ada sails","score":0.03},{"id":4,"text":"Boats"}]})" });
    auto none = clients.await<std::vector<ZuZEditorEntry>>([&](auto reply) { clients.editor.search("  \n", 50, reply); });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Checked before the real search, while the list can still show that the blank query sent
    // nothing.
    EXPECT_TRUE(clients.gateway.requests().empty());

    auto hits = clients.await<std::vector<ZuZEditorEntry>>([&](auto reply) { clients.editor.search(" sailing boats\n", 50, reply); });
    ASSERT_TRUE(hits) << hits.error().message;
    ASSERT_EQ(hits->size(), 2u);
    // 9 stands before 4 as in the reply, so the client does not sort by id.
    EXPECT_EQ((*hits)[0].id, 9) << "in ranking order";
    EXPECT_EQ(clients.targets(), (std::vector<std::string> { "GET /v1/zuz/recall?q=sailing%20boats&topK=50" }));
}

TEST(EditorClient, WritesSendClampedValuesAndReportWhatTheBrainRefused)
{
    Clients clients;
    clients.gateway.reply("PUT", "/v1/zuz/7", { .body = R"({"updated":true,"id":7})" });
    clients.gateway.reply("POST", "/v1/zuz/7/pin", { .body = R"({"pinned":true})" });
    clients.gateway.reply("DELETE", "/v1/zuz/7/pin", { .body = R"({"pinned":false})" });
    clients.gateway.reply("DELETE", "/v1/zuz/8", { .status = 404, .body = R"({"error":"No scroll with ID 8 in the Library"})" });
    clients.gateway.reply("PUT", "/v1/zuz/9", { .status = 503, .body = R"({"error":"updating the text in vectors.db failed: database is locked; another program holds vectors.db; close it there and try again."})" });
    clients.gateway.reply("PUT", "/v1/zuz/10", { .status = 409, .body = R"({"error":"This scroll is not loaded right now."})" });

    // Values outside 0 to 1 are clamped before they are sent: 1.7 goes out as 1 and -0.3 as 0. The
    // bodies are checked further down.
    EXPECT_TRUE(clients.await<void>([&](auto reply) { clients.editor.updateImportance(7, 1.7, reply); }));
    EXPECT_TRUE(clients.await<void>([&](auto reply) { clients.editor.updateImportance(7, -0.3, reply); }));
    EXPECT_TRUE(clients.await<void>([&](auto reply) { clients.editor.pin(7, reply); }));
    EXPECT_TRUE(clients.await<void>([&](auto reply) { clients.editor.unpin(7, reply); }));
    EXPECT_TRUE(clients.await<void>([&](auto reply) { clients.editor.updateText(7, "Ada sails on Sundays", reply); }));
    // The three refusals come with status 503, 409 and 404. Each time the caller gets the
    // gateway's error text word for word, since that text tells the user what to do.
    auto refused = clients.await<void>([&](auto reply) { clients.editor.updateText(9, "x", reply); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "updating the text in vectors.db failed: database is locked; another program holds vectors.db; close it there and try again.");
    auto notLoaded = clients.await<void>([&](auto reply) { clients.editor.updateText(10, "x", reply); });
    ASSERT_FALSE(notLoaded);
    EXPECT_EQ(notLoaded.error().message, "This scroll is not loaded right now.");
    auto unknown = clients.await<void>([&](auto reply) { clients.editor.remove(8, reply); });
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "No scroll with ID 8 in the Library");

    auto requests = clients.gateway.requests();
    // Stops the test before the indexing below could run past the end. The first two requests are
    // the importance updates, because each await finishes its call before the next one starts.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({ { "importance", 1 } }));
    EXPECT_EQ(nlohmann::json::parse(requests[1].body), nlohmann::json({ { "importance", 0 } }));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(EditorClient, AnOversizedOrNonJSONReplyIsAnErrorNotAPage)
{
    Clients clients;
    // One byte over the bound.
    clients.gateway.reply("GET", "/v1/zuz/browse", { .body = std::string(kMaxReplyBytes + 1, ' ') });
    auto oversized = clients.await<ZuZBrowseResult>([&](auto reply) { clients.editor.browse(1, 50, std::nullopt, ZuZBrowseSort::newest, reply); });
    EXPECT_FALSE(oversized);
    // A page of markup stands for any answer that is not JSON; it has to end as an error and not
    // as empty statistics.
    clients.gateway.reply("GET", "/v1/memory/stats", { .body = "<html>" });
    EXPECT_FALSE((clients.await<ZuZEditorStats>([&](auto reply) { clients.editor.stats(reply); })));
    // Scripting the same route again replaces the earlier reply, so the same call now succeeds.
    clients.gateway.reply("GET", "/v1/memory/stats", { .body = R"({"total_memories":3,"entity_count":2,"categories":{"fact":3}})" });
    auto stats = clients.await<ZuZEditorStats>([&](auto reply) { clients.editor.stats(reply); });
    ASSERT_TRUE(stats);
    EXPECT_EQ(*stats, (ZuZEditorStats { .total = 3, .categories = { { "fact", 3 } }, .entityCount = 2 }));
}

TEST(KnowledgeBrowserClientTest, TheLibraryPageByPageItsHitsAndForgettingInTheStoreThatHoldsIt)
{
    // A total of 501 at 500 a page makes two pages. The server gives the same reply for both, so
    // scroll 41 is expected twice in the result: the client joins the pages without removing
    // duplicates.
    Clients clients;
    // One scroll a page of a library of 501: the client reads on to the second page.
    clients.gateway.reply("GET", "/v1/zuz/browse", { .body = R"({"scrolls":[{"id":41,"text":"Ada\nsails","category":"hobby",
        "timestamp":"2023-11-14T22:13:20Z"}],"total":501,"stored":501})" });
    clients.gateway.reply("GET", "/v1/zuz/recall", { .body = R"({"scrolls":[{"id":-1,"text":"Boats","score":0.032}]})" });
    clients.gateway.reply("DELETE", "/v1/zuz/41", { .body = R"({"deleted":true})" });
    clients.gateway.reply("DELETE", "/v1/memory/records/8E4F0C1A-4E0B-4C55-9F64-6D1B0A1C2D3E", { .body = R"({"deleted":true})" });
    clients.gateway.reply("POST", "/v1/memory/records/restore", { .status = 409, .body = R"({"error":"A memory record with ID x is already stored"})" });

    // A query of only spaces and tabs lists the whole library instead of searching it.
    auto all = clients.await<std::vector<ZuZNode>>([&](auto reply) { clients.browser.hybridSearch(" \t", 20, reply); });
    ASSERT_TRUE(all) << all.error().message;
    ASSERT_EQ(all->size(), 2u);
    // The line break in the stored text becomes a space in the preview.
    EXPECT_EQ((*all)[0].contentPreview, "Ada sails");
    EXPECT_EQ((*all)[0].holder, ZuZNode::Holder::vectorIndex);
    EXPECT_EQ((*all)[0].memoryID, 41);
    // A listed scroll was not ranked, so it has no score, unlike the hit below.
    EXPECT_FALSE((*all)[0].relevanceScore);
    // A line break does not count as blank here: it goes out as a search, seen as q=%0A in the
    // targets.
    auto hits = clients.await<std::vector<ZuZNode>>([&](auto reply) { clients.browser.hybridSearch("\n", 20, reply); });
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    // As a 64-bit value -1 has all its bits set, and these fill the lower half of the id while the
    // upper half stays zero.
    EXPECT_EQ((*hits)[0].id.text(), "00000000-0000-0000-FFFF-FFFFFFFFFFFF") << "a hit keeps its memory's id";
    EXPECT_EQ((*hits)[0].memoryID, -1);
    EXPECT_EQ((*hits)[0].holder, ZuZNode::Holder::vectorIndex);
    EXPECT_EQ((*hits)[0].relevanceScore, 0.032);
    // This search sends no recall. It reads both library pages again and matches on the client,
    // where " Ada " with its spaces is not found in the stored text.
    auto found = clients.await<std::vector<ZuZNode>>([&](auto reply) { clients.browser.search(" Ada ", reply); });
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty()) << "the query is matched as it was typed, spaces and all";

    // The node's holder picks the route: this one came from the vector index and is deleted by its
    // number. The record below is deleted by its UUID from the record store.
    EXPECT_TRUE(clients.await<void>([&](auto reply) { clients.browser.remove((*all)[0], reply); }));
    // Built by hand with a time that has a microsecond part, so that a loss of precision on the
    // way back would show.
    ZuZNode record(*Uuid::parse("8E4F0C1A-4E0B-4C55-9F64-6D1B0A1C2D3E"), "Ada sails", { "hobby" }, std::nullopt,
        time::TimePoint(std::chrono::microseconds(1700000000123456)), std::nullopt, std::nullopt);
    EXPECT_TRUE(clients.await<void>([&](auto reply) { clients.browser.remove(record, reply); }));
    auto again = clients.await<void>([&](auto reply) { clients.browser.restore(record, reply); });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "A memory record with ID x is already stored");
    auto stranger = record;
    // With an unknown holder there is no route to choose, so the call fails on the client. The
    // target list below ends with the restore, which shows that nothing was sent for it.
    stranger.holder = ZuZNode::Holder::unknown;
    EXPECT_FALSE((clients.await<void>([&](auto reply) { clients.browser.remove(stranger, reply); }))) << "no store, no request";

    std::vector<std::string> targets;
    for (const auto& request : clients.gateway.requests())
        targets.push_back(request.method + " " + request.target);
    // The blank query and the plain search each cost two page requests, the ranked search just
    // one.
    EXPECT_EQ(targets, (std::vector<std::string> { "GET /v1/zuz/browse?page=1&limit=500&sort=newest", "GET /v1/zuz/browse?page=2&limit=500&sort=newest",
                           "GET /v1/zuz/recall?q=%0A&topK=20", "GET /v1/zuz/browse?page=1&limit=500&sort=newest",
                           "GET /v1/zuz/browse?page=2&limit=500&sort=newest", "DELETE /v1/zuz/41",
                           "DELETE /v1/memory/records/8E4F0C1A-4E0B-4C55-9F64-6D1B0A1C2D3E", "POST /v1/memory/records/restore" }));
    auto restored = nlohmann::json::parse(clients.gateway.requests().back().body);
    // 1700000000123456 microseconds become 1700000000.123456 seconds. A double of this size still
    // tells neighbouring microseconds apart, so the comparison can be exact.
    EXPECT_EQ(restored["createdAt"].get<double>(), 1700000000.123456) << "the creation time goes back as it was";
    EXPECT_EQ(restored["id"], "8E4F0C1A-4E0B-4C55-9F64-6D1B0A1C2D3E");
}

} // namespace
} // namespace kiv::memoryeditor
