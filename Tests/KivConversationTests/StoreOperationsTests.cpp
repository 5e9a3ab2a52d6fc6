/*
 * Runs the store's operations against a real database file in a temporary directory: appending,
 * listing, merging, filing, deleting, summarising, exporting and use by two connections at once.
 * Tests go through the store and read the outcome back, often after closing and reopening it.
 * Where a state can't be reached through the store, such as a refusing trigger, a NULL pin or an
 * unreadable id, a second raw connection changes the same file. Most calls return a result that
 * has to be unwrapped with value(), and looking up one conversation puts an optional inside it,
 * hence the double value() in places.
 */
#include "ConversationTestSupport.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

namespace kiv::conversation::test {
namespace {

class ConversationStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = openStore(dir.path(), bus);
        ASSERT_TRUE(store);
    }

    // Opens a new connection to the store's own file, past the store's checks. Used as a
    // temporary, it closes at the end of the statement, so it holds no lock while the store works
    // on.
    std::unique_ptr<sqlite::Database> raw() { return rawConnection(dir.file("conversation.db")); }

    // Declared before the store so that both outlive it: members are destroyed from the last to
    // the first.
    kiv::test::TempDir dir;
    TurnEventBus bus;
    std::unique_ptr<ConversationStore> store;
};

TEST_F(ConversationStoreTest, TurnsSurviveReopeningInOrderWithAgentSurfaceAndCost)
{
    auto conversation = store->createConversation("Plans").value();
    std::vector<Turn> appended {
        makeTurn(conversation.id, Role::user, "first", 100.5, std::nullopt, std::nullopt, "desktop"),
        makeTurn(conversation.id, Role::assistant, "second", 101.25, "atlas", 0.0125, "phone"),
        makeTurn(conversation.id, Role::system, "third", 102.0, "", 0.0),
    };
    // Appended out of order: the store lists by creation time.
    for (int index : { 2, 0, 1 })
        EXPECT_STORE_OK(store->appendTurn(appended[index]));
    // Closing first makes the next reads come from the file and not from anything this store held
    // in memory.
    store.reset();

    store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->turns(conversation.id).value(), appended);
    auto reread = store->conversation(conversation.id).value();
    ASSERT_TRUE(reread);
    // Appending moves the conversation's update time past the one returned when it was created.
    EXPECT_GT(reread->updatedAt, conversation.updatedAt);
}

TEST_F(ConversationStoreTest, AppendingAnIdAgainReplacesTheRow)
{
    // This id has no conversation row, and the append is still accepted.
    auto conversationId = Uuid::random();
    auto turn = makeTurn(conversationId, Role::user, "draft", 5.0, std::nullopt, std::nullopt, "");
    EXPECT_STORE_OK(store->appendTurn(turn));
    turn.content = "final";
    EXPECT_STORE_OK(store->appendTurn(turn));
    auto turns = store->turns(conversationId).value();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].content, "final");
    // An empty surface is stored as none.
    EXPECT_EQ(turns[0].surface, std::nullopt);
    // No conversation row was made for the unknown conversation.
    EXPECT_EQ(store->count().value(), 0);
    // The search index follows the replacement: the new text is found and the old text no longer
    // is.
    EXPECT_EQ(store->search("final").size(), 1u);
    EXPECT_TRUE(store->search("draft").empty());
}

