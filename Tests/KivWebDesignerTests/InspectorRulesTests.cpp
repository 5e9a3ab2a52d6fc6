// How the inspector presents a creation and names a new stylesheet.

#include "KivWebDesigner/Inspector/InspectorRules.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace kiv::webdesigner::inspector {
namespace {

// Tables of input and expected answer pin down the small rules behind the inspector: which glyph
// and label a media type or template source gets, how dock sizes are summed up, and what typed
// text becomes a swatch, a stylesheet path or a domain. The tests share no fixture or state, so
// they can run in any order. The icon test alone writes to disk, in a temporary folder, and the
// password test samples a random generator and judges the spread. Where a rule has an edge, the
// tables usually hold a row on each side of it.
TEST(InspectorRules, ACreationsKindFollowsTheFirstMatchingMediaTypeTest)
{
    // The row "audio/model" fits both the audio and the model rule and comes out as audio, so the
    // audio test has to run first. Matching is case-sensitive: "Audio/mpeg" misses it and falls
    // through to the image default, as do video and the empty type.
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        { "audio/mpeg", "music.note", "audio" },
        { "audio/model", "music.note", "audio" },
        { "model/gltf-binary", "cube", "3D" },
        { "application/vnd.usdz", "cube", "3D" },
        { "Audio/mpeg", "photo", "image" },
        { "video/mp4", "photo", "image" },
        { "image/png", "photo", "image" },
        { "", "photo", "image" },
    };
    for (const auto& [type, glyph, label] : cases) {
        const auto kind = creationKind(type);
        EXPECT_EQ(kind.glyph, glyph) << type;
        EXPECT_EQ(kind.label, label) << type;
    }
}

TEST(InspectorRules, OnlyTheExactArtTypesHaveAnEditorAndTheDragTextIsThePrefixAndTheID)
{
    EXPECT_EQ(nativeEditorLabel("model/kiv-halftone"), "Edit in Divezode");
    EXPECT_EQ(nativeEditorAppID("model/kiv-halftone"), "ai.qavo.apps.halftone");
    EXPECT_EQ(nativeEditorLabel("model/kiv-intersector"), "Edit in Intersector");
    // The type is compared whole, with no case folding and no trimming, so a capitalised name or
    // one trailing space gives no editor. An unlisted type under the same "model/kiv-" prefix
    // gives none either.
    EXPECT_EQ(nativeEditorLabel("model/KIV-HALFTONE"), std::nullopt);
    EXPECT_EQ(nativeEditorLabel("model/kiv-halftone "), std::nullopt);
    EXPECT_EQ(nativeEditorLabel("model/kiv-sculpture"), std::nullopt);
    EXPECT_EQ(creationDragText("7f3a09bc-sunset"), "kiv-creation:7f3a09bc-sunset");
}

TEST(InspectorRules, ATemplatesSymbolAndBadgeFollowItsSource)
{
    // With the flag false, the badge is the source text unchanged, so "Import" keeps its capital.
    // The symbol lookup is case-sensitive and gives "doc" to a source it does not know.
    const std::tuple<std::string_view, bool, std::string_view, std::string_view> cases[] = {
        { "builtin", true, "doc.text.fill", "Built-in" },
        { "url", false, "globe", "url" },
        { "import", false, "tray.and.arrow.down", "import" },
        { "Import", false, "doc", "Import" },
        { "gallery", false, "doc", "gallery" },
    };
    for (const auto& [source, builtin, symbol, badge] : cases) {
        EXPECT_EQ(templateSymbol(source), symbol) << source;
        EXPECT_EQ(templateBadge(source, builtin), badge) << source;
    }
}

