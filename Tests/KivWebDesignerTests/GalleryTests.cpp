// The gallery of creations in a project: the cards manifest, the grid and
// showroom builds, the showroom page with its upgrade, and the
// web_gallery_create tool over a real project store.

#include "KivWebDesigner/Gallery/SiteLibraries.h"
#include "KivWebDesigner/Gallery/WebGalleryService.h"
#include "KivWebDesigner/StarterTemplates.h"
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
using Gallery = WebGalleryService;

// Stands in a marker text for a file that cannot be read, so a missing file shows up as a failed
// comparison in the caller and its path need not be checked first.
std::string read(const std::string& path)
{
    return base::readFile(path).value_or("<missing>");
}

// Returns void because the fatal ASSERT macros need that. A failure here ends this helper, not the
// test that called it.
void write(const std::string& path, std::string_view content)
{
    ASSERT_TRUE(base::createDirectories(base::parentDirectory(path)));
    ASSERT_TRUE(base::writeFileAtomically(path, content));
}

// Shared ground for the gallery tests: a temporary home holding an image library and one project.
// The members are initialised in the order they are declared, so `home` has to stay first: the two
// paths and the gallery's options are built from it.
class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(base::createDirectories(project)); }

    // A creation whose file lies in the image library.
    CreationItem creation(std::string id, std::string mediaType, std::string file, bool withFile = true)
    {
        // With `withFile` false the item names a path at which nothing is written, which serves
        // for tests of missing sources and of pure classification.
        CreationItem item;
        item.id = std::move(id);
        item.title = "Title of " + item.id;
        item.mediaType = std::move(mediaType);
        item.filePath = library + "/" + file;
        if (withFile)
            write(item.filePath, "bytes of " + file);
        return item;
    }
    // Parsing with exceptions turned off gives a discarded value for a missing or broken manifest,
    // so the parse itself does not throw out of the test.
    json manifest() const { return json::parse(read(project + "/assets/gallery/cards.json"), nullptr, false); }

    test::TempDir home;
    std::string library = home.path() + "/ImageLibrary";
    std::string project = home.path() + "/projects/p1";
    // Sources are accepted from two places: the library itself, and creation folders lying under
    // the home directory. Being under home is not enough by itself, as the stray file under
    // `secrets` shows further down.
    Gallery gallery { { .roots = { library }, .kindParents = { home.path() } } };
};

TEST_F(GalleryTest, ClassifiesCreationsAndNamesTheirFolders)
{
    // The media type is matched whatever its case, and decides by itself here since the file name
    // has no extension.
    EXPECT_EQ(Gallery::classify(creation("a", "Image/PNG", "a", false)), Gallery::Classification::image);
    // A generic media type says nothing about the kind, so the extension decides, again whatever
    // its case.
    EXPECT_EQ(Gallery::classify(creation("b", "application/octet-stream", "song.M4A", false)), Gallery::Classification::audio);
    EXPECT_EQ(Gallery::classify(creation("c", "model/kiv-sculpture", "c.glb", false)), Gallery::Classification::unsupported);
    // With no media type at all the extension is taken from the last path part: the dot in the
    // folder `x.y` must not count.
    EXPECT_EQ(Gallery::classify(creation("d", "", "x.y/pic.webp", false)), Gallery::Classification::image);

    // Letters, including accented ones, digits, `_` and `-` stay in these cases, and other
    // characters turn into `-` one for one. The ID is cut at 40, and `../x` becomes `---x`, so an
    // ID used as a folder name cannot climb out of the gallery folder.
    EXPECT_EQ(Gallery::safeID("a b/c"), "a-b-c");
    EXPECT_EQ(Gallery::safeID(std::string(50, 'x')), std::string(40, 'x'));
    EXPECT_EQ(Gallery::safeID("é_ü-1.2"), "é_ü-1-2");
    EXPECT_EQ(Gallery::safeID("../x"), "---x");
}