// A turn without a surface passes any filter, and an empty filter set acts like no filter at all.
// Filtering for "phone" therefore gives the unmarked turn and the phone turn.
TEST_F(ConversationStoreTest, SurfaceFilterKeepsMatchingAndUnmarkedTurns)
{
    auto id = Uuid::random();
    for (auto [surface, at] : std::vector<std::pair<std::optional<std::string>, double>> { { std::nullopt, 1 }, { "desktop", 2 }, { "phone", 3 }, { "watch", 4 } })
        EXPECT_STORE_OK(store->appendTurn(makeTurn(id, Role::user, "t", at, std::nullopt, std::nullopt, surface)));
    auto surfacesOf = [&](const std::optional<std::set<std::string>>& filter) {
        std::vector<std::string> names;
        // Kept in a variable because value() on a temporary result would leave the loop reading a
        // destroyed vector.
        auto turns = store->turns(id, filter).value();
        for (const auto& turn : turns)
            names.push_back(turn.surface.value_or("-"));
        return names;
    };
    EXPECT_EQ(surfacesOf(std::nullopt), (std::vector<std::string> { "-", "desktop", "phone", "watch" }));
    EXPECT_EQ(surfacesOf(std::set<std::string> {}), (std::vector<std::string> { "-", "desktop", "phone", "watch" }));
    EXPECT_EQ(surfacesOf(std::set<std::string> { "phone" }), (std::vector<std::string> { "-", "phone" }));
    EXPECT_EQ(surfacesOf(std::set<std::string> { "watch", "desktop" }), (std::vector<std::string> { "-", "desktop", "watch" }));
}

TEST_F(ConversationStoreTest, ExistingTurnIdsAcrossSeveralStatements)
{
    auto conversationId = Uuid::random();
    std::vector<Uuid> asked;
    std::set<Uuid> stored;
    // 1001 is two full chunks of 500 and one id more, so the lookup needs three statements.
    // Indexes 499 and 500 sit on either side of the first boundary, and 1000 is alone in the last
    // chunk; an off-by-one at either place would lose a stored id.
    for (int i = 0; i < 1001; ++i) {
        auto turn = makeTurn(conversationId, Role::user, "x", i);
        asked.push_back(turn.id);
        // Stored: one in each chunk of 500, including the lone last id.
        if (i == 3 || i == 499 || i == 500 || i == 1000) {
            EXPECT_STORE_OK(store->appendTurn(turn));
            stored.insert(turn.id);
        }
    }
    EXPECT_EQ(store->existingTurnIDs(asked).value(), stored);
    // No ids asked gives an empty set and not an error.
    EXPECT_TRUE(store->existingTurnIDs({}).value().empty());
}

TEST_F(ConversationStoreTest, SyncUpsertMergesTitlesAndTimes)
{
    auto id = Uuid::random();
    auto created = store->upsertConversationForSync(id, "Original", 10.0, 20.0).value();
    EXPECT_EQ(created.status, ConversationStore::SyncUpsertStatus::created);
    EXPECT_EQ(syncUpsertStatusText(created.status), "created");

    struct Case {
        std::optional<std::string> title;
        Timestamp updatedAt;
        std::string expectedTitle;
        Timestamp expectedUpdatedAt;
    };
    // The cases build on each other, so their order matters. The update time only moves forward:
    // after 30, an incoming 25 leaves 30, and after 31, an incoming 5 leaves 31. A missing title,
    // an empty one or "New Session" never replaces a stored title, while any other title does,
    // even when it comes with an older time, as "Renamed" at 5 shows.
    const Case cases[] = {
        { "Original", 20.0, "Original", 20.0 },
        { "New Session", 30.0, "Original", 30.0 },
        { "", 25.0, "Original", 30.0 },
        { std::nullopt, 31.0, "Original", 31.0 },
        { "Renamed", 5.0, "Renamed", 31.0 },
    };
    for (const auto& c : cases) {
        // The creation time passed here, 1, is earlier than the stored 10 and is still ignored:
        // the first upsert fixes it.
        auto merged = store->upsertConversationForSync(id, c.title, 1.0, c.updatedAt).value();
        EXPECT_EQ(merged.status, ConversationStore::SyncUpsertStatus::updated);
        EXPECT_EQ(merged.conversation.title, c.expectedTitle);
        EXPECT_EQ(merged.conversation.updatedAt, c.expectedUpdatedAt);
        EXPECT_EQ(merged.conversation.createdAt, 10.0);
        // The record handed back has to equal the stored row, so callers needn't read it again.
        EXPECT_EQ(store->conversation(id).value(), merged.conversation);
    }
    EXPECT_EQ(syncUpsertStatusFromText("updated"), ConversationStore::SyncUpsertStatus::updated);
    EXPECT_EQ(syncUpsertStatusFromText("Created"), std::nullopt);
}

