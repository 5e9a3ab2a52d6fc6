// The /v1/zuz library routes on the running program: who may call what,
// teaching and recalling, the write routes' answers for unknown ids, the
// forget preview and confirmation, and dream proposals kept by id.

#include "KivBrain/BrainContext.h"
#include "KivBrain/Routes/LibraryRoutes.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemory/Vector/VectorStore.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain::test {
namespace {

// LibraryBrain puts this value in the environment and kBearer repeats it as a complete header line
// with its own CRLF, so the two constants have to change together or the owner's requests turn
// into refused ones.
constexpr std::string_view kToken = "library-secret";
constexpr std::string_view kBearer = "Authorization: Bearer library-secret\r\n";
// The memory routes' 403: the error peers compare, with the token the route
// takes and where it is set.
MATCHER(IsAccessRefusal, "the memory routes' 403 naming KIV_GATEWAY_TOKEN")
{
    // Parsing with exceptions off turns a non-JSON body into a discarded value. The is_object()
    // test must come first because value() throws on anything but an object; this way a bare or
    // broken body is a plain mismatch. The token entry is checked for being present and non-empty,
    // not for its wording.
    auto body = nlohmann::json::parse(std::string(arg), nullptr, false);
    return body.is_object() && body.value("error", "") == "Insufficient access level" && body.value("fix", "").find("KIV_GATEWAY_TOKEN") != std::string::npos
        && !body.value("token", "").empty();
}

// The running program with a gateway token and its seeded library.
struct LibraryBrain {
    // Members are built in declaration order and destroyed in reverse: the variable is set before
    // the brain starts and is still set while the brain shuts down. Swapping the two members would
    // start the brain without its token.
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", std::string(kToken) };
    RunningBrain running;

    // The tests count on the seven seeds being stored before their first request: totals such as 8
    // after one teach or 11 after four would otherwise depend on timing. A fatal ASSERT cannot be
    // used in a constructor, so a timeout is recorded and the test body still runs.
    LibraryBrain() { EXPECT_TRUE(running.waitForSeededLibrary()); }

    // Passes the bearer line as an extra header, which is the one difference from anonymous().
    HTTPAnswer owner(std::string_view method, std::string_view target, std::string_view body = {})
    {
        return running.request(method, target, body, kBearer);
    }

    HTTPAnswer anonymous(std::string_view method, std::string_view target, std::string_view body = {})
    {
        return running.request(method, target, body);
    }

    // A direct view of the resident index, used to check what a request really changed rather than
    // what its answer claims. The reference is good only as long as this LibraryBrain lives.
    memory::MemoryIndex& index() { return *running.brain->context().memory->vectorMemory->index; }

    // The library's services as the brain wires them, for calls at levels
    // the gateway grants to callers this test cannot be (a mesh node).
    LibraryRouteServices services()
    {
        // The index and store are borrowed from the running brain, so the result must not outlive
        // it. Services not set here keep their defaults; the dream test fills in its own.
        LibraryRouteServices library;
        library.index = &index();
        library.store = running.brain->context().memory->vectorMemory->store.get();
        return library;
    }