TEST_F(GalleryTest, AddingCardsCopiesTheFilesAndKeepsOneCardPerID)
{
    auto song = creation("s1", "application/octet-stream", "song.M4A");
    auto added = gallery.addCard(project, song, "#000", 1.0, false);
    ASSERT_TRUE(added);
    // The copy gets a fixed name for its kind and the lowercased extension of its source:
    // `song.M4A` ends up as `audio.m4a`.
    EXPECT_EQ(added->targetRelative, "assets/gallery/s1/audio.m4a");
    EXPECT_EQ(read(project + "/assets/gallery/s1/audio.m4a"), "bytes of song.M4A");
    EXPECT_EQ(added->kind, "audio");
    EXPECT_FALSE(added->thumbRelative);

    // The file has no extension, so `.png` has to come from the media type. The ID also needs
    // cleaning for its folder, while the manifest keeps it as given: `a b/c` there, `a-b-c` on
    // disk.
    auto picture = creation("a b/c", "image/png", "noext");
    picture.backend = "flux";
    added = gallery.addCard(project, picture, "#000", 1.0, false);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->targetRelative, "assets/gallery/a-b-c/full.png");
    // No thumbnail was given, so the full picture doubles as one. The audio card above has none at
    // all.
    EXPECT_EQ(added->thumbRelative, added->targetRelative);
    // The badge shows the backend when there is one, and otherwise the kind, as the song's badge
    // `audio` shows below.
    EXPECT_EQ(added->badge, "flux");
    const auto text = read(project + "/assets/gallery/cards.json");
    // Slashes are written as `\/` so that no `</` can occur in the text. The same JSON may sit
    // inside a script element, where a literal `</script>` in a title would end the element early.
    EXPECT_NE(text.find(R"("viewer": "assets\/gallery\/a-b-c\/full.png")"), std::string::npos) << text;
    EXPECT_EQ(text.find("</"), std::string::npos);

    // Again: the card moves last, the other keeps its members.
    ASSERT_TRUE(gallery.addCard(project, song, "#000", 1.0, false));
    // The song went in first, then the picture. Adding the song again drops its old card and
    // appends the new one, giving picture, song and still two cards. Matching goes by the ID as
    // given, not by the cleaned folder name.
    auto cards = manifest();
    ASSERT_EQ(cards.size(), 2U);
    EXPECT_EQ(cards[0]["id"], "a b/c");
    EXPECT_EQ(cards[1]["id"], "s1");
    EXPECT_EQ(cards[1]["badge"], "audio");

    // A refused card, whether of an unsupported kind or with its file missing, must leave the
    // manifest byte for byte as it was.
    const auto before = read(project + "/assets/gallery/cards.json");
    EXPECT_FALSE(gallery.addCard(project, creation("sc", "model/kiv-sculpture", "sc.glb"), "#000", 1.0, false));
    EXPECT_FALSE(gallery.addCard(project, creation("gone", "image/png", "gone.png", false), "#000", 1.0, false));
    EXPECT_EQ(read(project + "/assets/gallery/cards.json"), before);
}

TEST_F(GalleryTest, AManifestThatIsNoArrayOfObjectsIsReplaced)
{
    // Three shapes that are rejected whole: an object at the top, an array with one element that
    // is no object, and text that does not parse. In the second, the valid card `x` goes too,
    // which is why one card is left each time.
    for (std::string_view old : { R"({"id":"x"})", R"([{"id":"x"}, 3])", "not json" }) {
        write(project + "/assets/gallery/cards.json", old);
        ASSERT_TRUE(gallery.addCard(project, creation("p", "image/png", "p.png"), "#000", 1.0, false));
        auto cards = manifest();
        ASSERT_EQ(cards.size(), 1U) << old;
        EXPECT_EQ(cards[0]["id"], "p");
    }
}

