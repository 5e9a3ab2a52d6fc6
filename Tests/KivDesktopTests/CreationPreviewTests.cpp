// What the gallery's preview card shows of an entry, a particle piece's
// summary from its composition file, the inline 3D preview's page, and the
// rule that keeps a creation's page off this machine and the local network.

#include "KivAppControl/AppHooks.h"
#include "KivBase/Files.h"
#include "KivCreationsWeb/CreationPageRule.h"
#include "KivDesktop/Creations/CreationRouter.h"
#include "KivDesktop/Creations/PreviewCardFacts.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

// The main file has the same path for every item, so an image path that differs from it can only
// have come from the thumbnail.
GalleryEntry item(std::string mediaType, std::optional<std::string> thumbnail = std::nullopt)
{
    return { imagegen::CreationItem { .id = "c", .title = "", .filePath = "/art/c/main.bin", .thumbnailPath = std::move(thumbnail),
        .mediaType = std::move(mediaType) } };
}

// Wraps a library record instead of a creation item; the entry holds one or the other, and its
// label and title follow from which one it is.
GalleryEntry record(std::optional<std::string> prompt)
{
    return { imagelibrary::ImageRecord { .uuid = "u", .prompt = std::move(prompt), .backend = "flux", .filePath = "/lib/u.png" } };
}

} // namespace

// The media type picks the label, glyph and button, while the body may also depend on whether
// there is a thumbnail.
TEST(CreationPreviewCard, EachKindHasItsPreviewLabelGlyphAndCanvasButton)
{
    using previewcard::Body;
    struct Case {
        GalleryEntry entry;
        std::string label;
        Body body;
        std::string glyph;
        std::string button;
        std::string icon;
    };
    // The pairs to watch: a spawner is interactive with a thumbnail, but an empty path counts as
    // none and leaves the glyph. A sculpture stays a glyph even with a thumbnail. "Audio/mpeg" is
    // not taken as audio, because the match is case-sensitive, so it gets the general picture row.
    const Case cases[] = {
        { record("a fox"), "Image", Body::picture, "photo", "Open in Canvas", "rectangle.expand.vertical" },
        { item("model/kiv-spawner", "/t.png"), "Spawner", Body::interactive3D, "circle.grid.cross", "Open in Spawner", "circle.grid.cross" },
        { item("model/kiv-spawner", ""), "Spawner", Body::glyph, "circle.grid.cross", "Open in Spawner", "circle.grid.cross" },
        { item("model/kiv-intersector"), "Intersector", Body::glyph, "cube.transparent.fill", "Open in Intersector", "cube.transparent" },
        { item("model/kiv-sculpture", "/t.png"), "Sculpture", Body::glyph, "cube.transparent", "Open in Canvas", "rectangle.expand.vertical" },
        { item("model/kiv-vovuvirodi"), "Creation", Body::interactive3D, "photo", "Open in Canvas", "rectangle.expand.vertical" },
        { item("model/kiv-halftone", "/t.png"), "3D Divezode", Body::interactive3D, "circle.hexagongrid.fill", "Open in Canvas", "rectangle.expand.vertical" },
        { item("audio/mpeg", "/cover.png"), "Audio", Body::audio, "music.note", "Open in Canvas", "rectangle.expand.vertical" },
        { item("video/mp4"), "Creation", Body::picture, "photo", "Open in Canvas", "rectangle.expand.vertical" },
        { item("Audio/mpeg"), "Creation", Body::picture, "photo", "Open in Canvas", "rectangle.expand.vertical" },
    };
    for (const auto& c : cases) {
        auto kind = previewcard::kind(c.entry);
        // A record has no item and so no media type; the check keeps the failure text from
        // dereferencing null.
        const auto name = c.entry.id() + " " + (c.entry.item() ? c.entry.item()->mediaType : "record");
        EXPECT_EQ(kind.label, c.label) << name;
        EXPECT_EQ(previewcard::body(c.entry), c.body) << name;
        EXPECT_EQ(kind.glyphName, c.glyph) << name;
        EXPECT_EQ(kind.canvasButtonLabel, c.button) << name;
        EXPECT_EQ(kind.canvasButtonIcon, c.icon) << name;
    }
    // The glyph kinds and sounds read no picture; the rest their thumbnail first.
    EXPECT_EQ(previewcard::imagePath(item("model/kiv-sculpture", "/t.png")), std::nullopt);
    // The cover is there and is still not used, since a sound has its own body.
    EXPECT_EQ(previewcard::imagePath(item("audio/wav", "/cover.png")), std::nullopt);
    // Without a thumbnail the main file itself is offered, even for a video.
    EXPECT_EQ(previewcard::imagePath(item("video/mp4")), "/art/c/main.bin");
    EXPECT_EQ(previewcard::imagePath(item("model/kiv-trace", "/t.png")), "/t.png");
}