TEST_F(ConversationStoreTest, MetadataEditsAndFolders)
{
    auto folder = store->createFolder("work").value();
    // A subfolder of "work", used below to show what deleting the parent does to it.
    auto sub = store->createFolder("Archive", folder.id).value();
    auto pinned = store->createConversation("a", folder.id).value();
    auto other = store->createConversation("b", folder.id).value();
    auto unfiled = store->createConversation(std::nullopt).value();

    EXPECT_STORE_OK(store->togglePin(pinned.id));
    EXPECT_STORE_OK(store->setColor(pinned.id, "red"));
    EXPECT_STORE_OK(store->updateCanvas(pinned.id, "Doc", "Body"));
    EXPECT_STORE_OK(store->renameConversation(other.id, "renamed"));
    auto afterEdits = store->conversation(pinned.id).value().value();
    EXPECT_TRUE(afterEdits.isPinned);
    EXPECT_EQ(afterEdits.colorLabel, "red");
    EXPECT_EQ(afterEdits.canvasTitle, "Doc");
    EXPECT_EQ(afterEdits.canvasContent, "Body");

    auto inFolder = store->conversationsByFolder(folder.id).value();
    ASSERT_EQ(inFolder.size(), 2u);
    // The other conversation was edited last, yet the pinned one comes first.
    EXPECT_EQ(inFolder[0].id, pinned.id);
    // Here nullopt asks for the conversations in no folder, not for all of them.
    EXPECT_EQ(store->conversationsByFolder(std::nullopt).value().size(), 1u);

    // Folders sort byte-wise: upper case first.
    auto folders = store->folders().value();
    ASSERT_EQ(folders.size(), 2u);
    // 'A' is a smaller byte than 'w', so the subfolder comes before its own parent.
    EXPECT_EQ(folders[0].name, "Archive");

    // Deleting a folder deletes nothing inside it. Its two conversations join the one already
    // unfiled, which makes three, and the subfolder stays with a parentId that names a folder no
    // longer there. Code that walks up the folders has to cope with such a parent.
    EXPECT_STORE_OK(store->deleteFolder(folder.id));
    auto unfiledNow = store->conversationsByFolder(std::nullopt).value();
    EXPECT_EQ(unfiledNow.size(), 3u);
    auto remaining = store->folders().value();
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0].parentId, folder.id);
    EXPECT_EQ(remaining[0].id, sub.id);

    // Toggling twice restores; a NULL pin becomes pinned.
    EXPECT_STORE_OK(store->togglePin(pinned.id));
    EXPECT_FALSE(store->conversation(pinned.id).value()->isPinned);
    // The store's own calls above write a definite pin, so the NULL has to come from a raw update.
    ASSERT_TRUE(raw()->execute("UPDATE conversations SET is_pinned = NULL WHERE id = '" + unfiled.id.text() + "';"));
    EXPECT_STORE_OK(store->togglePin(unfiled.id));
    EXPECT_TRUE(store->conversation(unfiled.id).value()->isPinned);
}

TEST_F(ConversationStoreTest, DeleteFolderKeepsTheConversationsUpdateTime)
{
    auto folder = store->createFolder("f").value();
    auto conversation = store->createConversation("c").value();
    EXPECT_STORE_OK(store->moveToFolder(conversation.id, folder.id));
    // Read after the move, so that only the deletion lies between the two times compared.
    auto before = store->conversation(conversation.id).value().value();
    EXPECT_STORE_OK(store->deleteFolder(folder.id));
    auto after = store->conversation(conversation.id).value().value();
    EXPECT_EQ(after.folderId, std::nullopt);
    EXPECT_EQ(after.updatedAt, before.updatedAt);
}