TEST_F(GalleryTest, CreationFilesComeOnlyFromCreationFoldersWithoutLinks)
{
    // This file lies under the home directory but in no creation folder, so it tells apart a
    // parent of creation folders from a creation folder itself.
    const auto outside = home.path() + "/secrets/key.png";
    write(outside, "secret");
    auto stray = creation("stray", "image/png", "unused", false);
    stray.filePath = outside;
    EXPECT_FALSE(gallery.addCard(project, stray, "#000", 1.0, false));

    // A link inside the library that points out of it is not followed.
    ASSERT_TRUE(base::createDirectories(library));
    // The link's own path is inside the library while its target is outside, so a check on the
    // path text alone would accept it.
    fs::create_symlink(outside, library + "/linked.png");
    auto linked = creation("linked", "image/png", "unused", false);
    linked.filePath = library + "/linked.png";
    auto kinds = creation("spawn", "image/png", "unused", false);
    // Outside the library, but in a creation folder directly under the home directory, and
    // therefore a valid source.
    kinds.filePath = home.path() + "/spawner_creations/s/thumb.png";
    write(kinds.filePath, "spawned");

    // One build takes all three. The stray is skipped with a reason. The link is listed as
    // included, yet no `full.png` appears for it, and the page must hold neither the outside
    // file's content nor its path.
    const auto result = gallery.build(project, { stray, linked, kinds }, { .title = "G", .background = "#000" });
    EXPECT_EQ(result.included, (std::vector<std::string> { "linked", "spawn" }));
    EXPECT_EQ(result.skipped, (std::vector<Gallery::SkipNote> { { "stray", "source outside creation folders" } }));
    EXPECT_FALSE(fs::exists(project + "/assets/gallery/linked/full.png"));
    EXPECT_EQ(read(project + "/assets/gallery/spawn/full.png"), "spawned");
    EXPECT_EQ(read(project + "/gallery.html").find("secret"), std::string::npos);
}

TEST_F(GalleryTest, RepairsViewerPathsInTheManifestAndItsInlineCopy)
{
    // One card for each case: a path without an extension gets `.html`; a URL is left alone
    // whatever the case of its scheme; a path with another extension stays; `.HTML` counts as
    // already right; a card without a viewer does not gain one.
    const std::string cards = R"([{"id":"x","viewer":"assets/gallery/x/viewer"},{"id":"h","viewer":"HTTPS:x"},{"id":"p","viewer":"a/b.png"},)"
                              R"({"id":"u","viewer":"A/B.HTML"},{"id":"n"}])";
    write(project + "/assets/gallery/cards.json", cards);
    write(project + "/index.html",
        "<head><script id=\"kiv-cards-data\" type=\"application/json\">[{\"id\":\"y\",\"viewer\":\"v\\/y\\/viewer\"}]</script></head>");
    // The count covers both places: `x` in the manifest file and `y` in the copy inside the page
    // make 2.
    EXPECT_EQ(Gallery::canonicalizeCardsManifest(project), 2);
    auto repaired = manifest();
    EXPECT_EQ(repaired[0]["viewer"], "assets/gallery/x/viewer.html");
    EXPECT_EQ(repaired[1]["viewer"], "HTTPS:x");
    EXPECT_EQ(repaired[2]["viewer"], "a/b.png");
    EXPECT_EQ(repaired[3]["viewer"], "A/B.HTML");
    EXPECT_EQ(repaired[4], json({ { "id", "n" } }));
    EXPECT_NE(read(project + "/index.html").find(R"("viewer": "v\/y\/viewer.html")"), std::string::npos) << read(project + "/index.html");

    // A second run must find nothing to repair and leave both files byte for byte the same, so it
    // can be repeated at will.
    const auto page = read(project + "/index.html");
    const auto file = read(project + "/assets/gallery/cards.json");
    EXPECT_EQ(Gallery::canonicalizeCardsManifest(project), 0);
    EXPECT_EQ(read(project + "/index.html"), page);
    EXPECT_EQ(read(project + "/assets/gallery/cards.json"), file);

    // The script element is never closed, so its data has no known end and is left alone, although
    // `v` lacks its extension. The manifest file is already repaired and adds nothing to the
    // count.
    write(project + "/index.html", "<script id=\"kiv-cards-data\">[{\"id\":\"y\",\"viewer\":\"v\"}]");
    EXPECT_EQ(Gallery::canonicalizeCardsManifest(project), 0);
}

