// The memory editor's view model over its real client and a real HTTP
// server speaking the gateway's answers, on the hand-driven clock: the
// debounced search, the paging figures, a refused edit and a refused forget.

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivMemoryEditorCore/DiRArudirAzeviz.h"
#include "KivMemoryEditorCore/ZuZEditorViewModel.h"
#include "KivTestSupport/TestHttpServer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kiv::memoryeditor {
namespace {

// The text goes into the JSON as it is, so it must hold no quote, backslash or line break. Doubled
// braces are the format's way of writing a single one.
std::string scroll(int64_t id, std::string_view text, double importance = 0.5)
{
    return fmt::format(R"({{"id":{},"text":"{}","category":"note","source":"chat","importance":{},"timestamp":"2026-12-17T01:30:08Z"}})", id, text,
        importance);
}

// The total is also the count of the one category, "note". The stored count is separate, so a page
// can report more scrolls stored than loaded.
std::string page(std::initializer_list<std::string> scrolls, int64_t total, int64_t stored)
{
    return fmt::format(R"({{"scrolls":[{}],"total":{},"stored":{},"categories":{{"note":{}}}}})", fmt::join(scrolls, ","), total, stored, total);
}

// The order of the members matters: the client reads the gateway's address and keeps the main
// queue, and the model is built on the client and the clock. They are destroyed in reverse, so the
// model goes first.
struct Editor {
    kiv::test::TestHttpServer gateway;
    ManualMainQueue mainQueue;
    ManualScheduler clock;
    // The address is copied into the function, which then does not depend on the server object.
    DiRArudirAzeviz client { InAppGateway([url = gateway.baseUrl()] { return url; }, std::nullopt, std::make_shared<desktop::InAppToken>("in-app")),
        mainQueue };
    int changes = 0;
    ZuZEditorViewModel model { client, clock, { .stateChanged = [this] { ++changes; } } };