TEST_F(ConversationStoreTest, DeleteConversationRemovesItsTurnsTogetherOrNotAtAll)
{
    auto conversation = store->createConversation("c").value();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::user, "hello", 1)));
    EXPECT_STORE_OK(store->deleteConversation(conversation.id));
    EXPECT_EQ(store->count().value(), 0);
    EXPECT_TRUE(store->turns(conversation.id).value().empty());

    // When the second delete fails, the first is rolled back.
    auto kept = store->createConversation("kept").value();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(kept.id, Role::user, "stay", 2)));
    // A trigger belongs to the database file, so the store's open connection obeys it too. It
    // aborts each delete of a turn, which makes deleteConversation fail partway.
    ASSERT_TRUE(raw()->execute("CREATE TRIGGER refuse BEFORE DELETE ON turns BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    auto failed = store->deleteConversation(kept.id);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ConversationError::Kind::sqlite);
    // Both the row and its turn must still be there: a conversation without its turns, or turns
    // without their conversation, would mean the deletes ran outside one transaction.
    EXPECT_TRUE(store->conversation(kept.id).value().has_value());
    EXPECT_EQ(store->turns(kept.id).value().size(), 1u);
}

TEST_F(ConversationStoreTest, DeleteAllRemovesEveryConversationTurnAndIndexedWordOrNothing)
{
    // Turns of a conversation without a row too, and a folder.
    constexpr int kStored = 30;
    auto folder = store->createFolder("Work").value();
    for (int i = 0; i < kStored; ++i) {
        auto conversation = store->createConversation("chat " + std::to_string(i), i == 0 ? std::optional(folder.id) : std::nullopt).value();
        EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::user, "secret plan " + std::to_string(i), i)));
        EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::assistant, "noted", i + 0.5)));
    }
    // Together with the two turns for each of the 30 conversations, this makes 61. Its
    // conversation has no row, so a clear that went conversation by conversation would miss it.
    EXPECT_STORE_OK(store->appendTurn(makeTurn(Uuid::random(), Role::user, "stray secret", 99)));
    ASSERT_EQ(store->count().value(), kStored);
    ASSERT_EQ(store->turnCount().value(), 2 * kStored + 1);

    // A failing step rolls the whole clear back.
    ASSERT_TRUE(raw()->execute("CREATE TRIGGER refuse BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    ASSERT_FALSE(store->deleteAll());
    EXPECT_EQ(store->count().value(), kStored);
    EXPECT_EQ(store->turnCount().value(), 2 * kStored + 1);
    // Left in place, the trigger would make the real clear below fail too.
    ASSERT_TRUE(raw()->execute("DROP TRIGGER refuse;"));

    EXPECT_STORE_OK(store->deleteAll());
    // Nothing of the cleared text waits in the write-ahead log either.
    EXPECT_EQ(base::readFile(dir.file("conversation.db-wal")).value_or("").find("secret"), std::string::npos);
    store.reset();
    store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->count().value(), 0);
    EXPECT_EQ(store->turnCount().value(), 0);
    EXPECT_TRUE(store->search("secret").empty());
    EXPECT_EQ(store->folders().value().size(), 1u) << "folders are the user's filing, not history";
    // Vacuumed: neither the text nor its indexed words are left in the file.
    auto file = base::readFile(dir.file("conversation.db")).value_or("");
    EXPECT_EQ(file.find("secret"), std::string::npos);
    // SQLite keeps deleted pages on a free list, where old text can remain. Zero free pages shows
    // that the file was rebuilt and not just emptied.
    EXPECT_EQ(scalarText(*raw(), "PRAGMA freelist_count;"), "0");
}

