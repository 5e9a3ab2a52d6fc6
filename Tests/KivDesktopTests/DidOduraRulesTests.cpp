// The module workspace's rules without a window: the install-error card made
// from what the loader reports, the build-output reader, and the poses of
// the dream field's motes and the module orb.

#include "KivDidOdura/LoaderError.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivBase/Files.h"
#include "KivDidOduraWorkspace/DraftFiles.h"
#include "KivDidOduraWorkspace/DreamScene.h"
#include "KivDidOduraWorkspace/IconCatalog.h"
#include "KivDidOduraWorkspace/InstallError.h"
#include "KivDidOduraWorkspace/SketchTheater.h"

#include "KivTestSupport/TempDir.h"
#include "KivTheme/LayoutKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv::didodura::workspace {
namespace {

// Feeds fixed input to the workspace's window-free functions and compares what comes back, mostly
// through tables of cases. Build output is read by InstallError::lastError, and
// InstallError::fromLoader turns a LoaderError into a card whose summary carries the same kind of
// line. The scene tests pass the time in as a number, so a pose can be checked at a chosen second
// without a clock. The tests share no state and need no order among themselves; the file cache is
// made fresh inside its own test, over a temporary folder.
TEST(InstallErrorTest, TheReaderFindsTheLastErrorLineStandardErrorFirst)
{
    struct Case {
        const char* out;
        const char* err;
        std::optional<std::string> expected;
    };
    // The text after "error:" is kept and the file position dropped, but a "CMake Error at" line
    // is kept whole, without its carriage return. Standard output counts when standard error holds
    // no error line: "make: *** [all] Stopped" is none, so "only stdout" wins there. Within one
    // stream the last diagnostic wins, as "last" does over "first".
    const Case cases[] = {
        { "", "Error: Build failed", "Build failed" },
        { "", "/d/App.cpp:3:9: error: expected ';' before '}'\n", "expected ';' before '}'" },
        // A diagnostic with nothing after it is passed over.
        { "", "/d/App.cpp:1:1: error: the real one\n/d/App.cpp:2:1: error:\n", "the real one" },
        { "", "/d/App.cpp:1:10: fatal error: Charts.h: No such file or directory", "Charts.h: No such file or directory" },
        { "", "clang: error: linker command failed", "linker command failed" },
        { "", "CMake Error at CMakeLists.txt:5 (add_library):\r\n  Cannot find source file", "CMake Error at CMakeLists.txt:5 (add_library):" },
        { "a.cpp:1:1: error: from stdout", "b.cpp:1:1: error: from stderr", "from stderr" },
        { "a.cpp:1:1: error: only stdout", "make: *** [all] Stopped", "only stdout" },
        { "a.cpp:1:1: error: first\na.cpp:9:1: error: last", "", "last" },
        { "all good", "warning: unused", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallError::lastError(c.out, c.err), c.expected) << c.err << " | " << c.out;
}

TEST(InstallErrorTest, ABuildFailureNamesTheDraftAndAMissingHeaderGetsTheLinkableHint)
{
    // The first argument is standard output and the second standard error, the same order
    // lastError takes. The leading spaces and closing newlines are there to be trimmed.
    auto error = LoaderError::buildFailed("  [1/2] Building CXX object\n", "/d/App.cpp:1:10: fatal error: Charts.h: No such file or directory\n");
    auto card = InstallError::fromLoader(error, "Weather");
    EXPECT_EQ(card.title, "Weather \u2014 build failed");
    // The reader's line comes first, then a blank line and the hint, which quotes the header's
    // name taken from the compiler's message.
    EXPECT_EQ(card.summary, "Charts.h: No such file or directory\n\n'Charts.h' isn't linkable from a Vaz Evuvi bundle. Available: KivAppKit, "
                            "KivAppControl, KivTheme, KivGeometry, KivArtRenderers \u2014 plus system libraries (the C++ standard library, Qt, \u2026).");
    // Both streams are trimmed and joined with a blank line between them, standard output first,
    // although the summary looks at standard error first.
    EXPECT_EQ(card.fullText, "[1/2] Building CXX object\n\n/d/App.cpp:1:10: fatal error: Charts.h: No such file or directory");

    // Output made of white space counts as no output, so both texts fall back to their constants
    // instead of showing an empty card.
    auto silent = InstallError::fromLoader(LoaderError::buildFailed(" \n", ""), "Quiet");
    EXPECT_EQ(silent.summary, InstallError::kBuildFailedFallback);
    EXPECT_EQ(silent.fullText, InstallError::kNoBuildOutput);

    // Only the end of a long output is carried, marked as cut.
    std::string longOutput(70 * 1024, 'x');
    // The error line follows 70 * 1024 = 71680 bytes of filler, so it survives only if the cut
    // takes the beginning and keeps the end.
    longOutput += "\nApp.cpp:1:1: error: at the end";
    auto cut = InstallError::fromLoader(LoaderError::buildFailed("", longOutput), "Long");
    EXPECT_TRUE(cut.fullText.starts_with(InstallError::kCutMarker));
    // The byte limit covers the kept tail alone; the marker is added on top of it.
    EXPECT_LE(cut.fullText.size(), InstallError::kMaxFullTextBytes + InstallError::kCutMarker.size());
    EXPECT_TRUE(cut.fullText.ends_with("error: at the end"));
    EXPECT_EQ(cut.summary, "at the end");
}

TEST(InstallErrorTest, EachLoaderFailureHasItsTitleAndSummary)
{
    using Kind = LoaderError::Kind;
    struct Case {
        // Each case holds the error itself, so the loop can also compare the card's full text with
        // that error's own description.
        LoaderError error;
        std::string title;
        std::string summary;
    };
    // Argument order matters in two of the factories. incompatibleKit takes the host's version
    // before the module's, so "2.0", "1.0" reads as built for 1.0 on a 2.0 host. untrustedBundle
    // takes the declared trust, the required trust and then the load path.
    const Case cases[] = {
        { LoaderError::make(Kind::manifestMissing, "/m/manifest.json"), "Manifest not found", "/m/manifest.json" },
        { LoaderError::make(Kind::dlopenFailed, "undefined symbol: x"), "dlopen failed", "undefined symbol: x" },
        { LoaderError::make(Kind::entryPointMissing, "kiv_module_main"), "Entry point missing", language::entryPointMissingText("kiv_module_main") },
        { LoaderError::entryPointFailed(-3), "Module entry point failed", "kiv_module_main returned -3." },
        { LoaderError::incompatibleKit("2.0", "1.0", "Rebuild it."), "Incompatible KivAppKit version", "Module built for kit 1.0; host runs 2.0. Rebuild it." },
        { LoaderError::untrustedBundle("unsigned", "author-signed", "store"), "Bundle trust below loadpath floor",
            "Declared 'unsigned'; 'store' requires 'author-signed' or higher." },
        { LoaderError::make(Kind::bundleEmpty), "Empty bundle", std::string(language::kBundleEmptyText) },
    };
    for (const auto& c : cases) {
        auto card = InstallError::fromLoader(c.error, "Draft");
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(card.summary, c.summary) << c.title;
        // With no build output to show, the full text is the error's description. The draft's
        // name, which a build failure puts in its title, appears in none of these titles.
        EXPECT_EQ(card.fullText, c.error.description()) << c.title;
    }
}

TEST(DreamSceneTest, TheOrbBreathesEveryFourSecondsAndItsArcsTurnSixDegreesASecond)
{
    // Time zero is the middle of a breath, not its low point: breath is 0.5 there, reaches 1.0 a
    // quarter of the way through the four seconds, and is back at 0.5 after all four.
    auto start = orbAt(0);
    EXPECT_DOUBLE_EQ(start.breath, 0.5);
    EXPECT_DOUBLE_EQ(start.glow, 0.8);
    EXPECT_DOUBLE_EQ(start.coreScale, 0.985);
    EXPECT_EQ(start.arcStarts, (std::array<double, 3> { 0, 120, 240 }));
    EXPECT_NEAR(orbAt(1).breath, 1.0, 1e-12);
    EXPECT_NEAR(orbAt(4).breath, 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(orbAt(10).arcStarts[0], 60);
    // Angles keep growing and are not wrapped at 360: the second arc starts at 120 and gains 60 *
    // 6 = 360, which gives 480.
    EXPECT_DOUBLE_EQ(orbAt(60).arcStarts[1], 480);
}

TEST(DreamSceneTest, TheFieldsTintsFollowTheIndexAndEveryMoteStaysNearItsAnchor)
{
    using Tint = Mote::Tint;
    std::vector<Tint> tints;
    for (const auto& mote : Mote::makeField(11))
        tints.push_back(mote.tint);
    // The order matters as well as the counts, since a mote's tint comes from its index: 0 is
    // warm, 1 white, 2 to 4 cool and 5 to 10 accent.
    EXPECT_EQ(tints, (std::vector<Tint> { Tint::warm, Tint::white, Tint::cool, Tint::cool, Tint::cool, Tint::accent, Tint::accent, Tint::accent,
                         Tint::accent, Tint::accent, Tint::accent }));
    EXPECT_TRUE(Mote::makeField(0).empty());
    // A negative count gives an empty field, the same as zero.
    EXPECT_TRUE(Mote::makeField(-2).empty());

    auto field = Mote::makeField(kDreamFieldMotes);
    ASSERT_EQ(field.size(), 64u);
    // The number agrees with the eleven tints above repeating: 64 motes are five rounds with six
    // accents each, plus nine more motes of which four are accent, so 30 + 4 = 34.
    EXPECT_EQ(std::count_if(field.begin(), field.end(), [](const Mote& m) { return m.tint == Tint::accent; }), 34);
    const double width = 800;
    const double height = 600;
    for (const auto& mote : field) {
        // Steps of 0.37 seconds over ten minutes sample each mote about 1,620 times, at points
        // that do not fall on whole seconds.
        for (double t = 0; t < 600; t += 0.37) {
            auto frame = moteAt(mote, width, height, t);
            // Anchors are fractions of the field, so they are multiplied by its size before the
            // drift is measured. For this 800 by 600 field the drift may reach 64 sideways and
            // 44.8 up or down.
            EXPECT_LE(std::abs(frame.x - mote.anchorX * width), 64.0);
            EXPECT_LE(std::abs(frame.y - mote.anchorY * height), 44.8 + 1e-9);
            // The radius swings between 70 percent and the whole of the mote's own radius; the
            // 1e-9 allows for floating-point rounding.
            EXPECT_GE(frame.radius, 0.7 * mote.radius - 1e-9);
            EXPECT_LE(frame.radius, mote.radius + 1e-9);
        }
    }
}

TEST(DraftFilesTest, TheDefaultFileGlyphsAndCodeEndingsFollowThePathsEnding)
{
    using Files = std::vector<std::string>;
    // A source file beats notes and data wherever it stands in the list. Being a code path is not
    // enough: .json and .html endings count as code below, yet main.py and k.hpp are preferred to
    // them. With no source file the first entry is taken, and an empty list gives an empty path.
    EXPECT_EQ(draftfiles::defaultFile(Files { "README.md", "notes.md", "Sources/App.cpp" }), "Sources/App.cpp");
    EXPECT_EQ(draftfiles::defaultFile(Files { "data.json", "main.py" }), "main.py");
    EXPECT_EQ(draftfiles::defaultFile(Files { "a.md", "b.md" }), "a.md");
    EXPECT_EQ(draftfiles::defaultFile(Files { "Resources/x.html", "Sources/k.hpp" }), "Sources/k.hpp");
    EXPECT_EQ(draftfiles::defaultFile(Files {}), "");

    struct Case {
        const char* path;
        const char* glyph;
        bool code;
    };
    // Glyph and code flag are separate answers: x.jsx is code but has the plain document glyph.
    // Endings are compared with their case, so page.HTML is neither a web page nor code, while
    // page.html is both. A path without an ending falls back to the plain document.
    const Case cases[] = {
        { "Sources/App.cpp", "chevron.left.forwardslash.chevron.right", true },
        { "x.jsx", "doc", true },
        { "page.HTML", "doc", false },
        { "page.html", "globe", true },
        { "notes.md", "doc.text", false },
        { "data.json", "curlybraces", true },
        { "app.js", "j.square", true },
        { "LICENSE", "doc", false },
        { "", "doc", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(draftfiles::glyphFor(c.path), c.glyph) << c.path;
        EXPECT_EQ(draftfiles::isCodePath(c.path), c.code) << c.path;
    }
}

TEST(DraftFilesTest, LinesKeepEmptyOnesTheCountDropsThemAndTheNumberColumnWidens)
{
    // A closing line break leaves one more empty line after it, so this text has four lines, two
    // of them not empty.
    EXPECT_EQ(draftfiles::lines("a\n\nb\n"), (std::vector<std::string> { "a", "", "b", "" }));
    EXPECT_EQ(draftfiles::nonEmptyLineCount("a\n\nb\n"), 2u);
    EXPECT_EQ(draftfiles::lines(""), (std::vector<std::string> { "" }));
    // A carriage return with its line feed is one break, not two; a lone carriage return and the
    // Unicode line separator U+2028 break lines too.
    EXPECT_EQ(draftfiles::lines("a\r\nb\rc\u2028d"), (std::vector<std::string> { "a", "b", "c", "d" }));
    // These widths fit 18 plus 8 for each digit of the line count: 99 has two digits and gives 34,
    // 100 and 999 have three and give 42, 1000 has four and gives 50.
    EXPECT_EQ(draftfiles::numberColumnWidth(99), 34);
    EXPECT_EQ(draftfiles::numberColumnWidth(100), 42);
    EXPECT_EQ(draftfiles::numberColumnWidth(999), 42);
    EXPECT_EQ(draftfiles::numberColumnWidth(1000), 50);
}

TEST(DraftFilesTest, TheCacheRereadsAChangedFileAndRefusesWhatItCannotShow)
{
    kiv::test::TempDir folder;
    FileTextCache cache;
    const auto file = folder.path() + "/App.cpp";
    ASSERT_TRUE(base::writeFileAtomically(file, "one"));
    EXPECT_EQ(cache.textOf(file), "one");
    ASSERT_TRUE(base::writeFileAtomically(file, "two lines\n"));
    // The same cache has already answered for this path, so returning the remembered "one" would
    // fail here.
    EXPECT_EQ(cache.textOf(file), "two lines\n");

    // One byte over the limit is the smallest file that must be refused.
    ASSERT_TRUE(base::writeFileAtomically(folder.path() + "/big.txt", std::string(draftfiles::kMaxShownBytes + 1, 'x')));
    EXPECT_EQ(cache.textOf(folder.path() + "/big.txt"), draftfiles::kTooLarge);
    // The byte 0xE9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence that
    // never follows, so the text is not valid UTF-8.
    ASSERT_TRUE(base::writeFileAtomically(folder.path() + "/latin1.txt", "caf\xe9"));
    EXPECT_EQ(cache.textOf(folder.path() + "/latin1.txt"), draftfiles::kUnreadable);
    EXPECT_EQ(cache.textOf(folder.path() + "/missing.txt"), draftfiles::kUnreadable);
    // No path at all is answered like a missing file, with the text to show and not with an error.
    EXPECT_EQ(cache.textOf(std::nullopt), draftfiles::kUnreadable);
}

TEST(SketchTheaterTest, TilesShowFourteenCutLinesAndRevealInAtMostAHundredAndFiftyNineSteps)
{
    std::string thirty;
    for (int line = 1; line <= 30; ++line)
        thirty += "line " + std::to_string(line) + "\n";
    auto shown = displayedSource(thirty);
    // Fourteen lines hold thirteen breaks between them; the last shown line carries none.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 13);
    EXPECT_TRUE(shown.ends_with("line 14"));
    // A cut line is 63 characters plus the ellipsis, 64 in all, so a line of exactly 64 is left as
    // it is.
    EXPECT_EQ(displayedSource(std::string(70, 'w')), std::string(63, 'w') + "\u2026");
    EXPECT_EQ(displayedSource(std::string(64, 'w')), std::string(64, 'w'));
    EXPECT_EQ(displayedSource(""), "");

    EXPECT_EQ(revealStep(79), 1u);
    EXPECT_EQ(revealStep(80), 1u);
    EXPECT_EQ(revealStep(200), 2u);
    // 159 and 160 stand on either side of the critical length: with a step of 1, 159 characters
    // take exactly the 159 steps allowed, while 160 would take one too many and so needs a step of
    // at least 2.
    for (std::size_t length : { 1u, 79u, 159u, 160u, 1000u, 100000u }) {
        // Division rounded up, because a last, shorter piece still costs a step.
        std::size_t steps = (length + revealStep(length) - 1) / revealStep(length);
        EXPECT_LE(steps, 159u) << length;
    }
}

TEST(IconCatalogueTest, TheSearchKeepsTheCategoriesWithMatchingNames)
{
    auto titles = [](const std::vector<IconCategory>& categories) {
        std::vector<std::string> names;
        for (const auto& category : categories)
            names.push_back(category.title);
        return names;
    };
    // Adds up list entries, so an icon that stands in two categories counts twice, as "heart" does
    // below.
    auto count = [](const std::vector<IconCategory>& categories) {
        std::size_t icons = 0;
        for (const auto& category : categories)
            icons += category.icons.size();
        return icons;
    };
    // The query is trimmed first; nothing left means no filter, and the whole catalogue comes
    // back.
    for (auto blank : { "", "   ", " \n\t" }) {
        EXPECT_EQ(filteredIconCategories(blank).size(), 15u);
        EXPECT_EQ(count(filteredIconCategories(blank)), 226u);
    }
    auto fill = filteredIconCategories("fill");
    EXPECT_EQ(fill.size(), 14u);
    auto fillTitles = titles(fill);
    EXPECT_EQ(std::count(fillTitles.begin(), fillTitles.end(), "Direction"), 0);
    EXPECT_EQ(filteredIconCategories("FILL"), fill);
    auto art = std::find_if(fill.begin(), fill.end(), [](const IconCategory& c) { return c.title == "Art & Design"; });
    ASSERT_NE(art, fill.end());
    // The match may lie anywhere in the name, so "circle.lefthalf.filled" is kept. Icons that do
    // not match are dropped from the categories that stay.
    EXPECT_EQ(art->icons, (std::vector<std::string> { "paintbrush.fill", "paintpalette.fill", "circle.lefthalf.filled" }));
    EXPECT_EQ(filteredIconCategories(" Heart "), (std::vector<IconCategory> { { "Mind & Health", { "heart", "heart.fill" } },
                                                     { "Symbols", { "heart", "heart.fill" } } }));
    // A search without a match gives no categories at all, not headings with empty lists.
    EXPECT_TRUE(filteredIconCategories("xyz").empty());
    EXPECT_TRUE(filteredIconCategories("travel").empty());
}

// The picker draws each icon in the icon font: a name the font's table lacks
// would show as an empty cell, and under a search a heading over nothing.
TEST(IconCatalogueTest, EveryIconOfTheCatalogueHasAGlyph)
{
    // An empty string from symbolGlyph counts as a missing name. EXPECT lets the loop go on, so
    // one run lists each missing icon with its category.
    for (const auto& category : allIconCategories())
        for (const auto& icon : category.icons)
            EXPECT_NE(theme::symbolGlyph(icon), "") << category.title << ": " << icon;
}

} // namespace
} // namespace kiv::didodura::workspace
