// Creations put into a project's pages and taken out again, and the block
// the preview's root page carries, over a real project store.

#include "KivWebDesigner/Gallery/CreationCards.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/Tools/WebDesignerTools.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::webdesigner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Outcome = CreationDropOutcome;

// The marker tells a missing file from an empty one. It is not valid JSON either, so a missing
// manifest does not pass for an empty list.
std::string fileText(const std::string& path)
{
    return base::readFile(path).value_or("<missing>");
}

void putFile(const std::string& path, std::string_view content)
{
    // ASSERT needs a function returning void. On failure it leaves this helper, not the calling
    // test.
    ASSERT_TRUE(base::createDirectories(base::parentDirectory(path)));
    ASSERT_TRUE(base::writeFileAtomically(path, content));
}

std::size_t occurrences(std::string_view text, std::string_view needle)
{
    std::size_t count = 0;
    // The search resumes one character further on, so overlapping matches count: "aa" is found
    // twice in "aaa".
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// A creations source backed by a plain list that the tests edit directly. It announces no changes
// and refuses removals, so the code under test sees an edit when it next asks for the items.
class CardCreations final : public CreationsSource {
public:
    std::vector<CreationItem> items() const override { return list; }
    Subscription onChange(std::function<void()>) override { return {}; }
    bool remove(std::string_view) override { return false; }
    std::vector<CreationItem> list;
};

class CreationCardsTest : public ::testing::Test {
protected:
    CreationItem creation(std::string id, std::string title, std::string mediaType, std::string file)
    {
        CreationItem item;
        item.id = std::move(id);
        item.title = std::move(title);
        item.mediaType = std::move(mediaType);
        item.filePath = library + "/" + file;
        item.width = 640;
        item.height = 480;
        // Writes a real file whose content names it, so a test can recognise the copy. The fixed
        // 640 by 480 size is reported later by the inject tool.
        putFile(item.filePath, "bytes of " + file);
        return item;
    }
    std::string page(const std::string& id) const { return fileText(store.projectDir(id) + "/index.html"); }
    // Parsing without exceptions gives a discarded value for bad or missing JSON, so the
    // comparison fails instead of the test being thrown out.
    json manifest(const std::string& id) const { return json::parse(fileText(store.projectDir(id) + "/assets/gallery/cards.json"), nullptr, false); }
    std::string blankProject(std::string_view html)
    {
        const auto id = store.createProject("Shop", WebProjectTemplate::blank).id;
        // Replaces the page the template made, so the test knows the exact markup it starts from.
        putFile(store.projectDir(id) + "/index.html", html);
        return id;
    }

    // The order of these members matters. The paths below are built from this directory and the
    // stores hold references to the members before them, so each has to exist first and is
    // destroyed after its users.
    test::TempDir home;
    std::string library = home.path() + "/ImageLibrary";
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    WebTemplateStore templates { { .templatesDir = home.path() + "/templates", .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} } };
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    WebGalleryService gallery { { .roots = { library }, .kindParents = {} } };
    CardCreations creations;
    DockSettings dock;
    // The dock settings are fetched through a function, so a change to the member counts from the
    // next time they are asked for.
    CreationCards cards { { .store = store, .gallery = gallery, .creations = creations, .mainQueue = queue, .dockSettings = [this] { return dock; } } };
};