// Titles are for one line of a card, and pills come as two rows, both present even when one is
// empty.
TEST(CreationPreviewCard, TitlesAndPillsReadAsTheCardShowsThem)
{
    // A title is cut only when it is longer than 80 characters, and then to 77 plus the ellipsis.
    // So 100 characters become 78, while 80 stay as they are.
    const std::string hundred(100, 'x');
    EXPECT_EQ(previewcard::displayTitle(record(hundred)), std::string(77, 'x') + "…");
    EXPECT_EQ(previewcard::displayTitle(record(std::string(80, 'y'))), std::string(80, 'y'));
    // The carriage return and line feed together become one space, not two.
    EXPECT_EQ(previewcard::displayTitle(record("two\r\nlines")), "two lines");
    // With no prompt, or an empty one, the title falls back to the label of the kind.
    EXPECT_EQ(previewcard::displayTitle(record(std::nullopt)), "Image");
    EXPECT_EQ(previewcard::displayTitle(record("")), "Image");
    EXPECT_EQ(previewcard::displayTitle(item("audio/wav")), "Audio");

    using Rows = std::vector<std::vector<std::string>>;
    // The record was given no size, and it still shows as 0×0. An item behaves differently, as the
    // song below shows.
    EXPECT_EQ(previewcard::metaPills(record("p")), (Rows { { "0×0", "flux" }, {} }));
    // One side of 0 is enough to drop an item's size pill, so 300 appears nowhere. The length of
    // 12.6 seconds is rounded to 13, not cut to 12.
    GalleryEntry song { imagegen::CreationItem { .id = "s", .title = "Night", .width = 0, .height = 300, .backend = "Suno", .model = "v4",
        .mediaType = "audio/mpeg", .durationSeconds = 12.6 } };
    EXPECT_EQ(previewcard::metaPills(song), (Rows { { "Audio", "Suno" }, { "v4", "13s" } }));
    // An item without backend, model or length gets no empty pills for them; its second row is
    // just empty.
    GalleryEntry picture { imagegen::CreationItem { .id = "p", .width = 1024, .height = 768, .mediaType = "image/png" } };
    EXPECT_EQ(previewcard::metaPills(picture), (Rows { { "Creation", "1024×768" }, {} }));
}

