// The store's operations: writing and display, write requests, stages and
// the live SVG stream, versions, history and folders, and agent canvases.

#include "KivCanvas/CanvasStore.h"

#include "KivBase/NlohmannJson.h"
#include "KivNotifications/NotificationCenter.h"
#include "CanvasTestSupport.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv::canvas::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using notify::ObserverToken;

// Posts a request as another part of the program would, through the centre and not by calling the
// store. The payload is taken as any JSON, so malformed requests can be sent too.
void postWriteRequest(notify::NotificationCenter& center, nlohmann::json request)
{
    center.post(notify::Notification { std::string(CanvasStore::writeContentNotification), std::move(request) });
}

// A store on a temporary folder that hears write requests on its own
// centre and runs them when the test drains its main queue.
struct OpenStore {
    // The order of the members matters. The store is built by open(), which uses the folder, the
    // harness, the centre and the queue, so these come first; the counter comes before the
    // observer that raises it. Destruction runs the other way, so the store goes while what it
    // points to still exists.
    TempDir folder;
    CanvasHarness harness;
    notify::NotificationCenter center;
    ManualMainQueue mainQueue;
    std::unique_ptr<CanvasStore> store { open() };
    int didWrite { 0 };
    ObserverToken watch { center.addObserver(std::string(CanvasStore::didWriteContentNotification), [this](const auto&) { ++didWrite; }) };

    // Can be called again for a second store on the same folder, which shows what a restart would
    // read from disk.
    std::unique_ptr<CanvasStore> open()
    {
        return std::make_unique<CanvasStore>(folder.path(), CanvasStore::Options { harness.options(), &center, &mainQueue });
    }
    CanvasStorePaths paths() const { return CanvasStorePaths::forDirectory(folder.path()); }
    // The path is put together here from the folder layout and the id, without asking the store.
    std::string entryFile(const CanvasHistoryEntry& entry) const { return paths().entriesDir + "/" + entry.id.text() + ".json"; }
    // The store's disk worker done with what the test did so far.
    const OpenStore& onDisk() const
    {
        // Entry and folder files are written by a worker. Looking at them without this wait could
        // find the state from before the last change.
        store->flushDiskWrites();
        return *this;
    }
    nlohmann::json entryOnDisk(const CanvasHistoryEntry& entry) const
    {
        onDisk();
        return nlohmann::json::parse(*base::readFile(entryFile(entry)));
    }
    // Follows the history's own order, which is newest first.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> result;
        for (const auto& entry : store->historyEntries.get())
            result.push_back(entry.title);
        return result;
    }
};

TEST(CanvasWriteTest, AppendJoinsWithOneBlankLineAndKeepsTheAttachment)
{
    OpenStore open;
    auto& store = *open.store;
    // Appending to an empty canvas gives the text as it is; the blank line goes between two texts
    // only.
    store.write("Song", "first", WriteMode::append);
    EXPECT_EQ(store.content.get(), "first") << "no line feeds in front of the first text";
    store.write("Song", "lyrics", WriteMode::replace, "/music/song.mp3", "audio/mpeg");
    // Gives "lyrics", a blank line and "more". A type without a path has nothing to describe, so
    // it is ignored and both attachment values stay as they were.
    store.write("Song", "more", WriteMode::append, std::nullopt, "video/mp4");
    EXPECT_EQ(store.content.get(), "lyrics\n\nmore");
    EXPECT_EQ(store.attachmentPath.get(), "/music/song.mp3") << "no path: the attachment stays, whatever type came";
    EXPECT_EQ(store.mediaType.get(), "audio/mpeg");

    // Path and type are replaced as a pair. Keeping the old type next to a new path would describe
    // the wrong file.
    store.write("Song", "again", WriteMode::append, "/music/other.mp3", std::nullopt);
    EXPECT_EQ(store.attachmentPath.get(), "/music/other.mp3");
    EXPECT_FALSE(store.mediaType.get()) << "a path brings its own type, absent included";

    // With no mode given the write replaces, and then the attachment goes as well, unlike with an
    // append.
    store.write("Page", "<p>x</p>");
    EXPECT_FALSE(store.attachmentPath.get() || store.mediaType.get()) << "a replace without attachment clears it";
    EXPECT_EQ(open.didWrite, 5);
}