TEST_F(CreationCardsTest, TheFirstDropEmbedsAFigureAndLaterOnesBecomeShowroomCards)
{
    const auto id = blankProject("<html><head><title>x</title></head><body><h1>Shop</h1></body></html>");
    // Delivers what creating the project posted before the observer is added, so the notices
    // counted below come from the drop.
    queue.drain();
    std::vector<std::string> notices;
    auto observer = center.addObserver(std::string(WebDesignerStore::didChangeNotification), [&](const notify::Notification& n) {
        notices.push_back(n.userInfo.value("projectID", ""));
    });
    creations.list = { creation("fish", "Fish & <Chips>", "image/png", "fish.png"), creation("song", "Song", "audio/mpeg", "song.mp3") };

    // The outcome carries the title as typed, while the page carries it escaped.
    EXPECT_EQ(cards.addCreationToProject(id, "fish"), (Outcome { Outcome::EmbeddedInPage { "fish", "Fish & <Chips>", "index.html" } }));
    queue.drain();
    EXPECT_EQ(notices.size(), 2U);
    auto html = page(id);
    // The two positions are equal only when the card data follows the opening head tag directly.
    EXPECT_EQ(html.find("<head>\n<script id=\"kiv-cards-data\" type=\"application/json\">"), html.find("<head>"));
    EXPECT_EQ(occurrences(html, "<figure class=\"kiv-creation kiv-creation-image\" data-creation-id=\"fish\">"), 1U);
    EXPECT_NE(html.find("alt=\"Fish &amp; &lt;Chips&gt;\""), std::string::npos);
    EXPECT_NE(html.find("<figcaption>Fish &amp; &lt;Chips&gt;</figcaption>\n</figure>\n</body>"), std::string::npos);

    // The page already has a figure, so this creation becomes a card alone. The manifest holds two
    // cards because the first drop made one as well as its figure.
    EXPECT_EQ(cards.addCreationToProject(id, "song"), (Outcome { Outcome::AddedToShowroom { "song", "Song" } }));
    EXPECT_EQ(occurrences(page(id), "<figure"), 1U);
    EXPECT_EQ(manifest(id).size(), 2U);
    // Slashes inside the inlined JSON are written with a backslash before them. It is the same
    // string to a JSON parser, but no text in it can then form a closing script tag.
    EXPECT_NE(page(id).find("assets\\/gallery\\/song\\/audio.mp3"), std::string::npos);

    EXPECT_EQ(cards.addCreationToProject(id, "nope"), (Outcome { Outcome::NoCreation {} }));
    EXPECT_EQ(cards.addCreationToProject("ffffffff", "fish"), (Outcome { Outcome::NoProject {} }));
    creations.list.push_back(creation("sc", "S", "model/kiv-sculpture", "sc.glb"));
    // The source file exists, yet a creation that cannot be rendered is reported with its media
    // type and not dropped as a bare file.
    EXPECT_EQ(cards.addCreationToProject(id, "sc"), (Outcome { Outcome::Unsupported { "could not render creation (model/kiv-sculpture)" } }));
}

TEST_F(CreationCardsTest, FiguresOfEveryKind)
{
    const WebGalleryService::AddedCardInfo halftone { "h", "Dots", "halftone", "halftone", std::nullopt, "assets/gallery/h/viewer.html", "x" };
    // A halftone has no picture to embed directly, so its figure links to the viewer page.
    EXPECT_EQ(CreationCards::embedSnippet(halftone),
        "\n<figure class=\"kiv-creation\" data-creation-id=\"h\">\n  <a href=\"assets/gallery/h/viewer.html\">Dots</a>\n</figure>");
    auto sculpture = halftone;
    sculpture.kind = "sculpture";
    EXPECT_NE(CreationCards::embedSnippet(sculpture).find("class=\"kiv-creation kiv-creation-3d\""), std::string::npos);
    // Without a closing body tag the snippet goes at the end. With several, it goes before the
    // last one.
    EXPECT_EQ(CreationCards::insertBeforeBodyClose("<p>x</p>", "S"), "<p>x</p>\nS\n");
    EXPECT_EQ(CreationCards::insertBeforeBodyClose("</BODY>a</body>", "S"), "</BODY>aS\n</body>");

    const std::string two = "<p>a</p>\n<figure data-creation-id=\"x\">1</figure>\n<p>b</p>\n<figure class=\"k\" data-creation-id=\"x\">2</figure>\n<p>c</p>";
    // Both figures with the id go, wherever the attribute stands in the tag, and each takes a line
    // break with it so that no blank line is left. The next check shows that ids are compared by
    // exact case.
    EXPECT_EQ(CreationCards::removeFigureBlock(two, "x"), "<p>a</p>\n<p>b</p>\n<p>c</p>");
    EXPECT_EQ(CreationCards::removeFigureBlock(two, "X"), two);
}