TEST_F(GalleryTest, OutputPathsStayInsideTheProject)
{
    // Leading dots and slashes are stripped, so `../../x` becomes `x.html`, and a path with
    // nothing left falls back to `gallery.html`. `.htm` is accepted as it is, but the ending is
    // compared with case, so `Gallery.HTML` gets a second one.
    const std::pair<std::string, std::string> cases[] = { { "../../x", "x.html" }, { "....", "gallery.html" },
        { "pages/art.htm", "pages/art.htm" }, { "/x/", "x.html" }, { "Gallery.HTML", "Gallery.HTML.html" }, { "", "gallery.html" } };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(Gallery::galleryRelativePath({ .outputPath = given }), expected) << given;
    // Being the index wins over any path given.
    EXPECT_EQ(Gallery::galleryRelativePath({ .setAsIndex = true, .outputPath = "x.html" }), "index.html");

    // The build goes through the same path rule and creates the folders the page needs.
    gallery.build(project, {}, { .title = "G", .background = "#000", .outputPath = "pages/art.htm" });
    EXPECT_TRUE(fs::exists(project + "/pages/art.htm"));
}

TEST_F(GalleryTest, TheGridBuildWritesCardsPageAndManifest)
{
    auto empty = gallery.build(project, {}, { .title = "A & B <C>", .background = "#111" });
    // With no creations the page is still written and makes up the whole count. The manifest
    // becomes an empty array rather than being left out.
    EXPECT_EQ(empty.assetCount, 1);
    EXPECT_EQ(empty.galleryRelativePath, "gallery.html");
    EXPECT_TRUE(empty.included.empty());
    EXPECT_EQ(manifest(), json::array());
    auto page = read(project + "/gallery.html");
    EXPECT_NE(page.find("No creations selected for this gallery."), std::string::npos);
    EXPECT_NE(page.find("<title>A &amp; B &lt;C&gt;</title>"), std::string::npos);
    EXPECT_EQ(page.find("class=\"subtitle\""), std::string::npos);

    auto first = creation("one", "image/png", "one.png");
    // The upper-case extension checks that thumbnails are renamed like the main files: `.JPG` is
    // stored as `thumb.jpg`.
    first.thumbnailPath = library + "/one-thumb.JPG";
    write(*first.thumbnailPath, "thumb");
    auto second = creation("two", "image/jpeg", "two.jpg");
    auto song = creation("song", "audio/mpeg", "song.mp3");
    auto gone = creation("gone", "audio/mpeg", "gone.mp3", false);
    auto sculpture = creation("sc", "model/kiv-sculpture", "sc.glb");
    // `first` is passed twice on purpose. Unlike `addCard`, a build keeps repeats, so four cards
    // come out of six items once `gone` and `sc` are skipped.
    const auto result = gallery.build(project, { first, second, song, gone, sculpture, first }, { .title = "Art", .subtitle = "It's", .background = "#111" });
    // In input order: 2 for `one`, 2 for `two`, whose full picture also serves as its thumbnail, 1
    // for the song, 2 for the repeated `one`, and 1 for the page, 8 in all. Skipped items add
    // nothing.
    EXPECT_EQ(result.assetCount, 2 + 2 + 1 + 2 + 1);
    EXPECT_EQ(result.included, (std::vector<std::string> { "one", "two", "song", "one" }));
    EXPECT_EQ(result.skipped,
        (std::vector<Gallery::SkipNote> { { "gone", "audio file missing" }, { "sc", "unsupported media type: model/kiv-sculpture" } }));
    EXPECT_EQ(read(project + "/assets/gallery/one/thumb.jpg"), "thumb");
    EXPECT_EQ(manifest()[1]["thumb"], "assets/gallery/two/full.jpg");
    EXPECT_EQ(manifest().size(), 4U);
    page = read(project + "/gallery.html");
    EXPECT_NE(page.find("<p class=\"subtitle\">It&#39;s</p>"), std::string::npos);
    EXPECT_NE(page.find("data-kind=\"audio\" data-target=\"assets/gallery/song/audio.mp3\""), std::string::npos);
    // Audio has no picture, so its tile carries the kind as drawn text instead.
    EXPECT_NE(page.find("fill=\"#9aa0a6\">audio</text>"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"assets/gallery/two/full.jpg\" alt=\"Title of two\" loading=\"eager\">"), std::string::npos);

    // A missing picture is worded differently from missing audio, and the source is checked before
    // any folder is made, so none is left behind.
    const auto missing = gallery.build(project, { creation("lost", "image/png", "lost.png", false) }, { .title = "G", .background = "#000" });
    EXPECT_EQ(missing.skipped, (std::vector<Gallery::SkipNote> { { "lost", "source file missing" } }));
    EXPECT_FALSE(fs::exists(project + "/assets/gallery/lost"));
}