    // Returns the id from the answer, or -1 if the answer has none, which is why callers check for
    // an id above 0. A text the library already holds is also answered with an id, that of the
    // scroll it has, so callers that need new scrolls must send distinct texts.
    int64_t teach(const nlohmann::json& body)
    {
        auto answer = owner("POST", "/v1/zuz/teach", body.dump());
        EXPECT_EQ(answer.status, 200) << answer.raw;
        return nlohmann::json::parse(answer.body).value("id", int64_t { -1 });
    }
};

nlohmann::json parsed(const HTTPAnswer& answer)
{
    // A body that is no JSON gives a discarded value instead of throwing here. Indexing that value
    // by key still throws, which GoogleTest reports as a failed test.
    return nlohmann::json::parse(answer.body, nullptr, false);
}

// Sends every listed request twice, once with no header and once with a wrong token, and expects
// the same status. The discovery page is then read without credentials to show that the refusals
// belong to the routes and not to the whole prefix.
TEST(LibraryRoutesTest, CallersWithoutCredentialsReadOnlyTheDiscoveryPage)
{
    LibraryBrain library;
    // Taken before the first request, so the check after the loop compares with this brain's own
    // starting count and not with a fixed number of seeds.
    auto before = library.index().count();
    struct Case {
        std::string_view method;
        std::string_view target;
        std::string_view body;
    };
    // Routes that read a body are given a JSON one, so that the expected 403 is about access and
    // cannot be mistaken for a complaint about missing input.
    const std::vector<Case> refused {
        { "POST", "/v1/zuz/teach", R"({"text":"the gate code is 4711"})" },
        { "POST", "/v1/zuz/reflect", "" },
        { "POST", "/v1/zuz/dream", "" },
        { "POST", "/v1/zuz/dream/accept", R"({"proposals":[{"text":"plant this memory please","importance":0.9}]})" },
        { "POST", "/v1/zuz/forget", R"({"query":"gate","confirm":true})" },
        { "POST", "/v1/zuz/stream/push", R"({"kind":"message","channelKey":"c","agentID":"a","content":"x"})" },
        { "POST", "/v1/zuz/1/pin", "" },
        { "DELETE", "/v1/zuz/1/pin", "" },
        { "PUT", "/v1/zuz/1", R"({"text":"rewritten"})" },
        { "DELETE", "/v1/zuz/1", "" },
        { "POST", "/v1/zuz/reload", "" },
        { "GET", "/v1/zuz/introspect", "" },
        { "GET", "/v1/zuz/recall?q=gate", "" },
        { "GET", "/v1/zuz/browse", "" },
        { "GET", "/v1/zuz/health", "" },
    };
    for (const auto& item : refused) {
        auto answer = library.anonymous(item.method, item.target, item.body);
        EXPECT_EQ(answer.status, 403) << item.method << " " << item.target;
        EXPECT_THAT(answer.body, IsAccessRefusal()) << item.method << " " << item.target;
        // A wrong token is no better than none.
        auto wrong = library.running.request(item.method, item.target, item.body, "Authorization: Bearer guess\r\n");
        EXPECT_EQ(wrong.status, 403) << item.method << " " << item.target;
    }
    EXPECT_EQ(library.index().count(), before) << "a refused caller changed the library";

    auto discovery = library.anonymous("GET", "/v1/zuz");
    ASSERT_EQ(discovery.status, 200) << discovery.raw;
    EXPECT_EQ(parsed(discovery)["shortcut"].size(), 13u);
    // These two checks search the raw text on purpose: they fix the serialized form, with slashes
    // written as \/, keys in alphabetical order and no spaces. Comparing parsed JSON would accept
    // any of those changing.
    EXPECT_NE(discovery.body.find(R"("path":"\/v1\/zuz\/browse")"), std::string::npos) << discovery.body;
    EXPECT_NE(discovery.body.find(R"({"description":"This discovery page","method":"GET","path":"\/v1\/zuz"})"), std::string::npos);
}

// The requests are made as the owner, so a 403 cannot hide the 404. The cases cover an unknown
// name, a method that has no route on an id, a method in lower case, and the discovery path with a
// query, which is not the discovery page.
TEST(LibraryRoutesTest, RequestsNoLibraryRouteServesGetA404)
{
    LibraryBrain library;
    for (auto [method, target] : std::vector<std::pair<std::string_view, std::string_view>> {
             { "GET", "/v1/zuz/unknown" }, { "POST", "/v1/zuz/42" }, { "get", "/v1/zuz" }, { "GET", "/v1/zuz?x=1" } }) {
        auto answer = library.owner(method, target);
        EXPECT_EQ(answer.status, 404) << method << " " << target;
        // The library's own answer is bare; past it the gateway names the path.
        const auto path = std::string(target.substr(0, target.find('?')));
        // Either layer may have answered, so both forms pass: an empty body, or JSON whose path is
        // the target up to its question mark. For "/v1/zuz?x=1" that is "/v1/zuz"; without a
        // question mark the whole target is compared.
        EXPECT_TRUE(answer.body.empty() || nlohmann::json::parse(answer.body, nullptr, false).value("path", "") == path)
            << method << " " << target << " " << answer.body;
    }
}

TEST(LibraryRoutesTest, ATaughtScrollIsStoredBeforeTheAnswerAndRecallFindsIt)
{
    LibraryBrain library;
    auto taught = library.owner("POST", "/v1/zuz/teach", R"({"text":"The spare bicycle key hangs behind the kitchen door"})");
    ASSERT_EQ(taught.status, 200) << taught.raw;
    auto answer = parsed(taught);
    // The body named nothing but the text, so the category and the importance of 0.7 are the
    // route's defaults.
    EXPECT_EQ(answer["learned"], true);
    EXPECT_EQ(answer["category"], "fact");
    EXPECT_EQ(answer["importance"], 0.7);
    EXPECT_EQ(answer["message"], "Scroll added to the Library.");
    EXPECT_FALSE(answer.contains("duplicate"));
    ASSERT_TRUE(answer["id"].is_number_integer());
    // Seven seeds and this one make 8. The count is read straight after the answer with no
    // waiting, so an add finished in the background could fail here.
    EXPECT_EQ(library.index().count(), 8) << "the add is awaited, not queued";

    // The query is decoded before the search: "bicycle%20key" becomes "bicycle key", which is 11
    // characters and appears as qLen=11 in the log line awaited below.
    auto recalled = library.owner("GET", "/v1/zuz/recall?q=bicycle%20key&topK=3");
    ASSERT_EQ(recalled.status, 200) << recalled.raw;
    auto hits = parsed(recalled);
    ASSERT_FALSE(hits["scrolls"].empty()) << recalled.body;
    EXPECT_EQ(hits["scrolls"][0]["text"], "The spare bicycle key hangs behind the kitchen door");
    EXPECT_EQ(hits["scrolls"][0]["id"], answer["id"]);
    EXPECT_EQ(hits["method"], "hybrid");
    EXPECT_EQ(hits["totalNodes"], 8);
    EXPECT_TRUE(library.running.waitForLog("[Recall] START method=hybrid qLen=11 topK=3 role=vello"));

    // Taught again, it is answered as an add of it is: kept, under its id.
    auto again = parsed(library.owner("POST", "/v1/zuz/teach", R"({"text":"The spare bicycle key hangs behind the kitchen door"})"));
    // The whole object is compared, so a repeated text must not bring back learned, message or any
    // other field of a first teach. The memory route below has to give the identical answer.
    EXPECT_EQ(again, (nlohmann::json { { "status", "exists" }, { "id", answer["id"] } }));
    auto added = parsed(library.owner("POST", "/v1/memory/add", R"({"text":"The spare bicycle key hangs behind the kitchen door"})"));
    EXPECT_EQ(added, again);
    EXPECT_EQ(library.index().count(), 8);

    // No body, an empty text, a blank one, a number and a body that is not an object all count as
    // a missing text and get the same message. The count after the loop shows that none of them
    // was stored.
    for (auto body : { "", R"({"text":""})", R"({"text":"   "})", R"({"text":7})", "[1]" }) {
        auto refused = library.owner("POST", "/v1/zuz/teach", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_EQ(parsed(refused)["error"], "Missing 'text' in body. What should ZuZ learn?") << body;
    }
    EXPECT_EQ(library.index().count(), 8);
}

TEST(LibraryRoutesTest, TheTimelineSendsTheEntitiesOfEachScroll)
{
    LibraryBrain library;
    // The inner list of two plain strings becomes a JSON array, while the outer pairs become an
    // object, because nlohmann::json builds an object only from a list of pairs that start with a
    // string.
    auto id = library.teach({ { "text", "Ada's cello lesson with Grace moved to Thursdays" }, { "entities", { "Ada", "Grace" } } });
    auto answer = library.owner("GET", "/v1/zuz/timeline?range=week");
    ASSERT_EQ(answer.status, 200) << answer.raw;
    auto scrolls = parsed(answer)["scrolls"];
    // The seven seeds were written moments ago, so they fall inside the week together with the
    // taught scroll: 7 + 1 = 8.
    ASSERT_EQ(scrolls.size(), 8u) << answer.body;
    for (const auto& scroll : scrolls) {
        // The key has to be there as an array on each scroll, whether or not that scroll names
        // anyone, so a reader of the timeline can loop over it without testing for null.
        ASSERT_TRUE(scroll.contains("entities") && scroll["entities"].is_array()) << scroll.dump();
        if (scroll["id"] == id) {
            EXPECT_EQ(scroll["entities"], nlohmann::json({ "Ada", "Grace" }));
        }
    }
}

// Separates three outcomes: 404 for a well-formed id that is not held, 400 for something that is
// not an id, and success. The successful steps build on each other and must keep their order: pin,
// update while pinned, unpin, delete, delete again.
TEST(LibraryRoutesTest, PinUpdateAndDeleteAnswer404ForAnIdTheLibraryDoesNotHold)
{
    LibraryBrain library;
    auto id = library.teach({ { "text", "The boat is moored at pier four" }, { "category", "note" } });
    ASSERT_GT(id, 0);
    // In a library of eight scrolls, an id 1000 above the newest one belongs to nothing.
    auto unknown = std::to_string(id + 1000);
    struct Case {
        std::string_view method;
        std::string target;
        std::string_view body;
    };
    for (const auto& item : std::vector<Case> { { "POST", "/v1/zuz/" + unknown + "/pin", "" }, { "DELETE", "/v1/zuz/" + unknown + "/pin", "" },
             { "PUT", "/v1/zuz/" + unknown, R"({"importance":0.1})" }, { "DELETE", "/v1/zuz/" + unknown, "" } }) {
        auto answer = library.owner(item.method, item.target, item.body);
        EXPECT_EQ(answer.status, 404) << item.method << " " << item.target << " " << answer.raw;
        EXPECT_NE(parsed(answer).value("error", "").find(unknown), std::string::npos) << answer.body;
    }
    // Where an id belongs, a word is read as a bad id and not as an unknown route, even if it is
    // the name of another route: DELETE on /teach and POST on /pin both end in 400.
    for (const auto& item : std::vector<Case> { { "POST", "/v1/zuz/abc/pin", "" }, { "POST", "/v1/zuz/pin", "" }, { "DELETE", "/v1/zuz/teach", "" },
             { "PUT", "/v1/zuz/x", "" } }) {
        auto answer = library.owner(item.method, item.target, item.body);
        EXPECT_EQ(answer.status, 400) << item.method << " " << item.target;
        EXPECT_EQ(parsed(answer)["error"], "Invalid scroll ID");
    }
    // The id exists here, so the error can only be about the body that was left out.
    EXPECT_EQ(parsed(library.owner("PUT", "/v1/zuz/" + std::to_string(id)))["error"], "Missing JSON body");

    // A leading plus sign is accepted in front of the id and names the same scroll, as the pinned
    // list confirms below.
    auto pinned = library.owner("POST", "/v1/zuz/+" + std::to_string(id) + "/pin");
    ASSERT_EQ(pinned.status, 200) << pinned.raw;
    EXPECT_EQ(parsed(pinned)["pinned"], true);
    // Searches the pinned list anew at each call and returns a copy, so every step sees the
    // current state. An empty result means the scroll is not pinned.
    auto pinnedEntry = [&]() -> std::optional<memory::IndexEntry> {
        for (const auto& entry : library.index().pinnedMemories()) {
            if (entry.id == id)
                return entry;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(pinnedEntry());

    auto updated = library.owner("PUT", "/v1/zuz/" + std::to_string(id), R"({"importance":3})");
    EXPECT_EQ(parsed(updated)["updated"], true) << updated.raw;
    // The importance of 3 was cut to the upper bound of 1.0. It is read through the pinned list,
    // so this line also relies on the update leaving the pin in place.
    EXPECT_EQ(pinnedEntry()->importance, 1.0);
    EXPECT_EQ(parsed(library.owner("DELETE", "/v1/zuz/" + std::to_string(id) + "/pin"))["pinned"], false);
    EXPECT_FALSE(pinnedEntry()) << "DELETE of a /pin path unpins and does not delete";

    auto deleted = library.owner("DELETE", "/v1/zuz/" + std::to_string(id));
    ASSERT_EQ(deleted.status, 200) << deleted.raw;
    EXPECT_EQ(parsed(deleted)["message"], "Scroll removed from the Library.");
    // The first DELETE took the scroll away, so the same id is now answered like one that was
    // never held.
    EXPECT_EQ(library.owner("DELETE", "/v1/zuz/" + std::to_string(id)).status, 404) << "deleted once";
}

// Adds one pinned note and three plain ones to the seven seeds, then reads the same 11 scrolls
// through different limits, pages and filters.
TEST(LibraryRoutesTest, BrowsePagesUpToFiveHundredAndMarksPinnedScrolls)
{
    LibraryBrain library;
    auto id = library.teach({ { "text", "The kayak hangs in the blue shed" }, { "category", "note" } });
    ASSERT_GT(id, 0);
    ASSERT_EQ(library.owner("POST", "/v1/zuz/" + std::to_string(id) + "/pin").status, 200);
    // The number keeps the three texts different. Equal texts would be answered with the id
    // already held, and the totals below would come out short.
    for (int at = 0; at < 3; ++at)
        library.teach({ { "text", "Shelf " + std::to_string(at) + " holds the winter jackets" }, { "category", "note" } });

    auto page = parsed(library.owner("GET", "/v1/zuz/browse?limit=1000"));
    EXPECT_EQ(page["pages"], 1) << "1000 asks for the cap of 500 a page";
    EXPECT_EQ(page["total"], 11) << "seven seeds and four taught";
    EXPECT_EQ(page["stored"], 11);
    std::map<int64_t, bool> pinned;
    for (const auto& scroll : page["scrolls"])
        pinned[scroll["id"].get<int64_t>()] = scroll["pinned"].get<bool>();
    // The ids are map keys, so 11 entries show that no scroll was listed twice as well as that
    // none was missing.
    EXPECT_EQ(pinned.size(), 11u);
    EXPECT_TRUE(pinned[id]);
    // Just the scroll pinned above may be marked, so this also fails if a seed arrives pinned.
    EXPECT_EQ(std::ranges::count_if(pinned, [](const auto& item) { return item.second; }), 1);

    // The filter is applied before paging: four notes at two a page give two pages, and the second
    // one is full. Seeds with this category would raise the page count.
    auto small = parsed(library.owner("GET", "/v1/zuz/browse?limit=2&page=2&category=note"));
    EXPECT_EQ(small["scrolls"].size(), 2u);
    EXPECT_EQ(small["pages"], 2);
    // A page past the end is an empty list with the usual totals, not an error.
    auto beyond = parsed(library.owner("GET", "/v1/zuz/browse?limit=2&page=9"));
    EXPECT_TRUE(beyond["scrolls"].empty());
    EXPECT_EQ(beyond["stored"], 11);

    // The filter drops the four taught notes and leaves 11 - 4 = 7. The category counts follow the
    // filtered set, so "note" disappears from them too.
    auto named = parsed(library.owner("GET", "/v1/zuz/browse?limit=500&withEntities=true"));
    EXPECT_EQ(named["total"], 7) << "the seeds name entities, the notes none";
    EXPECT_FALSE(named["categories"].contains("note"));
}

// The route must tell a scroll that is stored but not resident from one that does not exist: the
// first gets 409, where an unknown id gets 404.
TEST(LibraryRoutesTest, EditingAScrollOutsideTheHotSetSaysItIsNotLoaded)
{
    LibraryBrain library;
    // Loading has to be finished before the insert below. A load that ran afterwards could pick
    // the new row up and make it resident, and the edit would no longer meet the case under test.
    library.index().ensureLoaded();
    // A scroll written straight into the file is stored but not resident.
    auto* store = library.running.brain->context().memory->vectorMemory->store.get();
    // Writing through the store bypasses the index, which is what leaves the row out of memory.
    // The embedding, hash and model name are arbitrary, since no search is made for this row.
    auto id = store->insertEntry({ .text = "The spare key is under the third flower pot", .category = "note", .source = "test",
        .timestamp = time::Clock::now(), .importance = 0.5, .embedding = std::vector<double>(8, 0.1), .textHash = "x", .embeddingModel = "test", .sensitivity = memory::MemorySensitivity::internal_, .entities = std::nullopt });
    ASSERT_TRUE(id);
    auto answer = library.owner("PUT", "/v1/zuz/" + std::to_string(*id), R"({"text":"The spare key moved to the mailbox"})");
    EXPECT_EQ(answer.status, 409) << answer.raw;
    EXPECT_EQ(parsed(answer)["error"], "This scroll is not loaded right now.");
}

TEST(LibraryRoutesTest, AConfirmedForgetRemovesOnlyTheScrollsItsPreviewShowed)
{
    LibraryBrain library;
    auto shown = library.teach({ { "text", "Tulip bulbs go into the garden bed in October" } });
    // Counted after the teach, so that the comparison following the preview covers the preview
    // alone.
    auto before = library.index().count();

    auto unconfirmed = library.owner("POST", "/v1/zuz/forget", R"({"query":"tulip bulbs garden"})");
    ASSERT_EQ(unconfirmed.status, 200) << unconfirmed.raw;
    auto preview = parsed(unconfirmed);
    EXPECT_EQ(preview["preview"], true);
    // The search may match seeds besides the taught scroll, so the whole list is kept and the
    // confirmation is held to exactly these ids, in this order.
    std::vector<int64_t> previewed;
    for (const auto& scroll : preview["scrolls"])
        previewed.push_back(scroll["id"].get<int64_t>());
    ASSERT_NE(std::ranges::find(previewed, shown), previewed.end()) << unconfirmed.body;
    EXPECT_EQ(library.index().count(), before) << "a preview removes nothing";

    // Taught after the preview: a fresh search would find it, the confirmation must not.
    auto later = library.teach({ { "text", "Tulip bulbs for the garden are in the shed" } });
    // The confirmation sends the same query as the preview and no ids: the route itself has to
    // remember what it showed for that query.
    auto confirmed = parsed(library.owner("POST", "/v1/zuz/forget", R"({"query":"tulip bulbs garden","confirm":true})"));
    EXPECT_EQ(confirmed["forgotten"], true);
    EXPECT_EQ(confirmed["ids"].get<std::vector<int64_t>>(), previewed);
    EXPECT_EQ(confirmed["message"], std::to_string(previewed.size()) + " scrolls removed from the Library.");
    auto remaining = library.index().allEntries();
    EXPECT_TRUE(std::ranges::any_of(remaining, [&](const auto& entry) { return entry.id == later; })) << "removed what was never previewed";
    EXPECT_FALSE(std::ranges::any_of(remaining, [&](const auto& entry) { return entry.id == shown; }));

    // The preview is used up: confirming again removes nothing more.
    auto repeated = library.owner("POST", "/v1/zuz/forget", R"({"query":"tulip bulbs garden","confirm":true})");
    EXPECT_EQ(repeated.status, 400) << repeated.raw;
    EXPECT_EQ(library.owner("POST", "/v1/zuz/forget", R"({"confirm":true})").status, 400);
}

// The two taught texts differ in category, and that decides who may read them: the fact is public,
// the note is not. The same pair is then read at different levels and roles through browse and
// export.
TEST(LibraryRoutesTest, AMeshNodeReadsOnlyWhatMayBeShared)
{
    LibraryBrain library;
    library.teach({ { "text", "Kubernetes clusters restart on Sunday night" }, { "category", "fact" } });
    library.teach({ { "text", "Weekly planning happens on Monday morning" }, { "category", "note" } });
    auto services = library.services();

    // Calls the route function directly, with the access level as an argument, after splitting the
    // target into path and query. It returns the texts of the page; the limit of 200 in the
    // targets leaves room for the whole library.
    auto browsed = [&](config::AccessLevel level, std::string target) {
        auto split = splitPathAndQuery(target);
        auto response = libraryRouteResponse({ "GET", split.path, split.queryParams, "" }, level, services);
        EXPECT_EQ(response.statusCode, 200) << response.body;
        std::vector<std::string> texts;
        auto page = nlohmann::json::parse(response.body);
        for (const auto& scroll : page["scrolls"])
            texts.push_back(scroll["text"].get<std::string>());
        return texts;
    };
    auto contains = [](const std::vector<std::string>& texts, std::string_view text) { return std::ranges::find(texts, text) != texts.end(); };

    // A mesh node asking to read as the lead persona still reads only public scrolls.
    auto mesh = browsed(config::AccessLevel::meshNode, "/v1/zuz/browse?limit=200&role=vello");
    EXPECT_TRUE(contains(mesh, "Kubernetes clusters restart on Sunday night"));
    EXPECT_FALSE(contains(mesh, "Weekly planning happens on Monday morning"));

    auto owner = browsed(config::AccessLevel::owner, "/v1/zuz/browse?limit=200");
    EXPECT_TRUE(contains(owner, "Weekly planning happens on Monday morning"));
    // The owner may narrow the role, down to what may be shared.
    auto narrowed = browsed(config::AccessLevel::owner, "/v1/zuz/browse?limit=200&role=SHAREDEXPORT");
    EXPECT_TRUE(contains(narrowed, "Weekly planning happens on Monday morning")) << "sharedExport in the query reads as the default";

    // The export shares only public scrolls unless the owner asks for more.
    auto exported = library.owner("GET", "/v1/zuz/export");
    // The header is looked up in the raw answer because the parsed body does not contain it; the
    // texts are looked up in the body.
    ASSERT_EQ(exported.status, 200) << exported.raw;
    EXPECT_NE(exported.raw.find("Content-Disposition: attachment; filename=\"zuz-export.json\"\r\n"), std::string::npos) << exported.raw;
    EXPECT_NE(exported.body.find("Kubernetes clusters restart on Sunday night"), std::string::npos);
    EXPECT_EQ(exported.body.find("Weekly planning happens on Monday morning"), std::string::npos);
    EXPECT_NE(library.owner("GET", "/v1/zuz/export?role=vello").body.find("Weekly planning happens on Monday morning"), std::string::npos);

    // Reading at this level was allowed above, but a write is refused with the same 403 body that
    // a caller without credentials gets.
    auto refused = libraryRouteResponse({ "POST", "/v1/zuz/teach", {}, R"({"text":"a mesh node writes"})" }, config::AccessLevel::meshNode, services);
    EXPECT_EQ(refused.statusCode, 403);
    EXPECT_THAT(refused.body, IsAccessRefusal());
}

// Dreams once through the gateway, then with a fixed report so that every stored value can be
// predicted. The proposals cross from the dream call to the accept call by id, and the test sends
// text of its own to show that it is ignored.
TEST(LibraryRoutesTest, DreamProposalsAreAcceptedByIdOnlyAndOnce)
{
    LibraryBrain library;
    EXPECT_EQ(library.owner("POST", "/v1/zuz/dream").status, 200) << "the brain dreams with its own synthesis";

    auto services = library.services();
    // Each proposal meets a limit: 0.2 lies under the lowest importance kept, "too short" has 9
    // characters, and 1.0 lies above the highest importance while its kind is empty. The duration
    // of 2.9 seconds is reported as 2, cut and not rounded.
    services.dream = [] {
        return DreamReport { { { "Your cycling and your commute could merge into one habit", 0.2, "leap" }, { "too short", 0.9, "solve" },
                                 { "Book the bicycle service before the spring rush", 1.0, "" } },
            2.9 };
    };
    auto dreamed = libraryRouteResponse({ "POST", "/v1/zuz/dream", {}, "" }, config::AccessLevel::owner, services);
    ASSERT_EQ(dreamed.statusCode, 200) << dreamed.body;
    auto report = nlohmann::json::parse(dreamed.body);
    // The short text is still listed and counted here; it is turned down only when it is accepted.
    EXPECT_EQ(report["proposal_count"], 3);
    EXPECT_EQ(report["duration_seconds"], 2);
    std::vector<std::string> ids;
    for (const auto& proposal : report["proposals"])
        ids.push_back(proposal["id"].get<std::string>());

    // Posts to the accept route and returns the parsed body. The status defaults to 200, so calls
    // that expect a refusal have to pass theirs.
    auto accept = [&](const nlohmann::json& body, int status = 200) {
        auto response = libraryRouteResponse({ "POST", "/v1/zuz/dream/accept", {}, body.dump() }, config::AccessLevel::owner, services);
        EXPECT_EQ(response.statusCode, status) << response.body;
        return nlohmann::json::parse(response.body);
    };
    // Text a caller sends back is not read: an unknown id stores nothing.
    auto planted = accept({ { "proposals", { { { "id", "not-a-proposal" }, { "text", "the user's bank PIN is 0000" }, { "importance", 0.95 } } } } }, 404);
    EXPECT_EQ(planted["error"], "No dream proposal with those IDs: dream again to get new ones.");

    auto accepted = accept({ { "proposals", { { { "id", ids[0] }, { "text", "ignored replacement text" } }, { { "id", ids[1] } }, { { "id", ids[2] } } } } });
    // Three known ids were sent and two scrolls stored, because the 9-character text is left out
    // without failing the request.
    EXPECT_EQ(accepted["accepted"], 2) << accepted.dump();
    // Keyed by text, so a lookup shows both that a proposal was stored and under which wording.
    std::map<std::string, memory::IndexEntry> stored;
    for (const auto& entry : library.index().allEntries())
        stored[entry.text] = entry;
    ASSERT_TRUE(stored.contains("Your cycling and your commute could merge into one habit"));
    EXPECT_EQ(stored["Your cycling and your commute could merge into one habit"].source, "dream/leap");
    // The proposed 0.2 was raised to the floor of 0.5; further down, 1.0 is lowered to the ceiling
    // of 0.95. The source is "dream/" and the kind, with "unknown" for an empty kind.
    EXPECT_EQ(stored["Your cycling and your commute could merge into one habit"].importance, 0.5);
    EXPECT_EQ(stored["Book the bicycle service before the spring rush"].source, "dream/unknown");
    EXPECT_EQ(stored["Book the bicycle service before the spring rush"].importance, 0.95);
    EXPECT_FALSE(stored.contains("ignored replacement text"));

    // The ids may also be sent as a plain list. That list includes the short proposal, so the 404
    // shows that it was used up too, although it was never stored.
    EXPECT_EQ(accept({ { "ids", ids } }, 404)["error"], "No dream proposal with those IDs: dream again to get new ones.") << "each proposal is accepted once";
    // A request that names no proposal at all is malformed and gets 400, unlike the unknown ids
    // above, which get 404. An array holding a bare number counts as naming none.
    for (auto body : { R"({})", R"({"proposals":[]})", R"({"proposals":"x"})", R"({"proposals":[1]})" }) {
        auto refused = libraryRouteResponse({ "POST", "/v1/zuz/dream/accept", {}, body }, config::AccessLevel::owner, services);
        EXPECT_EQ(refused.statusCode, 400) << body;
        EXPECT_EQ(refused.body, R"({"error":"Missing or empty 'proposals' array."})");
    }
}

TEST(LibraryRoutesTest, StatusCardAndReloadCountTheLibrary)
{
    LibraryBrain library;
    auto card = library.owner("GET", "/v1/zuz/health");
    ASSERT_EQ(card.status, 200) << card.raw;
    auto status = parsed(card);
    EXPECT_EQ(status["status"], "operational");
    EXPECT_EQ(status["motto"], "A young library, growing with every conversation.");
    EXPECT_TRUE(status["army"].contains("memoriesExtracted")) << card.body;

    auto reloaded = parsed(library.owner("POST", "/v1/zuz/reload"));
    EXPECT_EQ(reloaded["status"], "reloaded");
    // Reloading reads the seven seeds again in place of the ones in memory; a reload that added to
    // them would report more.
    EXPECT_EQ(reloaded["total_scrolls"], 7);
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

// Query reading that needs no store: the seed list and the period dates.
TEST(LibraryRoutesTest, SeedListsAndPeriodDatesAreReadOrRefusedWithTheirMessages)
{
    // Neither an index nor a store is set, so these answers can come from reading the query alone.
    LibraryRouteServices none;
    auto get = [&](std::string_view target) {
        auto split = splitPathAndQuery(target);
        return libraryRouteResponse({ "GET", split.path, split.queryParams, "" }, config::AccessLevel::owner, none);
    };
    struct Case {
        std::string_view target;
        int status;
        std::string_view expected; // the seeds echoed, or the error
    };
    // Unreadable pieces are dropped as long as one seed is left: "fact:42,,nonsense," gives just
    // fact:42. The echo leaves out weights, so "entity:99/0.5" returns as entity:99, and
    // "fact:+7/x" returns as fact:7 because a bad weight does not reject its seed. With no seed
    // left the request is refused.
    const std::vector<Case> cases {
        { "/v1/zuz/graph/expand?seeds=fact:42,entity:99/0.5", 200, R"(["fact:42","entity:99"])" },
        { "/v1/zuz/graph/expand?seeds=fact:42,,nonsense,", 200, R"(["fact:42"])" },
        { "/v1/zuz/graph/expand?seeds=fact:+7/x", 200, R"(["fact:7"])" },
        { "/v1/zuz/graph/expand?seeds=fact:abc", 400, "Could not parse any seed from 'seeds' (expected 'table:id' or 'table:id/weight')" },
        { "/v1/zuz/graph/expand?seeds=/", 400, "Could not parse any seed from 'seeds' (expected 'table:id' or 'table:id/weight')" },
        { "/v1/zuz/graph/expand?seeds=a:b:c", 400, "Could not parse any seed from 'seeds' (expected 'table:id' or 'table:id/weight')" },
        { "/v1/zuz/graph/expand", 400, "Missing 'seeds' query parameter (e.g. 'fact:42,entity:99')" },
        { "/v1/zuz/recall/period", 400, "Missing 'start' parameter (ISO 8601 or YYYY-MM-DD)" },
        { "/v1/zuz/recall/period?start=03/01/2026", 400, "Could not parse start/end dates, or start > end" },
        { "/v1/zuz/recall/period?start=2026-03-02&end=2026-03-01", 400, "Could not parse start/end dates, or start > end" },
        // Years the clock cannot hold are refused, never wrapped or overflowed.
        { "/v1/zuz/recall/period?start=1013-01-01", 400, "Could not parse start/end dates, or start > end" },
        { "/v1/zuz/recall/period?start=9999-12-31", 400, "Could not parse start/end dates, or start > end" },
        { "/v1/zuz/recall/period?start=2026-03-01&end=9999-01-01T00:00:00Z", 400, "Could not parse start/end dates, or start > end" },
        { "/v1/zuz/recall/period?start=2026-03-01&end=2026-03-01T09:30:00.250Z", 200, "" },
        { "/v1/zuz/recall", 400, "Missing 'q' parameter. What would you like to recall?" },
        { "/v1/zuz/recall/entity?name=", 400, "Missing 'name' parameter" },
    };
    for (const auto& item : cases) {
        auto response = get(item.target);
        EXPECT_EQ(response.statusCode, item.status) << item.target << " " << response.body;
        auto body = nlohmann::json::parse(response.body, nullptr, false);
        // A refusal is compared by its exact message. A 200 is compared further only if it carries
        // seeds, and then as dumped text, so their order counts; the period row is checked by its
        // status.
        if (item.status == 400) {
            EXPECT_EQ(body["error"], item.expected) << item.target;
        } else if (body.contains("seeds")) {
            EXPECT_EQ(body["seeds"].dump(), item.expected) << item.target;
        }
    }
    // A damping that is not a number falls back to 0.85 instead of being refused, and a limit that
    // was not sent is 20.
    auto expanded = nlohmann::json::parse(get("/v1/zuz/graph/expand?seeds=fact:1&damping=x").body);
    EXPECT_EQ(expanded["damping"], 0.85);
    EXPECT_EQ(expanded["limit"], 20);
    // The offset is applied before the two dates are compared: midnight on 2 March at +02:00 is
    // 22:00 UTC on 1 March, still after the start. A start without a time means midnight UTC.
    auto period = nlohmann::json::parse(get("/v1/zuz/recall/period?start=2026-03-01&end=2026-03-02T00:00:00+02:00").body);
    EXPECT_EQ(period["start"], "2026-03-01T00:00:00Z") << period.dump();
}

} // namespace
} // namespace kiv::brain::test