TEST(CanvasWriteTest, EmptyContentWithAnAttachmentPresentsAndNotifiesButRecordsNothing)
{
    OpenStore open;
    auto& store = *open.store;
    // Both flags are set beforehand so that the checks below show the write clearing them, not
    // just their starting values.
    store.isLoading.set(true);
    store.userDismissed.set(true);
    store.write("Clip", "", WriteMode::replace, "/movies/clip.mp4", "video/mp4");
    EXPECT_EQ(store.attachmentPath.get(), "/movies/clip.mp4");
    EXPECT_EQ(store.mediaType.get(), "video/mp4");
    // Empty content is not worth a history entry, even though the attachment is shown and the
    // notice is posted.
    EXPECT_TRUE(store.historyEntries->empty());
    EXPECT_TRUE(store.isPresented.get());
    EXPECT_FALSE(store.userDismissed.get() || store.isLoading.get());
    EXPECT_EQ(open.didWrite, 1);
}

TEST(CanvasWriteTest, OnlyAnAbsoluteAttachmentPathIsKept)
{
    OpenStore open;
    // A relative path is dropped with a log line, but the write goes through and the type is kept.
    open.store->write("Song", "lyrics", WriteMode::replace, "../song.mp3", "audio/mpeg");
    EXPECT_FALSE(open.store->attachmentPath.get());
    EXPECT_EQ(open.store->mediaType.get(), "audio/mpeg");
    EXPECT_TRUE(open.harness.logged("[CanvasStore] ignored the attachment path \"../song.mp3\""));
}

TEST(CanvasWriteTest, ContentOverTheLimitIsRefusedAndChangesNothing)
{
    OpenStore open;
    auto& store = *open.store;
    store.write("Kept", "small");
    // The limit holds for the joined text, not for the piece that was passed: 5 bytes of "small",
    // 2 line feeds and 16777216 more make the 16777223 in the log line. The check comes before any
    // change, so the title, content, history and notice count stay as they were.
    store.write("Huge", std::string(CanvasStore::kMaxContentBytes, 'x'), WriteMode::append);
    EXPECT_EQ(store.title.get(), "Kept");
    EXPECT_EQ(store.content.get(), "small");
    EXPECT_EQ(store.historyEntries->size(), 1u);
    EXPECT_EQ(open.didWrite, 1);
    EXPECT_TRUE(open.harness.logged("[CanvasStore] refused a write of 16777223 bytes"));
}