TEST_F(ConversationStoreTest, SummariesAndLimits)
{
    auto first = store->createConversation("one").value();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(first.id, Role::assistant, "hi", 1, "atlas")));
    // Tests several things at once: the line break must turn into a space, 300 more characters
    // must not be cut off, and "nova" must not take the place of "atlas", the agent of the earlier
    // turn.
    EXPECT_STORE_OK(store->appendTurn(makeTurn(first.id, Role::user, "line one\nline two " + std::string(300, 'x'), 2, "nova")));
    EXPECT_STORE_OK(store->appendTurn(makeTurn(first.id, Role::user, "later", 3)));
    auto second = store->createConversation("two").value();

    auto summaries = store->conversationSummaries(10).value();
    ASSERT_EQ(summaries.size(), 2u);
    // The conversation created last is listed first, although it has no turns. Its text fields are
    // then empty, not missing.
    EXPECT_EQ(summaries[0].id, second.id);
    EXPECT_EQ(summaries[0].firstUserMessage, "");
    EXPECT_EQ(summaries[0].turnCount, 0);
    EXPECT_EQ(summaries[1].firstUserMessage, "line one line two " + std::string(300, 'x'));
    EXPECT_EQ(summaries[1].primaryAgentID, "atlas");
    EXPECT_EQ(summaries[1].turnCount, 3);
    EXPECT_EQ(summaries[0].latestMessage, "");
    EXPECT_EQ(summaries[1].latestMessage, "later");
    EXPECT_EQ(summaries[0].userMessages, "");
    // Messages are joined by a line break, and breaks inside a message have become spaces, so each
    // line is one message.
    EXPECT_EQ(summaries[1].userMessages, "line one line two " + std::string(300, 'x') + "\nlater") << "every user message, none of the replies";

    EXPECT_TRUE(store->conversations(0).value().empty());
    // SQLite itself reads a negative LIMIT as no limit, so the store has to turn it into an empty
    // list.
    EXPECT_TRUE(store->conversationSummaries(-5).value().empty());
    EXPECT_EQ(store->conversations(1).value().size(), 1u);
}

// What a search of the chats may match, over every stored chat: the title,
// a user message or the first agent, letter case of A to Z aside; a percent
// sign or underscore in the text means itself; a reply's words match nothing.
TEST_F(ConversationStoreTest, ConversationsHoldingATextSearchEveryChatAndTakeTheTextAsItIs)
{
    auto titled = store->createConversation("Chat number 4321 about herons").value();
    auto asked = store->createConversation("untitled").value();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(asked.id, Role::user, "Where do HERONS nest?", 1, "bird-guide")));
    auto answered = store->createConversation("other").value();
    // Holds the searched word only in a reply, so the search for "herons" must leave it out.
    EXPECT_STORE_OK(store->appendTurn(makeTurn(answered.id, Role::assistant, "herons nest in trees", 2, "atlas")));
    auto percent = store->createConversation("50% off").value();
    auto underscore = store->createConversation("snake_case names").value();

    // Collects the ids into a set, so the checks don't depend on the order of the results.
    auto ids = [&](std::string_view text, std::vector<std::string> agents = {}, std::int64_t limit = 10) {
        std::set<Uuid> found;
        const auto held = store->conversationsHolding(text, agents, limit);
        for (const auto& conversation : held.value())
            found.insert(conversation.id);
        return found;
    };
    EXPECT_EQ(ids("herons"), (std::set<Uuid> { titled.id, asked.id }));
    EXPECT_EQ(ids("4321"), std::set<Uuid> { titled.id });
    EXPECT_EQ(ids("BIRD-GUIDE"), std::set<Uuid> { asked.id }) << "the first agent's id";
    // The text matches nothing here; the conversation is found only because its agent is in the
    // list. This lets a caller search by agents it has picked in some other way.
    EXPECT_EQ(ids("nothing", { "atlas" }), std::set<Uuid> { answered.id }) << "an agent named by the list";
    EXPECT_EQ(ids("0%"), std::set<Uuid> { percent.id });
    EXPECT_EQ(ids("e_c"), std::set<Uuid> { underscore.id });
    // Two conversations match, and the limit cuts them to one.
    EXPECT_EQ(ids("herons", {}, 1).size(), 1u);

    // The vector type is spelled out to choose the overload that takes ids over the one that takes
    // a limit.
    auto summaries = store->conversationSummaries(std::vector<Uuid> { asked.id, titled.id }).value();
    ASSERT_EQ(summaries.size(), 2u);
    // The order of the summaries isn't assumed, so the right one is picked by its id.
    const auto& askedSummary = summaries[0].id == asked.id ? summaries[0] : summaries[1];
    EXPECT_EQ(askedSummary.id, asked.id);
    EXPECT_EQ(askedSummary.userMessages, "Where do HERONS nest?");
    EXPECT_TRUE(store->conversationSummaries(std::vector<Uuid> {}).value().empty());
}