// The summary is built from loosely checked JSON: a missing or wrongly typed part counts as
// absent, and only text that is not a JSON object gives no summary at all.
TEST(CreationPreviewCard, AParticlePieceIsSummarisedFromItsCompositionFile)
{
    // In the first case three library entries give "3 assets", one key gives the singular "1 asset
    // key", and the tracks come out in alphabetical order although the file has speed first. Parts
    // with a count of zero are left out, except the assets and the duration. A missing colour
    // mode, or one stored as text, reads as Duo, while a number outside the known modes, such as 7
    // or -1, reads as "Color".
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { R"({"library":[1,2,3],"timeline":{"duration":12.5,"asset":[{}],"camera":[{},{}],"scalars":{"speed":[],"alpha":[]}},
             "appearance":{"colorMode":3},"audio":{"segments":[{}]}})",
            "3 assets · 12.5s · 1 asset key · 2 camera keys\nRainbowShift color · Audio: 1 segment · Tracks: alpha, speed" },
        { R"({"library":[1]})", "1 asset · 0.0s\nDuo color" },
        { R"({"timeline":{"duration":3},"appearance":{"colorMode":7}})", "0 assets · 3.0s\nColor color" },
        { R"({"appearance":{"colorMode":-1}})", "0 assets · 0.0s\nColor color" },
        { R"({"appearance":{"colorMode":"3"},"library":"many","timeline":[]})", "0 assets · 0.0s\nDuo color" },
        { R"({"audio":{"segments":[{},{}]},"timeline":{"asset":[{},{}]}})", "0 assets · 0.0s · 2 asset keys\nDuo color · Audio: 2 segments" },
        { "[1,2]", std::nullopt },
        { "{not json", std::nullopt },
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(previewcard::compositionSummary(json), expected) << json;

    kiv::test::TempDir folder;
    ASSERT_TRUE(base::createDirectories(folder.file("piece")));
    // The composition is looked for beside the main file, in the same folder. The main file itself
    // is never written here and is not needed.
    GalleryEntry piece { imagegen::CreationItem { .id = "v", .filePath = folder.file("piece/main.json"), .mediaType = "model/kiv-vovuvirodi" } };
    EXPECT_EQ(previewcard::richSummary(piece), std::nullopt) << "no composition file";
    ASSERT_TRUE(base::writeFileAtomically(folder.file("piece/composition.json"), R"({"library":[1]})"));
    // The same entry that had no summary a moment ago has one now, so the missing file was not
    // remembered.
    EXPECT_EQ(previewcard::richSummary(piece), "1 asset · 0.0s\nDuo color");
    // The copy differs in its media type alone and points at the same folder, where a readable
    // composition lies.
    GalleryEntry other = piece;
    std::get<imagegen::CreationItem>(other.payload).mediaType = "model/kiv-trace";
    EXPECT_EQ(previewcard::richSummary(other), std::nullopt) << "only particle pieces have one";
    // A file past the limit is not read at all.
    std::string large = R"({"library":[1],"pad":")" + std::string(previewcard::kLargestComposition, ' ') + "\"}";
    // The padding alone is as long as the limit, so the JSON around it takes the file past it. The
    // text is still valid and holds one asset, so the size is the only reason for getting no
    // summary.
    ASSERT_TRUE(base::writeFileAtomically(folder.file("piece/composition.json"), large));
    EXPECT_EQ(previewcard::richSummary(piece), std::nullopt);
}