TEST_F(GalleryTest, AShowroomBuildKeepsAnExistingPageUnlessItIsTheIndex)
{
    const Gallery::Options options { .title = "Room", .background = "#000", .outputPath = "showroom.html", .layout = Gallery::Layout::showroom };
    // The content is not a showroom page at all, which proves that an existing page is kept
    // without regard to what it holds.
    write(project + "/showroom.html", "my own edited shell");
    const auto result = gallery.build(project, { creation("p", "image/png", "p.png") }, options);
    EXPECT_EQ(result.galleryRelativePath, "showroom.html");
    EXPECT_EQ(read(project + "/showroom.html"), "my own edited shell");
    // Keeping the page does not stop the rest of the build: the manifest and the library scripts
    // are written all the same.
    EXPECT_EQ(manifest().size(), 1U);
    for (const auto& library : siteLibraries())
        EXPECT_EQ(read(project + "/" + std::string(library.path)), library.bytes) << library.path;

    auto asIndex = options;
    // The index is the exception. It replaces what was there, and the `showroom.html` path still
    // set in the copied options no longer counts.
    asIndex.setAsIndex = true;
    write(project + "/index.html", "old index");
    EXPECT_EQ(gallery.build(project, {}, asIndex).galleryRelativePath, "index.html");
    EXPECT_TRUE(Gallery::showroomShellIsCurrent(read(project + "/index.html")));
}

TEST(SiteLibraries, TheBundledScriptsAreTheModuleBuildsThePagesName)
{
    // The entries are looked up by position below, so this has to be a fatal check: a shorter list
    // would be read past its end.
    ASSERT_EQ(siteLibraries().size(), 4U);
    EXPECT_NE(siteLibraries()[0].bytes.find("const t=\"160\""), std::string_view::npos);
    EXPECT_NE(siteLibraries()[1].bytes.find("class GLTFLoader"), std::string_view::npos);
    EXPECT_NE(siteLibraries()[3].bytes.find("ES Module Shims 1.10"), std::string_view::npos);
    // The link climbs one level for each folder the page lies in, three here, and none for a page
    // at the top of the project.
    EXPECT_EQ(linkFromPage("assets/gallery/x/viewer.html", kModuleShimsPath), "../../../assets/lib/es-module-shims.js");
    EXPECT_EQ(linkFromPage("index.html", kThreeModulePath), "assets/lib/three.module.min.js");
}

