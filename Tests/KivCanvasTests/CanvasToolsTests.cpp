// The canvas tools over a real store on a temporary folder, driven as the
// tool host drives them.

#include "CanvasTestSupport.h"
#include "KivBase/MainQueue.h"
#include "KivCanvas/CanvasStore.h"
#include "KivCanvas/CanvasTools.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivProcess/ChildProcess.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::canvas::test {
namespace {

namespace fs = std::filesystem;

// Members are built from top to bottom and destroyed in reverse. The folders, the queue and the
// center come first because the store and the tools use them until they are destroyed.
struct ToolsHarness {
    TempDir data;
    TempDir videos;
    std::shared_ptr<ManualMainQueue> queue { std::make_shared<ManualMainQueue>() };
    notify::NotificationCenter center;
    // The store receives plain pointers to the center and the queue and does not own them through
    // these, so both must stay alive as long as it does.
    std::shared_ptr<CanvasStore> store { std::make_shared<CanvasStore>(
        data.path(), CanvasStore::Options { .center = &center, .mainQueue = queue.get() }) };
    std::vector<nlohmann::json> forged;
    // Collects the payload of each forgeFileWrote notification. The callback writes into `forged`
    // through `this`, so the token is declared after that list and the harness must not be moved.
    notify::ObserverToken token { center.addObserver(std::string(CanvasTools::forgeFileWrote),
        [this](const notify::Notification& note) { forged.push_back(note.userInfo); }) };
    // The video folder is a "Kiv" that does not exist yet, so a test can see whether a call
    // created it. The fixed clock makes the names of copied videos predictable.
    CanvasTools tools { { .store = store, .mainQueue = queue, .center = &center, .videoFolder = [this] { return videos.path() + "/Kiv"; },
        .now = [] { return march1(14h + 5min + 9s); } } };