TEST_F(CreationCardsTest, RemovingReorderingAndEditing)
{
    const auto id = blankProject("<html><head></head><body><h1>Hello</h1><p>twice</p><p>twice</p></body></html>");
    const auto dir = store.projectDir(id);
    putFile(dir + "/assets/gallery/cards.json", R"([{"id":"a","keep":1},{"id":"b"},{"id":"c"},{"id":"b"}])");
    putFile(dir + "/assets/gallery/b/full.png", "b");
    // With "b" listed twice an order by id would be ambiguous, so the manifest is refused before
    // anything is moved.
    EXPECT_FALSE(cards.reorderCardsInProject(id, { "c" })) << "a repeated id";
    EXPECT_TRUE(cards.removeCardFromProject(id, "b"));
    // Removal takes every entry with the id, and the card's folder too. Fields the code does not
    // know, such as "keep", survive the rewrite.
    EXPECT_EQ(manifest(id), json::parse(R"([{"id":"a","keep":1},{"id":"c"}])"));
    EXPECT_FALSE(fs::exists(dir + "/assets/gallery/b"));
    putFile(dir + "/assets/gallery/cards.json", R"([{"id":"a","keep":1},{"id":"b"},{"id":"c"}])");
    // Named cards come first in the order given, unknown ids are skipped, and cards not named
    // follow at the end. So c, zzz, a over a, b, c gives c, a, b, and no card is lost through an
    // incomplete list.
    EXPECT_TRUE(cards.reorderCardsInProject(id, { "c", "zzz", "a" }));
    EXPECT_EQ(manifest(id), json::parse(R"([{"id":"c"},{"id":"a","keep":1},{"id":"b"}])"));
    EXPECT_TRUE(cards.removeCardFromProject(id, "../x"));
    // A card without an id cannot be placed by a list of ids. The reorder is refused and the file
    // stays byte for byte as it was.
    putFile(dir + "/assets/gallery/cards.json", R"([{"id":"a"},{"title":"no id"}])");
    const auto before = fileText(dir + "/assets/gallery/cards.json");
    EXPECT_FALSE(cards.reorderCardsInProject(id, { "a" }));
    EXPECT_EQ(fileText(dir + "/assets/gallery/cards.json"), before);

    EXPECT_TRUE(cards.applyTextEdit(id, "<h1>Hello</h1>", "<h1>Hi</h1>"));
    EXPECT_NE(page(id).find("<h1>Hi</h1>"), std::string::npos);
    const auto edited = page(id);
    // The text to replace has to occur exactly once. "twice" stands in two paragraphs, so the edit
    // is refused instead of guessing which is meant.
    EXPECT_FALSE(cards.applyTextEdit(id, "twice", "once"));
    EXPECT_FALSE(cards.applyTextEdit(id, "no id", "x")) << "only inside the card data";
    // One byte over the limit, although the text to replace is there and unique.
    EXPECT_FALSE(cards.applyTextEdit(id, "<h1>Hi</h1>", std::string(CreationCards::kMaxEditBytes + 1, 'x')));
    EXPECT_EQ(page(id), edited);
}