TEST(InspectorRules, TheDockSummaryRoundsTheSizesAndKeepsTheRatioOfTheUnroundedOnes)
{
    EXPECT_EQ(dockRangeSummary(33, 132), "33 \u2192 132 px \u00b7 4.0\u00d7");
    EXPECT_EQ(dockRangeSummary(200, 200), "200 \u2192 200 px \u00b7 1.0\u00d7");
    // The ratio comes from the sizes as given: 100 / 32.5 is 3.08 and prints as 3.1, while the
    // rounded 33 that is displayed would have given 3.0.
    EXPECT_EQ(dockRangeSummary(32.5, 100), "33 \u2192 100 px \u00b7 3.1\u00d7");
    // A minimum of zero or less cannot be divided by in a useful way, so the ratio is given as 1.0
    // while the sizes still print as they are.
    EXPECT_EQ(dockRangeSummary(0, 132), "0 \u2192 132 px \u00b7 1.0\u00d7");
    EXPECT_EQ(dockRangeSummary(-4, 132), "-4 \u2192 132 px \u00b7 1.0\u00d7");
    // The bound is the minimum size held between 24 and 360: 12 is raised to 24, 100 passes
    // through and 500 is lowered to 360.
    EXPECT_EQ(dockMaxLowerBound(12), 24);
    EXPECT_EQ(dockMaxLowerBound(100), 100);
    EXPECT_EQ(dockMaxLowerBound(500), 360);
}