TEST(CanvasSnapshotTest, TheRulesDecideWhatIsRecorded)
{
    OpenStore open;
    auto& store = *open.store;
    // "A" is recorded, "  A\n" is the same once trimmed and is skipped, "B" is new, and the last
    // "A" is recorded again because the entry before it is "B".
    for (const char* text : { "A", "  A\n", "B", "A" })
        store.write(text, text);
    EXPECT_THAT(open.titles(), ElementsAre("A", "B", "A")) << "only the last recorded content is compared, without its blanks";

    store.write("loading", "<div class=\"kiv-loading-animation\"></div>");
    store.write("creating", "<span class=\"dot\"></span> Creating…");
    // Left out for its media type, not for its content, which is ordinary text.
    store.write("spawner", "workspace", WriteMode::replace, "/x/ws", "model/kiv-spawner");
    EXPECT_EQ(store.content.get(), "workspace") << "shown";
    EXPECT_EQ(store.historyEntries->size(), 3u) << "placeholders and 3D-workspace items are not recorded";
    // The dot alone does not make a write a placeholder here; together with "Creating" it did
    // above.
    store.write("dots", "<span class=\"dot\"></span> done");
    EXPECT_EQ(store.historyEntries->front().title, "dots") << "a dot without \"Creating\" is an artifact";

    // The snapshot holds the same content as the entry before, so nothing is recorded. The pending
    // prompt is not used up by that and waits for the next entry that is.
    store.pendingPrompt = "draw a fox";
    store.saveSnapshot("agent-7");
    EXPECT_EQ(store.historyEntries->size(), 4u) << "the same content again";
    store.write("fox", "<svg>fox</svg>", WriteMode::replace, "/art/fox.svg", "image/svg+xml");
    const auto& fox = store.historyEntries->front();
    EXPECT_EQ(fox.prompt, "draw a fox");
    // The prompt is cleared once an entry has taken it, so it cannot end up on a later one as
    // well.
    EXPECT_FALSE(store.pendingPrompt);
    EXPECT_EQ(fox.attachmentPath, "/art/fox.svg");
    // The clock stood still: each entry's time is the clock's, moved a
    // millisecond past the entry before it, so the order reads back.
    const auto& entries = store.historyEntries.get();
    EXPECT_EQ(entries.back().timestamp, open.harness.now);
    // Each time is the older neighbour's, cut to whole milliseconds, plus one. Without the cut, a
    // finer remainder would be lost on disk and the time would read back differently. Testing
    // index + 1 keeps the loop correct for an empty list, where size() - 1 would wrap around.
    for (std::size_t index = 0; index + 1 < entries.size(); ++index)
        EXPECT_EQ(entries[index].timestamp, std::chrono::floor<std::chrono::milliseconds>(entries[index + 1].timestamp) + std::chrono::milliseconds(1))
            << index;
    EXPECT_EQ(open.entryOnDisk(fox)["title"], "fox");
}

TEST(CanvasSnapshotTest, TheIndexerHearsEveryEntryAndTheCreationsHookOnlyNonImageMedia)
{
    OpenStore open;
    auto& store = *open.store;
    std::vector<std::string> indexed;
    std::vector<time::TimePoint> indexedTimes;
    std::vector<std::string> created;
    store.artifactIndexer = [&](const CanvasHistoryEntry& entry) {
        indexed.push_back(entry.title);
        indexedTimes.push_back(entry.timestamp);
    };
    // The picture is left out for its image type and the page because it has no media type, so the
    // song alone arrives.
    store.creationsHook = [&](const CanvasHistoryEntry& entry) { created.push_back(entry.title); };
    store.write("png", "picture", WriteMode::replace, "/a/p.png", "image/png");
    store.write("song", "music", WriteMode::replace, "/a/s.mp3", "audio/mpeg");
    store.write("page", "<p>page</p>");
    EXPECT_THAT(indexed, ElementsAre("png", "song", "page"));
    EXPECT_THAT(created, ElementsAre("song"));
    // The clock stood still: the indexer hears each entry with the time it
    // was stored with.
    const auto& entries = store.historyEntries.get();
    ASSERT_EQ(entries.size(), 3u);
    // The history is newest first and the indexer hears entries in the order they were written, so
    // the two lists run opposite ways.
    EXPECT_THAT(indexedTimes, ElementsAre(entries[2].timestamp, entries[1].timestamp, entries[0].timestamp));
    // Shows that the indexer is given the moved time and not the bare clock, which would be equal
    // for all three.
    EXPECT_NE(entries[0].timestamp, entries[2].timestamp);
}

TEST(CanvasSnapshotTest, ASpawnerEntryLeftOnDiskIsPurgedAtTheNextOpen)
{
    OpenStore open;
    open.store->write("kept", "kept");
    CanvasHistoryEntry stale = entryAt(open.harness.now, "stale");
    stale.mediaType = "model/kiv-spawner";
    // The first store's worker has to finish before a second writer touches the same folder.
    open.onDisk();
    // Written past the store, since a store would not record an item of this type.
    ASSERT_TRUE((*CanvasPersistence::create(open.paths(), open.harness.options()))->writeEntry(stale));
    auto reopened = open.open();
    // Purging takes the stale entry out of the list and deletes its file, and the ordinary entry
    // stays.
    EXPECT_EQ(reopened->historyEntries->size(), 1u);
    EXPECT_FALSE(fs::exists(open.entryFile(stale)));
    EXPECT_TRUE(open.harness.logged("[CanvasStore] purged 1 stale 3D-workspace entries from canvas history"));
}