// Each step adds a better source and leaves the earlier ones in place, so the answers show the
// order of preference and not just what happens to exist.
TEST(CreationPreviewCard, TheInline3DPagePrefersThePiecesPlayerThenABuilderThenTheCard)
{
    kiv::test::TempDir folder;
    ASSERT_TRUE(base::createDirectories(folder.file("piece")));
    appcontrol::Creations3DRendererRegistry renderers;
    imagegen::CreationItem piece { .id = "v", .filePath = folder.file("piece/main.json"), .mediaType = "model/kiv-vovuvirodi" };
    EXPECT_EQ(CreationRouter::previewPage(piece, renderers, "Creation", "#fff"), std::nullopt) << "no player, builder or picture";
    // Picture bytes in a file named .json: the card recognises the PNG by its content, since the
    // name says otherwise.
    ASSERT_TRUE(base::writeFileAtomically(folder.file("piece/main.json"), kiv::test::testPNG(4, 4)));
    auto card = CreationRouter::previewPage(piece, renderers, "<Creation>", "#123456");
    ASSERT_TRUE(card);
    EXPECT_NE(card->find("data:image/png;base64,"), std::string::npos);
    // The title goes into HTML, so its angle brackets have to arrive escaped.
    EXPECT_NE(card->find("&lt;Creation&gt;"), std::string::npos);
    // The builder is found by the exact media type and gets the item's id, "v", from which it
    // makes the page.
    renderers.registerBuilder("model/kiv-vovuvirodi", [](const std::string& id) { return std::optional<std::string>("<p>built " + id + "</p>"); });
    EXPECT_EQ(CreationRouter::previewPage(piece, renderers, "Creation", "#fff"), "<p>built v</p>");
    // The player is a file in the piece's folder. It wins although the builder is still
    // registered.
    ASSERT_TRUE(base::writeFileAtomically(folder.file("piece/player.html"), "<p>player</p>"));
    EXPECT_EQ(CreationRouter::previewPage(piece, renderers, "Creation", "#fff"), "<p>player</p>");
    // This item shares the folder that holds the player, so only its type keeps the player away.
    // No builder is registered for it, and the picture in the main file gives it the card, which
    // is why the result can be dereferenced.
    imagegen::CreationItem trace { .id = "t", .filePath = folder.file("piece/main.json"), .mediaType = "model/kiv-trace" };
    EXPECT_EQ(CreationRouter::previewPage(trace, renderers, "3D Trace", "#fff")->find("<p>player</p>"), std::string::npos)
        << "only a particle piece has a player";
}

// The decision is made from the URL and the creation's own folder, and covers file, web and socket
// addresses alike.
TEST(CreationPagePolicy, APageReachesItsFolderAndTheWebButNeverThisMachineOrTheLocalNetwork)
{
    kiv::test::TempDir folder;
    const auto own = folder.file("piece");
    ASSERT_TRUE(base::createDirectories(own));
    ASSERT_TRUE(base::createDirectories(folder.file("other")));
    // Both files exist, so a refusal below comes from where the file lies and not from its
    // absence.
    ASSERT_TRUE(base::writeFileAtomically(own + "/texture.png", "x"));
    ASSERT_TRUE(base::writeFileAtomically(folder.file("other/secret.txt"), "x"));
    const std::pair<QString, bool> cases[] = {
        { "data:text/html,hi", true },
        { "blob:https://localhost/1234", true },
        { QUrl::fromLocalFile(QString::fromStdString(own + "/texture.png")).toString(), true },
        { QUrl::fromLocalFile(QString::fromStdString(own + "/../other/secret.txt")).toString(), false },
        { QUrl::fromLocalFile(QString::fromStdString(folder.file("other/secret.txt"))).toString(), false },
        { "file:///etc/passwd", false },
        { "https://cdn.example.com/three.module.js", true },
        { "http://127.0.0.1:1984/v1/health", false },
        { "https://localhost/", false },
        { "http://api.localhost/", false },
        { "http://10.0.0.8/", false },
        { "http://192.168.1.1/", false },
        { "http://172.20.1.1/", false },
        { "http://169.254.169.254/latest/meta-data", false },
        { "http://100.101.102.103/", false },
        { "http://0.0.0.0:1984/", false },
        { "http://[::1]:1984/", false },
        { "http://[fe80::1]/", false },
        { "http://[::ffff:127.0.0.1]/", false },
        { "ws://127.0.0.1:1984/v1/events", false },
        { "wss://relay.example.org/", true },
        { "ftp://example.com/", false },
        { "qrc:/qt/qml/Kiv/Desktop/Main.qml", false },
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(allowsCreationPageRequest(QUrl(url), own), allowed) << url.toStdString();
    // An empty folder must not act as a prefix of every path; the file asked for exists and was
    // allowed just above.
    EXPECT_FALSE(allowsCreationPageRequest(QUrl::fromLocalFile(QString::fromStdString(own + "/texture.png")), "")) << "no folder, no files";
}

} // namespace kiv::desktop::test