TEST_F(ConversationStoreTest, UnreadableRowsFailListsButSummariesSkipThem)
{
    store->createConversation("fine").value();
    // Written past the store, which makes its ids from Uuid and so couldn't store this one.
    ASSERT_TRUE(raw()->execute("INSERT INTO conversations (id, created_at, updated_at) VALUES ('not-a-uuid', 1, 1);"));
    auto listed = store->conversations(10);
    ASSERT_FALSE(listed);
    // One bad row fails the whole list, so a caller never takes a shortened list for a complete
    // one. Summaries choose the other way and return the one readable row of the two.
    EXPECT_EQ(listed.error(), ConversationError::schemaCorrupt("unreadable conversations row"));
    EXPECT_EQ(store->conversationSummaries(10).value().size(), 1u);
}

TEST_F(ConversationStoreTest, SnapshotAndExportOfAMissingConversation)
{
    auto conversation = store->createConversation("c").value();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::user, "x", 1, std::nullopt, std::nullopt, "phone")));
    auto snapshot = store->exportSnapshot().value();
    EXPECT_EQ(snapshot.schemaVersion, 4);
    ASSERT_EQ(snapshot.turns.size(), 1u);
    // The turn was stored with the surface "phone", but snapshots leave the surface out. A
    // snapshot is therefore not a full copy of the turns.
    EXPECT_EQ(snapshot.turns[0].surface, std::nullopt);
    EXPECT_EQ(snapshot.conversations.size(), 1u);

    auto missing = Uuid::random();
    auto exported = store->exportConversation(missing, ExportFormat::json);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), ConversationError::schemaCorrupt("conversation not found: " + missing.text()));

    // The store is already open, so the empty table is met by the export and not while opening.
    // The export then fails instead of inventing a version.
    ASSERT_TRUE(raw()->execute("DELETE FROM schema_version;"));
    EXPECT_EQ(store->exportSnapshot().error(), ConversationError::schemaCorrupt("schema_version is empty"));
}

TEST_F(ConversationStoreTest, TwoOwnersWriteTheSameFileAtOnce)
{
    // A second store on the same file, with a connection of its own, as another owner in the
    // program would have.
    auto second = openStore(dir.path(), bus);
    ASSERT_TRUE(second);
    auto conversation = store->createConversation("shared").value();
    constexpr int kTurnsEach = 40;
    // Both threads use the same creation times, 0 to 39, but each turn has its own id, so no
    // append replaces another. SQLite lets one connection write at a time; an append that meets
    // the other's lock has to wait and succeed, since a single failure fails the test.
    auto writer = [&](ConversationStore& owner, const char* name) {
        for (int i = 0; i < kTurnsEach; ++i)
            EXPECT_STORE_OK(owner.appendTurn(makeTurn(conversation.id, Role::user, name, i)));
    };
    {
        // std::ref is needed because std::jthread copies its arguments, and the writer has to work
        // on the stores themselves. Both threads join at the end of this block, so the count below
        // sees all 80 turns.
        std::jthread first(writer, std::ref(*store), "first");
        std::jthread other(writer, std::ref(*second), "second");
    }
    EXPECT_EQ(store->turns(conversation.id).value().size(), 2u * kTurnsEach);
}