TEST(CanvasContentTest, EmbeddedImagesAreDecodedFromLowerCaseDataURLs)
{
    struct Case {
        std::string content;
        std::optional<std::string> mime;
        std::string bytes;
    };
    // "aGk=" is base64 for "hi". The type image/jpg is turned into image/jpeg. Data that does not
    // decode, like "!!", does not end the search, and the next address is tried. An upper-case
    // type is not recognised, and neither is base64 without its padding.
    const std::vector<Case> cases {
        { "<img src=\"data:image/jpg;base64,aGk=\">", "image/jpeg", "hi" },
        { "x data:image/gif;base64,!! then data:image/webp;base64,aGk=", "image/webp", "hi" },
        { "<img src=\"data:image/PNG;base64,aGk=\">", std::nullopt, "" },
        { "data:image/png;base64,aGk", std::nullopt, "" },
        { "no image", std::nullopt, "" },
    };
    for (const auto& testCase : cases) {
        // A store built without arguments has no folder given to it, which is enough here because
        // only its values are read.
        CanvasStore store;
        store.write("t", testCase.content);
        EXPECT_EQ(store.currentImageMime.get(), testCase.mime) << testCase.content;
        // The arrow reaches the optional inside the observable value; no image then compares as an
        // empty string.
        EXPECT_EQ(store.currentImageData->value_or(""), testCase.bytes) << testCase.content;
    }
}

TEST(CanvasContentTest, TheClassifiersTellPagesAndVideoAddresses)
{
    // Blanks in front and upper-case tags do not matter, and a div counts anywhere in the text. A
    // lone paragraph tag is not enough to call the content a page.
    const std::vector<std::pair<std::string, bool>> html {
        { "  <!DOCTYPE html><p>x</p>", true },
        { "<HTML><body>", true },
        { "Some prose, then <div class=a> somewhere", true },
        { "<p>x</p>", false },
        { "plain words", false },
    };
    for (const auto& [text, expected] : html) {
        CanvasStore store;
        // Sets the value directly, so the classifier is tested without the recording and image
        // decoding that a write brings.
        store.content.set(text);
        EXPECT_EQ(store.looksLikeHTML(), expected) << text;
    }
    // The whole content, once trimmed, must be one https or file address that ends in a video
    // extension in either case. A query or fragment after the extension is allowed and kept. Words
    // after the address, another scheme, an audio extension or a bare path give nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> video {
        { "\nhttps://x/y.MP4\n", "https://x/y.MP4" },
        { "file:///movies/a.webm", "file:///movies/a.webm" },
        { "https://x/y.mov?t=3#a", "https://x/y.mov?t=3#a" },
        { "https://x/y.mp4 now", std::nullopt },
        { "ftp://x/y.mp4", std::nullopt },
        { "https://x/y.mp3", std::nullopt },
        { "/movies/a.mp4", std::nullopt },
    };
    for (const auto& [text, expected] : video) {
        CanvasStore store;
        store.content.set(text);
        EXPECT_EQ(store.videoReferenceURL(), expected) << text;
    }
}

TEST(CanvasWriteRequestTest, ARequestIsWrittenInATaskOfItsOwn)
{
    OpenStore open;
    // Posting just queues the work: the store takes the request in when the main queue runs, so
    // whoever posts is never in the middle of a store change.
    postWriteRequest(open.center,
        { { "title", "Song" }, { "content", "lyrics" }, { "attachmentPath", "/music/s.mp3" }, { "mediaType", "audio/mpeg" } });
    EXPECT_EQ(open.store->content.get(), "") << "not before the main queue runs it";
    open.mainQueue.drain();
    EXPECT_EQ(open.store->title.get(), "Song");
    EXPECT_EQ(open.store->attachmentPath.get(), "/music/s.mp3");
    EXPECT_EQ(open.store->historyEntries->size(), 1u);
    EXPECT_TRUE(open.store->isPresented.get());
    EXPECT_EQ(open.didWrite, 1);
}