TEST_F(CreationCardsTest, TheInjectedBlockIsWrittenOnceWithTheDockSettings)
{
    // The upper-case tags check that the head is found whatever its case, and that the page's own
    // spelling is kept.
    const auto id = blankProject("<!doctype html>\n<HTML lang=\"en\"><HEAD>\n<title>x</title></HEAD><body></body></HTML>");
    cards.injectCardsInline(id);
    const auto once = page(id);
    EXPECT_NE(once.find("<HEAD>\n<script id=\"kiv-cards-data\" type=\"application/json\">[]</script>"), std::string::npos);
    // A second injection has to give the identical page, so repeated refreshes do not let it grow.
    cards.injectCardsInline(id);
    EXPECT_EQ(page(id), once);
    // Two stale copies of the block end as one.
    putFile(store.projectDir(id) + "/index.html", removeAllInjectedBlocks(once) + "\n" + injectedBlock("[1]", "m", {}) + "\n" + injectedBlock("[2]", "m", {}));
    cards.injectCardsInline(id);
    EXPECT_EQ(occurrences(page(id), "id=\"kiv-cards-data\""), 1U);
    EXPECT_EQ(occurrences(page(id), "id=\"kiv-strip-scroll\""), 1U);

    const auto block = injectedBlock("[]", "assets/gallery/cards.json", dockValues({}));
    // With default settings a thumbnail is 33 pixels wide and may grow to four times that, which
    // fits the expected height: 33 × 4 = 132.
    for (const auto* expected : { ".strip .thumb { width: 33px", "height: 132px", "gap: 8px", "padding-bottom: 145px", "var maxScale = 4.000",
             "Math.max(120, 33 * 3)", "bottom: 80px" })
        EXPECT_NE(block.find(expected), std::string::npos) << expected;
    // A largest size below the base size would shrink the thumbnail under the pointer: 20 / 40 is
    // 0.5, so the scale is held at 1.
    EXPECT_EQ(dockValues({ .baseSize = 40, .maxSize = 20 }).maxScale, "1.000");
    // A base size that makes no sense falls back to the default of 33, while a negative spacing
    // becomes 0.
    EXPECT_EQ(dockValues({ .baseSize = -3 }).base, 33);
    EXPECT_EQ(dockValues({ .spacing = -5 }).spacing, 0);
    // A huge base size is cut to 512, and a width that is not a number does not upset the other
    // values.
    EXPECT_EQ(dockValues({ .baseSize = 1e12, .spacing = 1e9, .width = std::nan("") }).base, 512);
    EXPECT_NE(injectedBlock("[]", "m", dockValues({ .width = 600 })).find("max-width: 600px"), std::string::npos);
    const auto off = injectedBlock("[]", "m", dockValues({ .magnify = false }));
    // The style element stays in the page when magnifying is off, but it is empty.
    EXPECT_NE(off.find("<style id=\"kiv-thumb-magnify\"></style>"), std::string::npos);

    // Without a head the block goes after the opening html tag, attributes included. Without
    // either tag it goes in front of everything.
    EXPECT_EQ(withInjectedBlock("<p>fragment</p>", "B"), "B\n<p>fragment</p>");
    EXPECT_EQ(withInjectedBlock("<html a=\"1\"><p>x</p>", "B"), "<html a=\"1\">\nB\n<p>x</p>");
}

TEST_F(CreationCardsTest, TheRefreshRendersAStaleShowroomAnew)
{
    // The strip element marks this page as a showroom, but its shell is an old one, so the refresh
    // renders it again from the project's title and colours.
    const auto stale = blankProject("<html><head></head><body><div id=\"strip\"></div></body></html>");
    ASSERT_TRUE(store.updateProject(stale, [](WebProject& p) {
        p.meta.title = "Gallery of Rosa";
        p.meta.backgroundColor = "";
    }));
    const auto plain = blankProject("<html><head></head><body><p>plain</p></body></html>");
    cards.refreshAllShowroomInjections();
    const auto rendered = page(stale);
    EXPECT_TRUE(WebGalleryService::showroomShellIsCurrent(rendered));
    EXPECT_NE(rendered.find("<h1>Gallery of Rosa</h1>"), std::string::npos);
    // The background colour was set to an empty text, so the page gets the default.
    EXPECT_NE(rendered.find("--bg: #0a0a0a;"), std::string::npos);
    EXPECT_EQ(occurrences(rendered, "id=\"kiv-cards-data\""), 1U);
    // An ordinary page keeps its content and merely receives the block.
    EXPECT_NE(page(plain).find("<p>plain</p>"), std::string::npos);
    EXPECT_EQ(occurrences(page(plain), "id=\"kiv-cards-data\""), 1U);
    EXPECT_FALSE(cards.refreshShowroomInjection("ffffffff", true));
}

// Adds the tools over the same store, gallery and creations as the base fixture. Base members are
// built first, so the references are valid when the tools are made.
class CreationToolsTest : public CreationCardsTest {
protected:
    json call(std::string_view name, json args) const { return json::parse(tools.execute(name, args)); }
    WebDesignerTools tools { store, templates, { .source = creations, .mainQueue = queue, .gallery = gallery } };
};