TEST(InspectorRules, ASwatchIsAHashAndThreeOrSixHexDigitsAndTheHalftoneBlockFollowsTheManifest)
{
    // Blanks around the text are dropped, and a three-digit colour doubles each digit, so "#abc"
    // becomes 0xaabbcc. The whole text has to match: "#000;}</style>" begins with a good colour
    // but is refused for what follows it. Colour names and other digit counts give no swatch.
    const std::pair<std::string_view, std::optional<std::uint32_t>> swatches[] = {
        { " #FFF ", 0xffffff }, { "#1a1a2e", 0x1a1a2e }, { "\t#abc", 0xaabbcc }, { "red", std::nullopt }, { "#12345", std::nullopt },
        { "#000;}</style>", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& [typed, rgb] : swatches)
        EXPECT_EQ(swatchRGB(typed), rgb) << typed;
    // The kind is compared without regard to case, and a badge counts when it begins with
    // "halftone", not when the word comes later. The manifest has to be an array at the top, so a
    // lone object or text that does not parse answers false.
    EXPECT_TRUE(manifestHasHalftoneCards(R"([{"kind":"image"},{"kind":"Halftone"}])"));
    EXPECT_TRUE(manifestHasHalftoneCards(R"([{"kind":"image","badge":"halftone-v2"}])"));
    EXPECT_FALSE(manifestHasHalftoneCards(R"([{"kind":"image","badge":"my halftone"}])"));
    EXPECT_FALSE(manifestHasHalftoneCards(R"({"kind":"halftone"})"));
    EXPECT_FALSE(manifestHasHalftoneCards("not json"));
}

TEST(InspectorRules, StylesheetsAreCSSFilesInCodePointOrder)
{
    // Folders are left out even when named like a stylesheet, as "old.css" is, and the ending
    // counts in any case, which lets "css/Print.CSS" in while "site.scss" stays out.
    const std::vector<WebProjectFile> listed = { { .path = "style.css" }, { .path = "index.html" }, { .path = "css", .isDirectory = true },
        { .path = "old.css", .isDirectory = true }, { .path = "site.scss" }, { .path = "css/Print.CSS" }, { .path = "a.css" },
        { .path = "Q.css" }, { .path = "css/a.css" }, { .path = "noext" } };
    std::vector<std::string> paths;
    for (const auto& file : stylesheets(listed))
        paths.push_back(file.path);
    // Code point order puts capitals before small letters: "Q.css" comes before "a.css", and
    // "css/Print.CSS" before "css/a.css".
    EXPECT_EQ(paths, (std::vector<std::string> { "Q.css", "a.css", "css/Print.CSS", "css/a.css", "style.css" }));
}

TEST(InspectorRules, ANewStylesheetsPathIsTrimmedAndEndsInCSS)
{
    // The ending is added, never swapped for the one typed, so "main.less" becomes
    // "main.less.css". A path that already ends in .css, in any case, is kept as typed.
    const std::pair<std::string_view, std::string_view> accepted[] = {
        { " about ", "about.css" },
        { "styles/main.less", "styles/main.less.css" },
        { "Styles/Main.CSS", "Styles/Main.CSS" },
        { "\tcss/print\n", "css/print.css" },
    };
    for (const auto& [typed, path] : accepted) {
        auto made = newStylesheetPath(typed);
        ASSERT_TRUE(made) << typed;
        EXPECT_EQ(*made, path);
    }
    // Blank names, a step up to the parent folder, absolute paths and empty segments are refused
    // outright, not tidied into something usable.
    for (std::string_view refused : { "", "   \n", "../outside", "/etc/x.css", "css//x.css" })
        EXPECT_FALSE(newStylesheetPath(refused)) << refused;
    // The length is judged after the ending is added: 251 letters plus ".css" make 255 and pass,
    // while 252 make 256 and are refused.
    EXPECT_TRUE(newStylesheetPath(std::string(251, 'a')));
    EXPECT_FALSE(newStylesheetPath(std::string(252, 'a')));
    EXPECT_EQ(newStylesheetContent("about.css"), "/* about.css */\n");
}

TEST(InspectorRules, ACustomDomainIsStoredBareAndOnlyWhenItIsAHostName)
{
    const std::tuple<std::string_view, std::optional<std::string>, bool> cases[] = {
        { "  https://Site.example.com/ ", "Site.example.com", true },
        { "http://shop.example.org//", "shop.example.org", true },
        { "www.https://example.com", "www.example.com", true },
        { "HTTPS://x", "HTTPS://x", false },
        { "https://", std::nullopt, false },
        { " // ", std::nullopt, false },
        { "localhost", "localhost", false },
        { "example.com:8443", "example.com:8443", false },
        { "example.com/blog", "example.com/blog", false },
        { "my site.com", "my site.com", false },
    };
    for (const auto& [typed, stored, isHost] : cases) {
        const auto domain = normalizedCustomDomain(typed);
        EXPECT_EQ(domain, stored) << typed;
        // The optional is tested first because an input that trims away to nothing has no value to
        // hand to isDomainName.
        EXPECT_EQ(domain && isDomainName(*domain), isHost) << typed;
    }
}

TEST(InspectorRules, GeneratedSitePasswordsAreSixteenCharactersSpreadEvenlyOverTheAlphabet)
{
    std::map<char, int> counts;
    constexpr int passwords = 10'000;
    for (int i = 0; i < passwords; ++i) {
        auto password = generateSitePassword();
        ASSERT_TRUE(password);
        ASSERT_EQ(password->size(), kSitePasswordLength);
        for (char c : *password)
            ++counts[c];
    }
    // A character gets an entry only once it has been seen, so equal sizes, together with the
    // membership check below, mean that the whole alphabet turned up. A character listed twice in
    // the alphabet would make this fail.
    ASSERT_EQ(counts.size(), kSitePasswordAlphabet.size());
    const double mean = double(passwords) * kSitePasswordLength / kSitePasswordAlphabet.size();
    for (const auto& [letter, count] : counts) {
        EXPECT_NE(kSitePasswordAlphabet.find(letter), std::string_view::npos) << letter;
        // Ten percent leaves room for chance over 10,000 passwords but not for a skewed draw.
        // Taking a random byte modulo an alphabet of 62, for example, would give the first 8
        // letters 5 chances in 256 and the rest 4, about 21 percent above the mean.
        EXPECT_NEAR(count, mean, mean * 0.1) << letter;
    }
}

TEST(InspectorRules, ASiteIconIsAnImageFileOfAtMostFiveMebibytes)
{
    kiv::test::TempDir folder;
    auto write = [&](const std::string& name, std::size_t bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is returned. The bytes are plain x's, so the accepted icons below pass
        // on name and size, not on their contents.
        std::ofstream(folder.file(name), std::ios::binary) << std::string(bytes, 'x');
        return folder.file(name);
    };
    EXPECT_TRUE(checkSiteIcon(write("icon.PNG", 10)));
    // A file of exactly the limit is accepted; one byte more is refused in the list below.
    EXPECT_TRUE(checkSiteIcon(write("icon.webp", kMaxSiteIconBytes)));
    EXPECT_TRUE(checkSiteIcon(write("favicon.ico", 10)));
    // A wrong ending, one byte too many, a path with no file and a folder are all refused with the
    // same message.
    for (const auto& refused : { write("notes.txt", 10), write("huge.jpg", kMaxSiteIconBytes + 1), folder.file("missing.png"), folder.path() }) {
        auto checked = checkSiteIcon(refused);
        ASSERT_FALSE(checked) << refused;
        EXPECT_EQ(checked.error().message, "Not an image file.");
    }
}

} // namespace
} // namespace kiv::webdesigner::inspector