    template <typename Done>
    void runUntil(Done done)
    {
        // One step at a time, with the condition looked at in between, so a test stops at the
        // first moment it holds. The clock does not move here: a delay has to be advanced before
        // the wait, or the condition never comes.
        while (!done())
            mainQueue.runOne();
    }
    std::size_t requestsTo(std::string_view prefix) const
    {
        std::size_t count = 0;
        // Counts requests of any method whose target starts with the prefix, so a path matches
        // with or without its query.
        for (const auto& request : gateway.requests())
            count += std::string_view(request.target).starts_with(prefix) ? 1 : 0;
        return count;
    }
    void loadPage()
    {
        // The wait relies on the model being in its loading state as soon as loadCurrentPage
        // returns; otherwise it would end before the answer.
        model.loadCurrentPage();
        runUntil([&] { return !model.isLoading(); });
    }
};

TEST(EditorViewModel, TypingWithinTheDelayMakesOneSearchForTheLastText)
{
    Editor editor;
    editor.gateway.reply("GET", "/v1/zuz/recall", { .body = R"({"scrolls":[)" + scroll(3, "abc notes") + "]}" });
    // The keys come at 0, 100 and 200 ms and the loop ends at 300. The last key's 0.3 s are over
    // at 500 ms, so the 199 ms below stop at 499 and one more millisecond sends the search.
    for (auto typed : { "a", "ab", "abc" }) {
        editor.model.setSearchQuery(typed);
        editor.model.scheduleSearch();
        editor.clock.advance(std::chrono::milliseconds(100));
    }
    editor.clock.advance(std::chrono::milliseconds(199));
    EXPECT_EQ(editor.gateway.requests().size(), 0u) << "0.3 s have not passed since the last key";
    editor.clock.advance(std::chrono::milliseconds(1));
    editor.runUntil([&] { return !editor.model.isLoading(); });
    ASSERT_EQ(editor.gateway.requests().size(), 1u);
    EXPECT_EQ(editor.gateway.requests()[0].target, "/v1/zuz/recall?q=abc&topK=50");
    ASSERT_EQ(editor.model.entries().size(), 1u);
    // The search's answer carries no total, so the count is that of the hits.
    EXPECT_EQ(editor.model.totalCount(), 1);
    EXPECT_TRUE(editor.model.isSearchActive());
    EXPECT_EQ(editor.model.totalPages(), 1);

    // The query is judged as soon as it is set, without a search being scheduled.
    editor.model.setSearchQuery(" \n ");
    EXPECT_FALSE(editor.model.isSearchActive()) << "blanks and newlines are no search";
}

TEST(EditorViewModel, PagesFollowTheTotalAndTheResidentCapIsSaid)
{
    Editor editor;
    struct Case {
        int64_t total;
        int64_t pageSize;
        int64_t pages;
    };
    // Pages round up, 101 scrolls at 50 a page making 3, and never fall below 1: neither an empty
    // library nor a page size of 0, which could not be divided by, gives none.
    for (auto [total, pageSize, pages] : { Case { 0, 50, 1 }, Case { 101, 50, 3 }, Case { 100, 50, 2 }, Case { 7, 0, 1 } }) {
        editor.gateway.reply("GET", "/v1/zuz/browse", { .body = page({ scroll(1, "one") }, total, total) });
        editor.model.setPageSize(pageSize);
        editor.loadPage();
        EXPECT_EQ(editor.model.totalPages(), pages) << total << " / " << pageSize;
    }
    // The last case left the page size at 0. With 50 again, 5000 loaded scrolls make 100 pages,
    // while the 5001 stored would make 101.
    editor.model.setPageSize(50);
    editor.gateway.reply("GET", "/v1/zuz/browse", { .body = page({ scroll(1, "one") }, 5000, 5001) });
    editor.loadPage();
    EXPECT_EQ(editor.model.totalPages(), 100) << "the pages stop at the loaded set";
    EXPECT_EQ(editor.model.residentCapText(), "Showing 5000 loaded scrolls of 5001");
    auto before = editor.requestsTo("/v1/zuz/browse");
    editor.model.goToPreviousPage();
    EXPECT_EQ(editor.requestsTo("/v1/zuz/browse"), before) << "page 1 has no previous page";
}

// The brain's own cause is shown, whatever it is: only a failed embedding
// names the encoder.
TEST(EditorViewModel, ARefusedTextSaveKeepsTheEditOpenWithTheBrainsCause)
{
    struct Case {
        std::string typed;
        int status;
        std::string cause;
    };
    // The causes differ in kind and status, and each has to reach the error word for word, without
    // a prefix or a guess at the reason.
    for (const auto& [typed, status, cause] : std::vector<Case> {
             { "Ada sails on Sundays", 503, "the new text could not be embedded: is Ollama running with nomic-embed-text?" },
             { "Ada sails on Sundays", 503,
                 "updating the text in vectors.db failed: database is locked; another program holds vectors.db; close it there and try again." },
             { "Ada sails on Sundays", 404, "No scroll with ID 5 in the Library" },
         }) {
        Editor editor;
        editor.gateway.reply("GET", "/v1/zuz/browse", { .body = page({ scroll(5, "Ada sails", 0.3) }, 1, 1) });
        // Text and importance are saved by the same route, so only the number of requests tells
        // whether the second save was tried.
        editor.gateway.reply("PUT", "/v1/zuz/5", { .status = status, .body = nlohmann::json { { "error", cause } }.dump() });
        editor.loadPage();
        editor.model.beginEdit(editor.model.entries().front());
        editor.model.setEditText(typed);
        // The importance is changed too, from 0.3 to 0.9, so there is a second save for the
        // refused text to hold back.
        editor.model.setEditImportance(0.9);
        editor.model.commitEdit();
        EXPECT_TRUE(editor.model.isSavingEdit());
        editor.runUntil([&] { return !editor.model.isSavingEdit(); });
        EXPECT_EQ(editor.model.error(), cause);
        ASSERT_TRUE(editor.model.editingEntry());
        // What was typed is still in the edit, so the user can try again without typing it anew.
        EXPECT_EQ(editor.model.editText(), typed);
        EXPECT_EQ(editor.requestsTo("/v1/zuz/5"), 1u) << "the importance is not saved after a refused text";
    }
}

TEST(EditorViewModel, ASavedEditStoresTextThenImportanceAndReloads)
{
    Editor editor;
    editor.gateway.reply("GET", "/v1/zuz/browse", { .body = page({ scroll(5, "Ada sails", 0.3) }, 1, 1) });
    editor.gateway.reply("PUT", "/v1/zuz/5", { .body = R"({"updated":true,"id":5})" });
    editor.loadPage();
    editor.model.beginEdit(editor.model.entries().front());
    // The blanks and the newline around the text are there to be trimmed: the body sent below has
    // neither.
    editor.model.setEditText("  Ada sails on Sundays\n");
    editor.model.setEditImportance(0.8);
    editor.model.commitEdit();
    // Cancel comes while the save is under way. It must neither stop the save nor change what is
    // sent.
    editor.model.cancelEdit();
    // Both flags are needed: the reload follows the save, and waiting for the save alone would
    // count the requests too early.
    editor.runUntil([&] { return !editor.model.isSavingEdit() && !editor.model.isLoading(); });
    auto requests = editor.gateway.requests();
    // The page's GET, a PUT for the text, a PUT for the importance, and the GET of the reload, in
    // this order.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].body, R"({"text":"Ada sails on Sundays"})");
    EXPECT_EQ(requests[2].body, R"({"importance":0.8})") << "what was entered, though Cancel came during the save";
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_FALSE(editor.model.editingEntry());
    EXPECT_FALSE(editor.model.error());
}

// The row and the count stay through every step of the main queue until the
// brain answers; a refusal says why, a yes takes the row out.
TEST(EditorViewModel, AForgetLeavesTheRowAndTheCountUntilTheBrainSaysYes)
{
    for (auto [status, cause] : std::initializer_list<std::pair<int, std::string>> {
             { 503, "deleting memory 2 failed: database is locked; another program holds vectors.db; close it there and try again" },
             { 404, "No scroll with ID 2 in the Library" },
         }) {
        Editor editor;
        editor.gateway.reply("GET", "/v1/zuz/browse", { .body = page({ scroll(1, "one"), scroll(2, "two"), scroll(3, "three") }, 3, 3) });
        editor.gateway.reply("DELETE", "/v1/zuz/2", { .status = status, .body = nlohmann::json { { "error", cause } }.dump() });
        editor.loadPage();
        // Rows, the middle row's id and the count are looked at together, so neither a swapped row
        // nor a count lowered ahead of its row goes unseen.
        auto unchanged = [&] { return editor.model.entries().size() == 3u && editor.model.entries()[1].id == 2 && editor.model.totalCount() == 3; };
        editor.model.requestDelete(editor.model.entries()[1]);
        editor.model.confirmDelete();
        // Confirming closes the question at once, though the answer is still to come.
        EXPECT_FALSE(editor.model.pendingDelete());
        // The same row is asked for and confirmed again while the first delete waits; the count of
        // requests below shows that only one went out.
        editor.model.requestDelete(editor.model.entries()[1]);
        editor.model.confirmDelete();
        std::size_t steps = 0;
        // The state is checked before each step, the first time right after the confirm, so a row
        // that vanished for one step and came back would be caught. The loop ends with the
        // refusal, and the state is checked once more.
        while (!editor.model.error()) {
            ASSERT_TRUE(unchanged()) << "step " << steps << " of " << status << ": " << editor.model.entries().size() << " rows, total " << editor.model.totalCount();
            editor.mainQueue.runOne();
            ++steps;
        }
        EXPECT_TRUE(unchanged()) << status;
        EXPECT_EQ(editor.model.error(), cause);
        EXPECT_EQ(editor.requestsTo("/v1/zuz/2"), 1u) << "a second Confirm while the first waits sends nothing";
        EXPECT_EQ(editor.requestsTo("/v1/zuz/browse"), 1u) << "nothing changed, so nothing is read again";

        // From here the gateway accepts the same delete and its browse answers without the row, so
        // the forget is tried again on the same model. The earlier refusal must not block it.
        editor.gateway.reply("DELETE", "/v1/zuz/2", { .body = R"({"deleted":true,"id":2})" });
        editor.gateway.reply("GET", "/v1/zuz/browse", { .body = page({ scroll(1, "one"), scroll(3, "three") }, 2, 2) });
        editor.model.requestDelete(editor.model.entries()[1]);
        editor.model.confirmDelete();
        EXPECT_TRUE(unchanged()) << "the row waits for the answer";
        // The row leaves on the answer to the delete; the page read after it is waited for
        // separately below, as the second browse in all.
        editor.runUntil([&] { return editor.model.entries().size() == 2u; });
        EXPECT_EQ(editor.model.totalCount(), 2);
        EXPECT_FALSE(editor.model.error()) << "a forget done clears the refusal";
        editor.runUntil([&] { return editor.requestsTo("/v1/zuz/browse") == 2 && !editor.model.isLoading(); });
        // The page that was read again agrees with the row taken out by hand, so the list does not
        // change a second time.
        EXPECT_EQ(editor.model.entries().size(), 2u);
    }
}

} // namespace
} // namespace kiv::memoryeditor