TEST_F(CreationToolsTest, ListsAndCopiesCreations)
{
    // Compares the whole reply as text. The JSON library sorts object keys, which makes the order
    // predictable.
    EXPECT_EQ(tools.execute("web_creation_list", json::object()), R"({"count":0,"creations":[],"ok":true})");
    // 250 items are more than the largest reply of 200, so that limit can be seen.
    for (int i = 0; i < 250; ++i)
        creations.list.push_back(CreationItem { .id = "c" + std::to_string(i), .mediaType = "image/png", .durationSeconds = 3.0 });
    // Numbers are cut to whole ones and held between 1 and 200: 12.9 gives 12, and 0 gives 1. A
    // text, or a number far too large for an integer, counts as no limit given and yields 40.
    const std::pair<json, std::size_t> limits[] = { { 0, 1 }, { -4, 1 }, { 500, 200 }, { 12.9, 12 }, { "5", 40 }, { 1e300, 40 } };
    for (const auto& [limit, count] : limits)
        EXPECT_EQ(call("web_creation_list", { { "limit", limit } })["count"], count) << limit;
    const auto listed = tools.execute("web_creation_list", { { "limit", 1 } });
    // A whole number of seconds is written without a decimal point.
    EXPECT_NE(listed.find(R"("duration_seconds":3,)"), std::string::npos) << listed;
    // Fields without a value are sent as empty texts and not left out.
    EXPECT_NE(listed.find(R"("prompt":"","thumbnail_path":"")"), std::string::npos) << listed;

    creations.list = { creation("7f3a09bc-1234", "Sunset", "image/png", "sunset.PNG"), creation("short", "S", "audio/mpeg", "noext") };
    const auto id = store.createProject("Site", WebProjectTemplate::blank).id;
    auto copied = call("web_creation_inject", { { "project_id", id }, { "creation_id", "7f3a09bc-1234" } });
    // The default name uses the first part of the id and the source file's extension in lower
    // case, so "sunset.PNG" ends in ".png".
    EXPECT_EQ(copied["project_path"], "assets/creation-7f3a09bc.png");
    EXPECT_EQ(copied["width"], 640);
    EXPECT_EQ(fileText(store.projectDir(id) + "/assets/creation-7f3a09bc.png"), "bytes of sunset.PNG");
    // An empty destination counts as none given. The source has no extension, and the name then
    // ends in ".bin" even though the media type is known.
    EXPECT_EQ(call("web_creation_inject", { { "project_id", id }, { "creation_id", "short" }, { "dest_path", "" } })["project_path"],
        "assets/creation-short.bin");
    // Folders missing from the destination are created.
    EXPECT_EQ(call("web_creation_inject", { { "project_id", id }, { "creation_id", "short" }, { "dest_path", "media/new/s.mp3" } })["ok"], true);
    EXPECT_TRUE(fs::exists(store.projectDir(id) + "/media/new/s.mp3"));

    // The expected text contains a closing parenthesis followed by a quote, which would end an
    // ordinary raw string, hence the tilde in the delimiter.
    EXPECT_EQ(tools.execute("web_creation_inject", { { "project_id", id }, { "creation_id", "short" }, { "dest_path", "../x.png" } }),
        R"~({"error":"invalid 'dest_path' (must stay inside the project)","ok":false})~");
    EXPECT_FALSE(fs::exists(home.path() + "/projects/x.png"));
    // Neither id exists, and the project is the one reported, so it is looked up first.
    EXPECT_EQ(call("web_creation_inject", { { "project_id", "nope" }, { "creation_id", "nope" } })["error"], "project not found: nope");
    // Creation ids are matched by exact case, and the message tells the caller which tool lists
    // the valid ones.
    EXPECT_EQ(call("web_creation_inject", { { "project_id", id }, { "creation_id", "7F3A09BC-1234" } })["error"],
        "creation not found: 7F3A09BC-1234 (call web_creation_list to see available ids)");
    EXPECT_EQ(call("web_creation_inject", { { "project_id", id } })["error"], "missing 'creation_id'");
}

} // namespace
} // namespace kiv::webdesigner