TEST(CanvasWriteRequestTest, MalformedRequestsAreIgnoredWithALogLine)
{
    OpenStore open;
    // One request for each way to be malformed: a missing key, a wrong type, a null where text is
    // needed, an optional key of the wrong type, and a payload that is no map. None may change the
    // store even in part.
    const std::vector<nlohmann::json> requests {
        { { "title", "only a title" } },
        { { "title", "t" }, { "content", 3 } },
        { { "title", nullptr }, { "content", "c" } },
        { { "title", "t" }, { "content", "c" }, { "mediaType", true } },
        "not a map",
    };
    for (const auto& request : requests)
        postWriteRequest(open.center, request);
    // Drained before checking, or an unwanted write could still be waiting in the queue.
    open.mainQueue.drain();
    EXPECT_EQ(open.store->content.get(), "");
    EXPECT_EQ(open.didWrite, 0);
    EXPECT_EQ(std::count_if(open.harness.lines.begin(), open.harness.lines.end(),
                  [](const auto& line) { return line.starts_with("[CanvasStore] ignored a write request"); }),
        5);
}

TEST(CanvasWriteRequestTest, ARequestQueuedBeforeTheStoreWentIsDropped)
{
    OpenStore open;
    postWriteRequest(open.center, { { "title", "t" }, { "content", "c" } });
    // The store goes while its task is still queued. The task must notice that and do nothing, or
    // it would reach into a destroyed object.
    open.store.reset();
    // The one task still runs; it finds no store to write to, so no notice follows.
    EXPECT_EQ(open.mainQueue.drain(), 1);
    EXPECT_EQ(open.didWrite, 0);
}

TEST(CanvasWriteTest, AThreeDCreationClearsTheContentAndIsNotRecorded)
{
    OpenStore open;
    auto& store = *open.store;
    store.write("Song", "lyrics", WriteMode::replace, "/music/s.mp3", "audio/mpeg");
    // Set by hand to show that a 3D creation leaves the loading flag alone, whereas a write clears
    // it.
    store.isLoading.set(true);
    // Takes the place of text and attachment, so both are emptied. The one history entry left is
    // the song from before.
    store.set3DCreation("creation-1", "model/kiv-spawner", "Tower");
    EXPECT_EQ(store.content.get(), "");
    EXPECT_FALSE(store.attachmentPath.get());
    EXPECT_EQ(store.current3DCreationID.get(), "creation-1");
    EXPECT_EQ(store.current3DMediaType.get(), "model/kiv-spawner");
    EXPECT_TRUE(store.isLoading.get());
    EXPECT_EQ(store.historyEntries->size(), 1u);
    // One notice for the song and one for the creation: it is announced although it is not
    // recorded.
    EXPECT_EQ(open.didWrite, 2);
}

// --- stages and the SVG stream ---------------------------------------------

TEST(CanvasStagesTest, StagesAreNamedAndEachAddsAFrame)
{
    // Stages 1, 2 and 4 have names of their own here. Numbers outside the named range, zero and
    // negative ones included, fall back to "Stage" and the number.
    for (auto [stage, name] : std::vector<std::pair<std::int64_t, std::string>> {
             { 0, "Stage 0" }, { 5, "Stage 5" }, { -1, "Stage -1" }, { 1, "Structure" }, { 2, "Color & Surface" }, { 4, "Polish" } })
        EXPECT_EQ(CanvasStore::stageName(stage), name) << stage;

    OpenStore open;
    auto& store = *open.store;
    store.write("Page", "<p>x</p>", WriteMode::replace, "/a/b.html", "text/html");
    store.writeStage("Fox", "<svg>1</svg>", 1);
    // The same drawing twice still adds a frame to the timeline, while the history skips it as it
    // would a repeated write. That gives three frames but just two stage entries.
    store.writeStage("Fox", "<svg>1</svg>", 1);
    store.writeStage("Fox", "<svg>4</svg>", 4);
    ASSERT_EQ(store.processTimeline->size(), 3u);
    EXPECT_EQ(store.processTimeline->at(0).stageName, "Structure");
    EXPECT_EQ(store.processTimeline->at(2).htmlContent, "<svg>4</svg>");
    EXPECT_TRUE(store.isStreaming.get());
    EXPECT_EQ(store.currentStage.get(), 4);
    EXPECT_EQ(store.currentStageName.get(), "Polish");
    EXPECT_EQ(store.historyEntries->size(), 3u) << "the page and two distinct stages";
    EXPECT_EQ(open.didWrite, 1) << "stages post no after-write notice";

    // Ends the process and empties the timeline, but leaves the last drawing on show.
    store.resetCreativeProcess();
    EXPECT_FALSE(store.isStreaming.get());
    EXPECT_EQ(store.currentStage.get(), 0);
    EXPECT_TRUE(store.processTimeline->empty());
    EXPECT_EQ(store.content.get(), "<svg>4</svg>");
}