// Frames of the write-ahead log after the first overwritten while two
// connections use the file, as a failing disk leaves them: the connection
// that wrote them still reads its own cache as sound, and a turn it stored
// would be lost when the log is checkpointed. Once the other connection
// meets the damage, every statement of both refuses, the state names the
// file, and no new store sets it aside under the open ones.
TEST_F(ConversationStoreTest, DamageInTheLogMetByOneConnectionIsEveryConnectionsState)
{
    // Both connections are open before the damage, as the brain's and a window's are.
    auto other = openStore(dir.path(), bus);
    ASSERT_TRUE(other);
    auto conversation = store->createConversation("Six turns").value();
    // Six turns of 2000 characters are 12000 bytes of text, more than two pages can hold, so the
    // log gets several frames to damage.
    for (int at = 0; at < 6; ++at)
        EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::user, std::string(2000, 'a' + static_cast<char>(at)), 100 + at)));
    const auto log = dir.file("conversation.db-wal");
    // The layout of a SQLite log: one header of 32 bytes, then frames of a 24-byte header and one
    // page each. The size check below asks for more than 32 + 3 * 4120 = 12392 bytes, so that
    // whole frames lie behind the first.
    constexpr std::uintmax_t kLogHeader = 32, kFrameHeader = 24, kPage = 4096;
    const auto logSize = std::filesystem::file_size(log);
    ASSERT_GT(logSize, kLogHeader + 3 * (kFrameHeader + kPage));
    {
        // Opened for reading and writing, which keeps the existing content; opening for output
        // alone would empty the log. The block closes the stream, so the bytes have reached the
        // file before the next read.
        std::fstream file(log, std::ios::binary | std::ios::in | std::ios::out);
        // A fixed seed gives the same damage on every run.
        std::mt19937 bytes(320);
        // Starts at 32 + 24 + 4096 + 24 = 4176, the page of the second frame. The first frame and
        // the second frame's header stay whole, and everything after them is overwritten up to the
        // old end, so the log keeps its size.
        file.seekp(static_cast<std::streamoff>(kLogHeader + kFrameHeader + kPage + kFrameHeader));
        for (auto at = kLogHeader + kFrameHeader + kPage + kFrameHeader; at < logSize; ++at)
            file.put(static_cast<char>(bytes() & 0xff));
    }
    // No statement met the damage yet: the state's own read of the log finds it.
    EXPECT_TRUE(store->state()) << "the damaged log is not named until a statement meets it";

    auto read = other->conversations(10);
    ASSERT_FALSE(read) << "the other connection reads the damaged frames";
    EXPECT_TRUE(read.error().meansDamagedFile()) << read.error().description();

    // This is the connection that wrote the frames. The refusal has to come from what the other
    // connection met, because its own cache would still let the write through.
    auto written = store->appendTurn(makeTurn(conversation.id, Role::user, "the seventh turn", 200));
    ASSERT_FALSE(written) << "a turn written into a damaged log is lost, so it is refused";
    EXPECT_TRUE(written.error().meansDamagedFile()) << written.error().description();
    auto state = store->state();
    ASSERT_TRUE(state);
    // The state names the database file, although the damaged bytes are in its log.
    EXPECT_EQ(state->file, dir.file("conversation.db"));
    EXPECT_TRUE(state->needsBackup()) << state->reason;

    // Calls create directly because the error itself is checked, not just that opening failed.
    auto third = ConversationStore::create(dir.path(), { ConversationSQLite::kDefaultBusyTimeoutMs, &bus });
    ASSERT_FALSE(third);
    EXPECT_TRUE(third.error().meansDamagedFile());
    EXPECT_TRUE(std::filesystem::exists(dir.file("conversation.db"))) << "the file is not set aside under the open connections";
}

} // namespace
} // namespace kiv::conversation::test