    // The text the model reads, a refusal's as much as an answer's.
    std::string run(const std::string& name, nlohmann::json args = nlohmann::json::object())
    {
        auto outcome = tools.execute(name, args.get<nlohmann::json::object_t>());
        return outcome ? *outcome : outcome.error().message;
    }
    // A refusal is plain text and not JSON, so parse throws on it and the test fails at the call
    // that was refused.
    nlohmann::json runJSON(const std::string& name, nlohmann::json args = nlohmann::json::object()) { return nlohmann::json::parse(run(name, std::move(args))); }
};

TEST(CanvasToolsTest, WriteAndStageCheckTheirArgumentsAndAnswerWithTheirTexts)
{
    struct Case {
        std::string tool;
        nlohmann::json args;
        std::string answer;
    };
    // A value of the wrong type is answered like a missing one, as with the title 7 or the stage
    // "2". A fractional stage is cut, not rounded: 2.9 becomes 2, and 0.5 becomes 0, which is then
    // refused as out of range. An unknown tool name is quoted with its newline and quotation mark
    // escaped.
    const std::vector<Case> cases {
        { "canvas_write", { { "title", "T" }, { "content", "hello" } }, "OK — displayed on canvas: \"T\" (5 chars)." },
        { "canvas_write", { { "title", " " }, { "content", "hi" } }, "OK — displayed on canvas: \" \" (2 chars)." },
        { "canvas_write", { { "title", 7 }, { "content", "hi" } }, "canvas_write requires `title`." },
        { "canvas_write", { { "title", "T" }, { "content", "" } }, "canvas_write requires non-empty `content`." },
        { "canvas_write", { { "title", "T" }, { "content", std::string(CanvasTools::maxArgumentBytes + 1, 'x') } },
            "canvas_write: content exceeds 4194304 bytes." },
        { "canvas_write_stage", { { "title", "S" }, { "content", "c" }, { "stage", 3.0 } }, "OK — canvas updated to stage 3 (Detail): \"S\"." },
        { "canvas_write_stage", { { "title", "S" }, { "content", "c" }, { "stage", 2.9 } },
            "OK — canvas updated to stage 2 (Color & Surface): \"S\"." },
        { "canvas_write_stage", { { "title", "S" }, { "content", "c" }, { "stage", 4 } }, "OK — canvas updated to stage 4 (Polish): \"S\"." },
        { "canvas_write_stage", { { "title", "S" }, { "content", "c" }, { "stage", 0 } },
            "canvas_write_stage `stage` must be 1, 2, 3, or 4 (got 0)." },
        { "canvas_write_stage", { { "title", "S" }, { "content", "c" }, { "stage", 0.5 } },
            "canvas_write_stage `stage` must be 1, 2, 3, or 4 (got 0)." },
        { "canvas_write_stage", { { "title", "S" }, { "content", "c" }, { "stage", "2" } }, "canvas_write_stage requires integer `stage` (1-4)." },
        { "canvas_write_stage", { { "title", "S" }, { "content", "c" } }, "canvas_write_stage requires integer `stage` (1-4)." },
        { "Canvas_Write", nlohmann::json::object(), "Unknown canvas tool: Canvas_Write" },
        { "x\n\"y", nlohmann::json::object(), "Unknown canvas tool: x\\n\\\"y" },
    };
    // One harness serves all rows, and each row is executed twice, once for its text and once for
    // success or failure, so no row may rely on an untouched canvas.
    ToolsHarness harness;
    for (const auto& c : cases) {
        EXPECT_EQ(harness.run(c.tool, c.args), c.answer) << c.tool << " " << c.args.dump();
        // Only a call that did its work answers "OK"; every refusal is a failed call.
        EXPECT_EQ(harness.tools.execute(c.tool, c.args.get<nlohmann::json::object_t>()).has_value(), c.answer.starts_with("OK"))
            << c.tool << " " << c.args.dump();
    }
}

TEST(CanvasToolsTest, AppendNeedsABooleanAndTheAnswerCountsOnlyTheNewContent)
{
    ToolsHarness harness;
    harness.run("canvas_write", { { "title", "T" }, { "content", "hello" } });
    // The thumb and its skin tone are two code points but one character, so with the exclamation
    // mark the answer says 2. The five characters already on the canvas are not counted.
    EXPECT_EQ(harness.run("canvas_write", { { "title", "T" }, { "content", "👍🏽!" }, { "append", true } }),
        "OK — appended to canvas: \"T\" (2 chars).");
    // The appended text is separated from the old one by an empty line.
    EXPECT_EQ(harness.store->content.get(), "hello\n\n👍🏽!");
    // The string "true" is not a boolean. The call is not refused for it, but it replaces the
    // content instead of appending.
    EXPECT_EQ(harness.run("canvas_write", { { "title", "T" }, { "content", "new" }, { "append", "true" } }),
        "OK — displayed on canvas: \"T\" (3 chars).");
    EXPECT_EQ(harness.store->content.get(), "new");
    // A title of 300 characters is cut to 200, and the call still succeeds.
    EXPECT_EQ(harness.run("canvas_write", { { "title", std::string(300, 't') }, { "content", "x" } }),
        std::string("OK — displayed on canvas: \"").append(200, 't').append("\" (1 chars)."));
    // One notification for each of the four writes, appending included; the title travels as the
    // path.
    ASSERT_EQ(harness.forged.size(), 4u);
    EXPECT_EQ(harness.forged[0], (nlohmann::json { { "path", "T" }, { "content", "hello" }, { "source", "canvas" } }));
}

TEST(CanvasToolsTest, ReadGivesSortedCompactJSONAndCutsLongContent)
{
    ToolsHarness harness;
    // Compared as text and not as parsed JSON, because the sorted keys and the missing spaces are
    // part of what is checked.
    EXPECT_EQ(harness.run("canvas_read"),
        R"({"content":"","contentLength":0,"currentStage":0,"currentStageName":"","isPresented":false,"looksLikeHTML":false,)"
        R"("looksLikeSVG":false,"title":"Untitled","truncated":false})");

    std::string exact;
    // The first character takes eight bytes in UTF-8, so 8000 characters are 8007 bytes. A limit
    // counted in bytes would already cut this text.
    for (int i = 0; i < 8000; ++i)
        exact += i == 0 ? "👍🏽" : "a";
    harness.run("canvas_write", { { "title", "T" }, { "content", exact } });
    auto whole = harness.runJSON("canvas_read");
    EXPECT_EQ(whole["content"], exact);
    EXPECT_EQ(whole["contentLength"], 8000);
    EXPECT_FALSE(whole["truncated"]);

    // One character over the limit: the first 8000 are kept, a note says that 1 is left out, and
    // contentLength still gives the full 8001.
    harness.run("canvas_write", { { "title", "T" }, { "content", exact + "b" } });
    auto cut = harness.runJSON("canvas_read");
    EXPECT_EQ(cut["content"], exact + "\n[truncated: the first 8000 of 8001 characters shown, 1 left out]");
    EXPECT_EQ(cut["contentLength"], 8001);
    EXPECT_TRUE(cut["truncated"]);

    struct Case {
        std::string content;
        bool svg;
    };
    // Leading blanks and capitals do not matter at the start of the content. Further inside, a tag
    // with an attribute counts as SVG, while a bare <svg> within other markup does not.
    for (const auto& c : std::vector<Case> { { "  <SVG viewBox='0 0 1 1'></SVG>", true }, { "<p>see <svg width='1'></svg></p>", true },
             { "<p><svg></svg></p>", false } }) {
        harness.run("canvas_write", { { "title", "T" }, { "content", c.content } });
        EXPECT_EQ(harness.runJSON("canvas_read")["looksLikeSVG"], c.svg) << c.content;
    }
    // Two writes of the long text and three in the loop.
    EXPECT_EQ(harness.forged.size(), 5u) << "reading posts nothing";
}

TEST(CanvasToolsTest, ModifyMeasuresTheChangeAndRecordsANewVersion)
{
    ToolsHarness harness;
    // Without an artifact the call is refused even though both of its arguments are valid.
    EXPECT_EQ(harness.run("canvas_modify", { { "content", "x" }, { "changeNote", "n" } }),
        "canvas_modify: no current artifact to modify. Use canvas_write to create one first.");
    harness.run("canvas_write", { { "title", "T" }, { "content", "0123456789" } });
    // A note made only of whitespace counts as missing, since the note is trimmed.
    EXPECT_EQ(harness.run("canvas_modify", { { "content", "x" }, { "changeNote", " \n " } }),
        "canvas_modify requires `changeNote` describing what you changed.");

    struct Case {
        std::string content;
        std::size_t changed;
        std::size_t total;
        bool oversized;
    };
    // Each row changes what the row before it left, so the order matters. The counts are those of
    // a comparison position by position: an X put in front shifts all ten characters and adds one,
    // which gives 11 and not 1. Row four differs at the first three positions and at the last, so
    // 4 of 10, which is oversized; 3 of 10 in the last row is not.
    const std::vector<Case> cases {
        { "X0123456789", 11, 11, true },
        { "0123456789", 11, 11, true },
        { "012345678X", 1, 10, false },
        { "XXX3456789", 4, 10, true },
        { "XXX3456789", 0, 10, false },
        { "XXX345YYY9", 3, 10, false },
    };
    // Carried from row to row to check that versions keep growing, also when the content stays the
    // same.
    std::int64_t version = 0;
    for (const auto& c : cases) {
        auto answer = harness.runJSON("canvas_modify", { { "content", c.content }, { "changeNote", "  edit " } });
        EXPECT_EQ(answer["changedChars"], c.changed) << c.content;
        EXPECT_EQ(answer["totalChars"], c.total) << c.content;
        EXPECT_EQ(answer["oversizedDelta"], c.oversized) << c.content;
        // Writing identical content is allowed: it reports no change and still gets a new version.
        EXPECT_EQ(answer["sameAsBefore"], c.changed == 0) << c.content;
        EXPECT_EQ(answer["changeNote"], "edit");
        EXPECT_EQ(answer["parentVersion"].get<std::int64_t>() + 1, answer["version"].get<std::int64_t>());
        EXPECT_GT(answer["version"].get<std::int64_t>(), version);
        version = answer["version"];
    }
    // A modification is announced under a fixed path and not under the artifact's title.
    EXPECT_EQ(harness.forged.back()["path"], "canvas-modify");
}

TEST(CanvasToolsTest, ChangeMeasureCountsCharactersAndTreatsEquivalentFormsAsEqual)
{
    // An é as one code point and an e followed by a combining accent are the same character, so
    // nothing has changed.
    EXPECT_EQ(levenshteinUpperBound("caf\u00e9", "cafe\u0301"), 0u);
    // With and without a skin tone the thumb is still one character, but a different one, so the
    // distance is 1.
    EXPECT_EQ(levenshteinUpperBound("👍🏽ab", "👍ab"), 1u);
    EXPECT_EQ(levenshteinUpperBound("", "abc"), 3u);
}

TEST(CanvasToolsTest, ClearEmptiesTheCanvasButKeepsItsHistory)
{
    ToolsHarness harness;
    harness.run("canvas_write_stage", { { "title", "S" }, { "content", "<svg/>" }, { "stage", 2 } });
    harness.run("canvas_write", { { "title", "T" }, { "content", "kept" } });
    // Both counts are taken just before clearing, since the two writes above have already added to
    // them.
    auto history = harness.store->historyEntries->size();
    auto forged = harness.forged.size();
    EXPECT_EQ(harness.run("canvas_clear"), "OK — canvas cleared.");
    auto read = harness.runJSON("canvas_read");
    EXPECT_EQ(read["title"], "Untitled");
    EXPECT_EQ(read["content"], "");
    EXPECT_EQ(read["currentStage"], 0);
    EXPECT_FALSE(read["isPresented"]);
    // Clearing neither removes a history entry nor records one, and the next check shows that it
    // announces nothing.
    EXPECT_EQ(harness.store->historyEntries->size(), history);
    EXPECT_EQ(harness.forged.size(), forged);
}

TEST(CanvasToolsTest, StreamingOpensFeedsFinishesAndCancels)
{
    ToolsHarness harness;
    const std::string noStream = "canvas_stream_svg_feed: no active stream — call canvas_stream_svg_start first.";
    EXPECT_EQ(harness.run("canvas_stream_svg_feed", { { "fragment", "<svg/>" } }), noStream);
    // Starting already shows a picture: the first fragment comes with the call, and its 12
    // characters are counted.
    EXPECT_EQ(harness.run("canvas_stream_svg_start", { { "title", "Live" }, { "fragment", "<svg>1</svg>" } }),
        "OK — streaming canvas opened: \"Live\" (12 chars).");
    // The answer counts this fragment alone, 13 characters and not 25 together with the first.
    EXPECT_EQ(harness.run("canvas_stream_svg_feed", { { "fragment", "<svg>12</svg>" } }), "OK — streamed 13 chars.");
    // An oversized fragment is refused without ending the stream, so the cancel that follows still
    // finds one open.
    EXPECT_EQ(harness.run("canvas_stream_svg_feed", { { "fragment", std::string(CanvasTools::maxArgumentBytes + 1, 'x') } }),
        "canvas_stream_svg_feed: fragment exceeds 4194304 bytes.");
    EXPECT_EQ(harness.run("canvas_stream_svg_cancel"), "OK — streaming canvas cancelled.");
    // Ending a stream that is not open ends nothing, and says so.
    EXPECT_EQ(harness.run("canvas_stream_svg_cancel"), "canvas_stream_svg_cancel: no active stream to cancel.");
    EXPECT_EQ(harness.run("canvas_stream_svg_feed", { { "fragment", "<svg/>" } }), noStream);
    EXPECT_NE(harness.store->content->find("<svg>12</svg>"), std::string::npos) << "the last picture stays";
    // One from the start and one from the accepted feed; the refused calls and the cancel
    // announced nothing.
    ASSERT_EQ(harness.forged.size(), 2u);
    EXPECT_EQ(harness.forged[1], (nlohmann::json { { "path", "canvas-stream.svg" }, { "content", "<svg>12</svg>" }, { "source", "canvas" } }));

    auto history = harness.store->historyEntries->size();
    // With no stream open, valid arguments are not enough: the history and the picture on the
    // canvas both stay as they were.
    EXPECT_EQ(harness.run("canvas_stream_svg_finish", { { "title", "Done" }, { "content", "<svg>final</svg>" } }),
        "canvas_stream_svg_finish: no active stream — call canvas_stream_svg_start first, or canvas_write to show a finished piece.");
    EXPECT_EQ(harness.store->historyEntries->size(), history);
    EXPECT_NE(harness.store->content->find("<svg>12</svg>"), std::string::npos) << "nothing was finished";
    harness.run("canvas_stream_svg_start", { { "title", "Live" }, { "fragment", "<svg>1</svg>" } });
    EXPECT_EQ(harness.run("canvas_stream_svg_finish", { { "title", "Done" }, { "content", "<svg>final</svg>" } }),
        "OK — streaming finalized: \"Done\" (16 chars).");
    // The finished piece is compared whole, while the streamed picture above is only searched for
    // within the content.
    EXPECT_EQ(harness.store->content.get(), "<svg>final</svg>");
    // Starting and finishing a stream together add a single history entry.
    EXPECT_EQ(harness.store->historyEntries->size(), history + 1);
    // The stream has just been finished, so both complaints would apply; the missing content is
    // reported because arguments are checked first.
    EXPECT_EQ(harness.run("canvas_stream_svg_finish", { { "title", "Done" } }), "canvas_stream_svg_finish requires non-empty `content`.");
}

// Creates the missing parent folders. The stream is a temporary, so the file is written and closed
// by the end of the statement.
void writeFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CanvasToolsTest, ShowVideoRefusesBadPathsWithTheirMessages)
{
    ToolsHarness harness;
    TempDir source;
    writeFile(source.path() + "/notes.txt", "text");
    // The name ends in .mp4 and the target is a regular file, so this path passes the extension
    // and existence checks and is refused for being a link.
    fs::create_symlink(source.path() + "/notes.txt", source.path() + "/v.mp4");
    writeFile(source.path() + "/noext", "x");
    struct Case {
        nlohmann::json args;
        std::string answer;
    };
    const std::vector<Case> cases {
        { { { "title", "  " }, { "path", "/a.mp4" } }, "canvas_show_video requires non-empty `title`." },
        { { { "title", "V" } }, "canvas_show_video requires `path` (absolute path or file:// URL)." },
        { { { "title", "V" }, { "path", " x.mp4 " } }, "canvas_show_video: `path` must be absolute (got \"x.mp4\")." },
        { { { "title", "V" }, { "path", "FILE:///a.mp4" } }, "canvas_show_video: `path` must be absolute (got \"FILE:///a.mp4\")." },
        { { { "title", "V" }, { "path", source.path() + "/noext" } },
            "canvas_show_video: unsupported video extension \"\". Supported: avi, m4v, mkv, mov, mp4, webm." },
        { { { "title", "V" }, { "path", "/missing/a.txt" } },
            "canvas_show_video: unsupported video extension \"txt\". Supported: avi, m4v, mkv, mov, mp4, webm." },
        { { { "title", "V" }, { "path", "/missing/a.mp4" } },
            "canvas_show_video: file does not exist at \"/missing/a.mp4\". Render the video first, then call this tool with the output path." },
        { { { "title", "V" }, { "path", source.path() + "/v.mp4" } },
            std::string("canvas_show_video: \"")
                .append(source.path())
                .append("/v.mp4\" is not a regular video file of at most 8 GiB (links and special files are refused).") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(harness.run("canvas_show_video", c.args), c.answer) << c.args.dump();
    // No refusal may touch the canvas or create the video folder.
    EXPECT_EQ(harness.store->content.get(), "");
    EXPECT_FALSE(fs::exists(harness.videos.path() + "/Kiv"));
}

TEST(CanvasToolsTest, ShowVideoCopiesIntoTheVideoFolderWithoutReplacingAnything)
{
    ToolsHarness harness;
    TempDir source;
    // The blank in the folder and the capital extension are there for the URL encoding and for the
    // name of the copy.
    writeFile(source.path() + "/my clip/B.MOV", "movie");
    const std::string path = source.path() + "/my clip/B.MOV";
    // The copy's name is the clock's time with dashes for colons, then the source's name, then the
    // extension in lowercase.
    const std::string copy = harness.videos.path() + "/Kiv/2026-03-01T14-05-09Z-B.mov";

    // The blanks around the title and the path are trimmed, and %20 is decoded to find the file on
    // disk.
    auto shown = harness.runJSON("canvas_show_video", { { "title", " Clip " }, { "path", " file://" + source.path() + "/my%20clip/B.MOV " } });
    EXPECT_EQ(shown, (nlohmann::json { { "fileSize", 5 }, { "ok", true }, { "path", copy }, { "persisted", true }, { "title", "Clip" },
                         { "url", "file://" + copy } }));
    EXPECT_EQ(harness.store->content.get(), "file://" + copy);
    EXPECT_TRUE(fs::exists(path)) << "the source stays";

    // The clock stands still, so the same name comes up again; the second copy gets "-2" and the
    // first keeps its content.
    auto again = harness.runJSON("canvas_show_video", { { "title", "Clip" }, { "path", path } });
    EXPECT_EQ(again["path"], harness.videos.path() + "/Kiv/2026-03-01T14-05-09Z-B-2.mov");
    EXPECT_EQ(base::readFile(copy).value_or(""), "movie");

    // Without persisting, the canvas points at the source itself, and the blank in its path is
    // encoded again for the URL.
    auto inPlace = harness.runJSON("canvas_show_video", { { "title", "Clip" }, { "path", path }, { "persist", false } });
    EXPECT_EQ(inPlace["persisted"], false);
    EXPECT_EQ(inPlace["url"], "file://" + source.path() + "/my%20clip/B.MOV");
    EXPECT_TRUE(harness.forged.empty());
}

TEST(CanvasToolsTest, ShowVideoShowsTheSourceWhenTheCopyCannotBeMade)
{
    ToolsHarness harness;
    TempDir source;
    writeFile(source.path() + "/a.mp4", "movie");
    // A file where the folder should be: the copy cannot be made, even by root.
    writeFile(harness.videos.path() + "/Kiv", "in the way");
    // A failed copy does not fail the call: the video is shown from its source, and `persisted`
    // tells the caller that no copy exists.
    auto shown = harness.runJSON("canvas_show_video", { { "title", "A" }, { "path", source.path() + "/a.mp4" } });
    EXPECT_EQ(shown["persisted"], false);
    EXPECT_EQ(shown["path"], source.path() + "/a.mp4");
    EXPECT_EQ(harness.store->content.get(), "file://" + source.path() + "/a.mp4");
}

TEST(CanvasToolsTest, DefinitionsCoverTheTenToolsAndNothingElse)
{
    ASSERT_EQ(CanvasTools::toolNames().size(), 10u);
    for (const auto& name : CanvasTools::toolNames()) {
        auto definition = CanvasTools::definition(name);
        ASSERT_TRUE(definition) << name;
        EXPECT_EQ((*definition)["parameters"]["type"], "object");
        // Searches the whole serialized definition, so the word may appear neither in a
        // description nor in a key.
        EXPECT_EQ(definition->dump().find("Movies"), std::string::npos) << name;
    }
    EXPECT_EQ(CanvasTools::definition("canvas_Read"), std::nullopt);
    // JSON arrays compare in order, so the required names must come in exactly this sequence.
    EXPECT_EQ((*CanvasTools::definition("canvas_write_stage"))["parameters"]["required"], (nlohmann::json { "title", "content", "stage" }));
}

// Doubles as switch and argument: the parent sets it to the store's folder, and without it the
// child test skips itself.
constexpr const char* kDurabilityFolderVariable = "KIV_CANVAS_DURABILITY_FOLDER";
// Twice the history's cap, so the reopened store must be full and older entries must already have
// been evicted when the kill comes.
constexpr int kAcknowledgedWrites = 200;
constexpr std::string_view kAllAcknowledged = "all writes acknowledged";

// The child of the test below, run only by it: writes through the tools over a
// store in the folder it is given, says so after the last answer, and waits
// to be killed.
TEST(CanvasDurabilityChild, WritesUntilKilled)
{
    // In an ordinary run of all tests the variable is not set, and without this skip the test
    // would wait in pause() for good.
    const char* folder = std::getenv(kDurabilityFolderVariable);
    if (!folder)
        GTEST_SKIP() << "the durability test's child";
    auto queue = std::make_shared<ThreadMainQueue>();
    notify::NotificationCenter center;
    auto store = std::make_shared<CanvasStore>(folder, CanvasStore::Options { .center = &center, .mainQueue = queue.get() });
    TempDir videos;
    CanvasTools tools { { .store = store, .mainQueue = queue, .center = &center, .videoFolder = [&videos] { return videos.path(); },
        .now = [] { return time::Clock::now(); } } };
    for (int write = 1; write <= kAcknowledgedWrites; ++write) {
        auto answer = tools.execute("canvas_write", { { "title", "note " + std::to_string(write) }, { "content", "entry " + std::to_string(write) } });
        // A failed write ends the child here, before it prints its line, so the parent finds
        // nothing acknowledged and reports the child's output.
        ASSERT_TRUE(answer && answer->starts_with("OK")) << (answer ? *answer : answer.error().message);
    }
    std::printf("%s\n", std::string(kAllAcknowledged).c_str());
    // Output to a pipe is buffered in full. Without the flush the line would stay in the child
    // while it pauses, and the parent would wait until its timeout.
    std::fflush(stdout);
    ::pause();
}

TEST(CanvasToolsTest, AnAcknowledgedWriteSurvivesAKillRightAfterIt)
{
    TempDir data;
    process::SpawnOptions spawn;
    // Starts this same test program again; the link under /proc/self/exe names it wherever it was
    // built.
    spawn.program = fs::read_symlink("/proc/self/exe").string();
    // Restricts the new process to the child test, so it does not run this test again and spawn
    // further processes.
    spawn.arguments = { "--gtest_filter=CanvasDurabilityChild.*" };
    // The child keeps the parent's environment and gets the folder variable on top of it.
    spawn.environmentMode = process::EnvironmentMode::Extend;
    spawn.environment = { { kDurabilityFolderVariable, data.path() } };
    auto child = process::ChildProcess::spawn(spawn);
    ASSERT_TRUE(child) << child.error().message;
    const pid_t pid = child->pid();
    bool acknowledged = false;
    process::RunOptions run;
    // Bounds the wait in case the child hangs without printing its line.
    run.timeout = std::chrono::seconds(120);
    run.onOutputLine = [&](std::string_view line) {
        // Other lines, such as GoogleTest's own, are passed over, and once the signal has been
        // sent no later line sends it again.
        if (line.find(kAllAcknowledged) == std::string_view::npos || acknowledged)
            return;
        // SIGKILL cannot be caught, so no destructor and no final flush runs in the child. What
        // the new store finds was on its way to the files before the answers were given.
        acknowledged = true;
        ::kill(pid, SIGKILL);
    };
    auto ended = child->collect(run);
    // Being killed is the expected end, so collect has to return a result here and not an error.
    ASSERT_TRUE(ended) << ended.error().message;
    ASSERT_TRUE(acknowledged) << ended->standardOutput << ended->standardError;

    // The history holds its newest hundred: every acknowledged write that fits.
    CanvasStore reopened(data.path(), CanvasStore::Options {});
    // Stops the test if the history is short, because the loop below indexes up to the cap without
    // checking.
    ASSERT_EQ(reopened.historyEntries->size(), CanvasStore::historyCap);
    // Newest first: index 0 must be "entry 200" and index 99 "entry 101", with no gap between
    // them.
    for (std::size_t index = 0; index < CanvasStore::historyCap; ++index)
        EXPECT_EQ(reopened.historyEntries.get()[index].content, "entry " + std::to_string(kAcknowledgedWrites - static_cast<int>(index))) << index;
}

} // namespace
} // namespace kiv::canvas::test