TEST(CanvasStreamTest, TheStreamShowsTheLatestFragmentAndRecordsOnlyTheFinish)
{
    // Pins the length of the page around the drawing, so an accidental change to that text is
    // noticed.
    EXPECT_EQ(CanvasStore::streamPage.size(), 327u);
    OpenStore open;
    auto& store = *open.store;
    // Fragments count only between a start and a finish. A late one from an earlier stream must
    // not overwrite what is shown.
    store.streamInlineSVG("<svg>ignored</svg>");
    EXPECT_EQ(store.content.get(), "") << "no stream, no feed";

    store.streamInlineSVGStart("Fox", "<svg><circle/>");
    EXPECT_TRUE(store.isStreamingInlineSVG());
    EXPECT_THAT(store.content.get(), HasSubstr("<div id=\"svg-container\"><svg><circle/></div>"));
    // Every feed carries the whole drawing so far and replaces the one before, which is why the
    // circle is gone.
    store.streamInlineSVG("<svg><rect/>");
    EXPECT_THAT(store.content.get(), HasSubstr("<div id=\"svg-container\"><svg><rect/></div>"));
    EXPECT_THAT(store.content.get(), ::testing::Not(HasSubstr("circle")));
    // One byte over the limit. The fragment is dropped whole rather than cut, and the stream goes
    // on with the last good one.
    store.streamInlineSVG(std::string(CanvasStore::kMaxSVGFragmentBytes + 1, 'x'));
    EXPECT_EQ(store.streamingSVGFragment.get(), "<svg><rect/>") << "an oversized fragment is ignored";
    EXPECT_TRUE(store.historyEntries->empty());

    // The finish ends the stream and records the complete drawing, the first entry since the
    // start.
    store.finalizeInlineSVG("Fox", "<svg><rect/></svg>");
    EXPECT_FALSE(store.isStreamingInlineSVG());
    EXPECT_FALSE(store.isStreaming.get());
    EXPECT_EQ(store.historyEntries->size(), 1u);
    // A second stream with the same result is compared with the last recorded content like any
    // write, so it adds no entry.
    store.streamInlineSVGStart("Fox", "<svg>");
    store.finalizeInlineSVG("Fox", "<svg><rect/></svg>");
    EXPECT_EQ(store.historyEntries->size(), 1u) << "the same finished drawing again";
}

TEST(CanvasStreamTest, ClearingKeepsThePartialDrawingAndLaterFeedsAreIgnored)
{
    CanvasStore store;
    store.streamInlineSVGStart("Fox", "<svg><circle/>");
    // Holds the page with the unfinished drawing, to compare with after the stream was cleared.
    auto partial = store.content.get();
    // Stops the stream without recording and without touching the content, so what was drawn so
    // far stays visible.
    store.clearInlineSVGStream();
    EXPECT_FALSE(store.isStreaming.get());
    EXPECT_FALSE(store.isStreamingInlineSVG());
    store.streamInlineSVG("<svg><rect/>");
    EXPECT_EQ(store.content.get(), partial);
    EXPECT_TRUE(store.historyEntries->empty());
}

// --- versions, history and folders ------------------------------------------