TEST(ShowroomPage, EscapesItsTextsAndPicksColoursByBackground)
{
    // A light background calls for dark text and dark translucent buttons. The `#0a0a0a` pages
    // below get the opposite set.
    auto page = Gallery::renderShowroomShell({ .title = "A & B <3", .subtitle = "'", .background = "#f4f4f4" });
    EXPECT_NE(page.find("<title>A &amp; B &lt;3</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>A &amp; B &lt;3</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"subtitle\">&#39;</p>"), std::string::npos);
    EXPECT_NE(page.find("--fg: #0a0a0a"), std::string::npos);
    EXPECT_NE(page.find("background: rgba(0,0,0,0.08)"), std::string::npos);
    EXPECT_NE(page.find("href=\"assets/lib/three.module.min.js\""), std::string::npos);
    // The page has to work from the project's own files, so no outside address may appear in it.
    EXPECT_EQ(page.find("https://"), std::string::npos);
    EXPECT_EQ(Gallery::renderShowroomShell({ .title = "T", .background = "#0a0a0a" }).find("class=\"subtitle\""), std::string::npos);
    EXPECT_NE(Gallery::renderShowroomShell({ .title = "T", .background = "#0a0a0a" }).find("rgba(20,20,24,0.7)"), std::string::npos);

    // Exactly six hex digits are read, in either case, with or without `#` and with surrounding
    // spaces trimmed. Short, eight-digit, named and malformed colours all count as dark. Middle
    // grey at 128 is still dark, while yellow is light and blue is not.
    const std::pair<std::string_view, bool> backgrounds[] = { { "#ffffff", true }, { " FFFFFF ", true }, { "#ffff00", true },
        { "#808080", false }, { "#0a0a0a", false }, { "#fff", false }, { "#ffffffff", false }, { "white", false }, { "#gggggg", false },
        { "#0000ff", false }, { "", false } };
    for (const auto& [colour, light] : backgrounds)
        EXPECT_EQ(Gallery::isLightBackground(colour), light) << colour;
}

TEST(ShowroomPage, TheUpgradeBringsOlderShellsUpToDateOnce)
{
    // The starter template's page serves as the older shell. `page` below refers into this list,
    // so the list has to outlive it.
    auto older = templateFiles(WebProjectTemplate::showroom3d, "Old Room");
    const auto index = std::ranges::find(older, std::string("index.html"), &TemplateFile::first);
    ASSERT_NE(index, older.end());
    const auto& page = index->second;
    EXPECT_FALSE(Gallery::showroomShellIsCurrent(page));
    EXPECT_TRUE(Gallery::showroomShellIsCurrent(Gallery::renderShowroomShell({ .title = "T", .background = "#000" })));

    // The upgrade has to be stable: applied to its own output it changes nothing. The old toolbar
    // goes, both its markup and its styles, while the reset button that the page needs is still
    // there.
    const auto once = Gallery::upgradeShowroomShell(page);
    EXPECT_EQ(Gallery::upgradeShowroomShell(once), once);
    EXPECT_EQ(once.find("class=\"toolbar\""), std::string::npos);
    EXPECT_EQ(once.find(".toolbar"), std::string::npos);
    EXPECT_NE(once.find("id=\"btn-reset\""), std::string::npos);
    EXPECT_NE(once.find("class=\"titlebox\""), std::string::npos);

    // Even a freshly rendered page passes through the upgrade, which may rewrite its styles. What
    // counts is that the second pass adds nothing, and that the button colours follow the dark
    // background.
    const auto current = Gallery::renderShowroomShell({ .title = "T", .background = "#0a0a0a" });
    const auto upgraded = Gallery::upgradeShowroomShell(current);
    EXPECT_EQ(Gallery::upgradeShowroomShell(upgraded), upgraded);
    EXPECT_NE(upgraded.find("header { padding: 18px 24px 10px; display: flex; flex-direction: column; gap: 10px; }"), std::string::npos);
    EXPECT_NE(upgraded.find(".hdr-actions button { background: rgba(20,20,24,0.7); color: #f4f4f4; border: 1px solid rgba(255,255,255,0.10);"),
        std::string::npos);

    // A rule marked `!important` is taken as set by hand and survives, while the plain `.cams`
    // rule in the same sheet is replaced by the new one.
    const std::string important = "<style>:root { --bg: #f4f4f4; } header { padding: 0 !important; } .cams { gap: 1px; }</style>";
    const auto kept = Gallery::upgradeShowroomShell(important);
    EXPECT_NE(kept.find("header { padding: 0 !important; }"), std::string::npos);
    EXPECT_NE(kept.find(".cams { display: flex; flex-wrap: wrap;"), std::string::npos);
    EXPECT_EQ(Gallery::upgradeShowroomShell("<p>nothing to do</p>"), "<p>nothing to do</p>");
    // Without a bottom bar or a body end the block stays.
    const std::string stranded = "<div class=\"nowplaying\"><span id=\"np-title\"></span></div>\n<p>x</p>";
    EXPECT_EQ(Gallery::upgradeShowroomShell(stranded), stranded);
}