TEST(CanvasHistoryTest, ModifyDerivesTheVersionFromTheNewestEntry)
{
    OpenStore open;
    auto& store = *open.store;
    // A change needs something to change: with empty content there is no result and no entry.
    EXPECT_FALSE(store.modify("new", "note")) << "nothing on show";
    // Puts content on show without a history entry. With no entry to take a version from, the
    // shown content counts as version 1, the change becomes 2, and there is no parent id to store.
    store.content.set("shown, never recorded");
    auto first = store.modify("<p>v2</p>", "first change");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->version, 2);
    EXPECT_EQ(first->parentVersion, 1);

    auto newest = store.historyEntries->front();
    EXPECT_EQ(newest.state, CreationState::draft);
    EXPECT_EQ(newest.notes, "first change");
    EXPECT_FALSE(newest.parentId);
    EXPECT_EQ(open.entryOnDisk(newest)["version"], 2);

    // This is a copy of the newest entry, so the new version reaches the store and the disk
    // through updateEntry.
    newest.version = 5;
    store.updateEntry(newest);
    EXPECT_EQ(open.entryOnDisk(newest)["version"], 5);
    // The number comes from the newest entry and not from a count of changes: 5 leads to 6, and
    // that entry becomes the parent.
    auto next = store.modify("<p>v6</p>", "second");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->version, 6);
    EXPECT_EQ(next->parentVersion, 5);
    EXPECT_EQ(store.historyEntries->front().parentId, newest.id.text());

    // Modify also updates what the next write is compared with, so writing the same text again
    // adds nothing.
    store.write("same", "<p>v6</p>");
    EXPECT_EQ(store.historyEntries->size(), 2u) << "modify set the hash";
    store.clearHistory();
    EXPECT_TRUE(fs::is_empty(open.onDisk().paths().entriesDir));
    // Clearing removes the entries and their files but not the memory of the last content. The
    // same text, blanks aside, is therefore still skipped and the history stays empty.
    store.write("same", " <p>v6</p> ");
    EXPECT_TRUE(store.historyEntries->empty()) << "the hash survives the clear";
}

TEST(CanvasHistoryTest, DeletingAnEntryRemovesItsFile)
{
    OpenStore open;
    open.store->write("a", "a");
    open.store->write("b", "b");
    // The history is newest first, so the last element is the first write. It is copied because
    // the deletion removes the original.
    auto a = open.store->historyEntries->back();
    open.store->deleteHistoryEntry(a.id);
    EXPECT_THAT(open.titles(), ElementsAre("b"));
    EXPECT_FALSE(fs::exists(open.onDisk().entryFile(a)));
    // A second store must read back just the remaining entry, equal in every field, its time
    // included.
    EXPECT_THAT(open.open()->historyEntries.get(), ElementsAre(open.store->historyEntries->front()));
}

TEST(CanvasHistoryTest, DeletingAFolderUnfilesItsEntriesOnDisk)
{
    OpenStore open;
    auto& store = *open.store;
    // An id that no folder has is ignored, without creating the folders file.
    store.renameFolder("nothing", "x");
    EXPECT_FALSE(fs::exists(open.onDisk().paths().foldersFile)) << "an unknown folder writes nothing";

    auto songs = store.createFolder("Songs");
    auto keep = store.createFolder("Keep");
    store.renameFolder(keep.id, "Kept");
    for (const char* text : { "one", "two", "three", "loose" }) {
        store.write(text, text);
        // Entries are changed on a copy and handed back with updateEntry. "loose" goes the same
        // way without a folder, so the deletion also meets an entry that was never filed.
        auto entry = store.historyEntries->front();
        if (std::string_view(text) != "loose")
            entry.folderID = songs.id;
        store.updateEntry(entry);
    }
    // Deleting a folder keeps its entries and takes the folder off them, in memory and on disk.
    // Otherwise they would point to a folder that is gone.
    store.deleteFolder(songs.id);
    auto folders = nlohmann::json::parse(*base::readFile(open.onDisk().paths().foldersFile));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["name"], "Kept");
    for (const auto& entry : store.historyEntries.get()) {
        EXPECT_FALSE(entry.folderID) << entry.title;
        EXPECT_FALSE(open.entryOnDisk(entry).contains("folderID")) << entry.title;
    }
    // The reopened store must find the same folders, with the new name in place.
    EXPECT_EQ(open.open()->creationsFolders.get(), store.creationsFolders.get());
}

// --- agent canvases -----------------------------------------------------------

TEST(CanvasAgentsTest, EachAgentKeepsItsCanvasWithItsAttachment)
{
    OpenStore open;
    auto& store = *open.store;
    // The agent on show is stamped on the entries recorded from now on.
    store.switchAgent("A");
    store.write("A's song", "<p>lyrics</p><img src=\"data:image/png;base64,aGk=\">", WriteMode::replace, "/music/a.mp3", "audio/mpeg");
    EXPECT_EQ(store.historyEntries->front().agentID, "A");

    // Switching puts A's canvas away and shows B's. B has none yet and so gets the default title
    // and nothing else, with no attachment or image left over from A.
    store.switchAgent("B");
    EXPECT_EQ(store.title.get(), "Untitled");
    EXPECT_EQ(store.content.get(), "");
    EXPECT_FALSE(store.attachmentPath.get() || store.mediaType.get() || store.currentImageData.get());
    store.write("B's page", "<p>B</p>");

    // Brings back the title, the attachment with its type and the image found in the content, as A
    // left them.
    store.switchAgent("A");
    EXPECT_EQ(store.title.get(), "A's song");
    EXPECT_EQ(store.attachmentPath.get(), "/music/a.mp3");
    EXPECT_EQ(store.mediaType.get(), "audio/mpeg");
    EXPECT_EQ(store.currentImageMime.get(), "image/png");
    EXPECT_EQ(store.currentAgentID(), "A");

    store.switchAgent("B");
    EXPECT_EQ(store.content.get(), "<p>B</p>");
    EXPECT_FALSE(store.attachmentPath.get()) << "A's attachment stays with A";

    // B leaves with empty content, so its earlier title "B's page" must not return either.
    store.content.set("");
    store.switchAgent("A");
    store.switchAgent("B");
    EXPECT_EQ(store.title.get(), "Untitled") << "an agent that left an empty canvas comes back to an empty one";
}

TEST(CanvasAgentsTest, TheLeastRecentlyShownAgentIsForgottenBeyondFifty)
{
    CanvasStore store;
    // Runs from 0 to 51 with a limit of 50, so 52 agents are shown. Moving on to agent 51 puts the
    // 51st canvas, agent 50's, away, and agent 0, shown longest ago, is dropped.
    for (std::size_t i = 0; i <= CanvasStore::kMaxAgentCanvases + 1; ++i) {
        store.switchAgent("agent " + std::to_string(i));
        store.content.set("canvas " + std::to_string(i));
    }
    // The oldest canvas that was kept must still be there, although showing it puts agent 51 away
    // first.
    store.switchAgent("agent 1");
    EXPECT_EQ(store.content.get(), "canvas 1");
    store.switchAgent("agent 0");
    EXPECT_EQ(store.content.get(), "") << "dropped when the 51st canvas was put away";
}

TEST(CanvasAgentsTest, CaptureAndRestore)
{
    CanvasStore store;
    // With nothing on show there is nothing to capture, which is told apart from an empty title
    // and text.
    EXPECT_FALSE(store.captureState());
    // Restoring fills in the content and attachment, decodes the image again and presents the
    // canvas, but it is no new work, so the history stays empty.
    store.restoreState("Saved", "<img src=\"data:image/gif;base64,aGk=\">", "/a/b.gif", "image/gif");
    EXPECT_EQ(store.captureState(), std::make_pair(std::string("Saved"), std::string("<img src=\"data:image/gif;base64,aGk=\">")));
    EXPECT_EQ(store.currentImageMime.get(), "image/gif");
    EXPECT_EQ(store.attachmentPath.get(), "/a/b.gif");
    EXPECT_TRUE(store.isPresented.get());
    EXPECT_TRUE(store.historyEntries->empty());
}

} // namespace
} // namespace kiv::canvas::test