TEST(ShowroomPage, ViewerPagesGetTheModuleShimBeforeEachImportMap)
{
    test::TempDir home;
    const auto project = home.path() + "/p";
    // A project without a gallery folder is no error and yields 0.
    EXPECT_EQ(Gallery::patchViewerImportMapsForIOS(project), 0);
    const std::string map = "<script type=\"importmap\">{}</script>";
    // Three pages: `a` has two import maps and no shim, `b` already loads the shim, and `c` has no
    // map and needs none.
    write(project + "/assets/gallery/a/viewer.html", "<head>" + map + map + "</head>");
    write(project + "/assets/gallery/b/viewer.html", "<head>" + map + "<script src=\"es-module-shims.js\"></script></head>");
    write(project + "/assets/gallery/c/viewer.html", "<head></head>");
    // The result counts pages, not maps: `a` gets two script tags and still counts once.
    EXPECT_EQ(Gallery::patchViewerImportMapsForIOS(project), 1);
    const auto patched = read(project + "/assets/gallery/a/viewer.html");
    const std::string shim = "<script async src=\"../../../assets/lib/es-module-shims.js\"></script>\n        ";
    EXPECT_EQ(patched, "<head>" + shim + map + shim + map + "</head>");
    // The tags would point at nothing without the script, so patching also puts it into the
    // project.
    EXPECT_TRUE(fs::exists(project + "/assets/lib/es-module-shims.js"));
    EXPECT_EQ(Gallery::patchViewerImportMapsForIOS(project), 0);
}

// The creations list as the program hands it over.
class ListedCreations final : public CreationsSource {
public:
    // Hands out a copy, so a caller's list is not disturbed when the test changes `list`
    // afterwards.
    std::vector<CreationItem> items() const override { return list; }
    // No change is ever announced. The tests set `list` directly and then call the tool, which has
    // to read the items anew on each call.
    Subscription onChange(std::function<void()>) override { return {}; }
    bool remove(std::string_view) override { return false; }
    std::vector<CreationItem> list;
};

// Adds a real store, its templates and the tools on top of the gallery fixture. Later members are
// built from earlier ones, so their order matters: the tools come last because they take the
// stores, the creations, the queue and the gallery.
class GalleryToolTest : public GalleryTest {
protected:
    // Parses with exceptions on, so a reply that is not JSON fails the test at once.
    json call(json args) const { return json::parse(tools.execute("web_gallery_create", args)); }

    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    WebTemplateStore templates { { .templatesDir = home.path() + "/templates", .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} } };
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    ListedCreations creations;
    WebDesignerTools tools { store, templates, { .source = creations, .mainQueue = queue, .gallery = gallery } };
};

TEST_F(GalleryToolTest, BuildsTheGalleryFromTheCreationsList)
{
    const auto id = store.createProject("Bakery", WebProjectTemplate::blank).id;
    const auto dir = store.projectDir(id);
    // The list is still empty here, and no IDs were passed to choose from.
    EXPECT_EQ(call({ { "project_id", id } })["error"], "no creations to include — open the apps to make some, or pass creation_ids explicitly");
    creations.list = { creation("b", "image/png", "b.png"), creation("a", "audio/mpeg", "a.mp3") };

    // The layout name is matched whatever its case and reported in lower case. The `skipped`
    // member is left out when nothing was skipped.
    auto room = call({ { "project_id", id }, { "layout", "SHOWROOM" } });
    EXPECT_EQ(room["gallery_path"], "showroom.html");
    EXPECT_EQ(room["layout"], "showroom");
    EXPECT_FALSE(room.contains("skipped"));
    EXPECT_EQ(room["included_count"], room["included_ids"].size());
    // A layout that is not a string falls back to the grid instead of failing. The second round
    // finds `gallery.html` from the first, hence `overwrite`.
    for (const json& layout : { json::array({ "showroom" }), json(3) }) {
        auto grid = call({ { "project_id", id }, { "layout", layout }, { "overwrite", true } });
        EXPECT_EQ(grid["layout"], "grid") << layout;
        EXPECT_EQ(grid["gallery_path"], "gallery.html");
        EXPECT_EQ(grid["set_as_index"], false);
    }
    // No title was passed, so the project's name heads the page.
    EXPECT_NE(read(dir + "/gallery.html").find("<h1>Bakery</h1>"), std::string::npos);

    // A file already where the grid page goes is left as it is unless the call asks for it to be replaced.
    ASSERT_TRUE(store.writeFile(id, "about.html", "<p>mine</p>"));
    // Null stands for leaving the argument out. Only a real boolean true permits replacing: the
    // string `true` is refused just like false.
    for (const json& overwrite : { json(nullptr), json("true"), json(false) }) {
        json args = { { "project_id", id }, { "output_path", "about.html" } };
        if (!overwrite.is_null())
            args["overwrite"] = overwrite;
        EXPECT_EQ(call(args), (json { { "ok", false }, { "error", "output_path " + dir + "/about.html already exists and was left as it is: name a path "
                                                                     "where nothing is yet, or pass overwrite: true to replace it" } }))
            << overwrite;
    }
    EXPECT_EQ(read(dir + "/about.html"), "<p>mine</p>");
    EXPECT_EQ(call({ { "project_id", id }, { "output_path", "about.html" }, { "overwrite", true } })["gallery_path"], "about.html");
    EXPECT_NE(read(dir + "/about.html").find("<h1>Bakery</h1>"), std::string::npos);

    // The order asked for wins over the order of the list, which is `b`, `a`. Unknown, empty and
    // non-text IDs are dropped without failing the call.
    auto picked = call({ { "project_id", id }, { "creation_ids", { "a", "unknown", 4, "", "b" } }, { "overwrite", true } });
    EXPECT_EQ(picked["included_ids"], json({ "a", "b" }));
    // Compared by its beginning only. `gallery.html` exists by now and `overwrite` is not given,
    // so this also shows that the empty selection is reported before the existing page.
    EXPECT_EQ(call({ { "project_id", id }, { "creation_ids", { "unknown" } } })["error"].get<std::string>().rfind("no creations to include", 0), 0U);

    // The background goes into the style sheet, where escaping for HTML text would not help, so a
    // value that is no plain colour is replaced by the default `#0a0a0a`.
    auto hostile = call({ { "project_id", id }, { "background", "#000</style><script>x" }, { "title", "" }, { "overwrite", true } });
    ASSERT_EQ(hostile["ok"], true);
    const auto page = read(dir + "/gallery.html");
    EXPECT_NE(page.find("--bg: #0a0a0a;"), std::string::npos);
    EXPECT_EQ(page.find("<script>x"), std::string::npos);

    // Removes the file of `b` while its entry stays in the list. The call still succeeds with `a`
    // alone and reports why `b` was left out.
    std::filesystem::remove(creations.list[0].filePath);
    auto skipped = call({ { "project_id", id }, { "overwrite", true } });
    EXPECT_EQ(skipped["skipped"], json::parse(R"([{"id":"b","reason":"source file missing"}])"));
    EXPECT_EQ(skipped["included_count"], 1);
    EXPECT_EQ(call({ { "project_id", "nope" } })["error"], "project not found: nope");
    EXPECT_EQ(call(json::object())["error"], "missing 'project_id'");
    EXPECT_TRUE(WebDesignerTools::definition("web_gallery_create"));
}

} // namespace
} // namespace kiv::webdesigner
