// The names a draft's display name becomes and the entry file texts built
// from them.

#include "KivDidOdura/Drafts/DraftNames.h"
#include "KivDidOdura/Drafts/DraftScaffolds.h"

#include <gtest/gtest.h>

namespace kiv::didodura {
namespace {

// These tests feed fixed names and pages to functions that return text, and compare the results,
// with no fixture and no shared state. The naming helpers come first, then the entry files and the
// readme, whose class names, escaped literals and raw string delimiters show the same rules at
// work.
TEST(DraftNamesTest, NamesGiveAppIdsAndTypeNames)
{
    struct Case {
        const char* name;
        const char* appId;
        const char* type;
    };
    // Runs of separators become one underscore in the id, and "!" is dropped. In the type every
    // leading digit is spelled out, so 2049 gives TwoZeroFourNine, because a C++ name cannot start
    // with a digit. "App" is added even when the name already ends in it. Names with nothing
    // usable fall back to "untitled" and "DraftApp".
    const Case cases[] = {
        { "Weather Orb", "kiv.draft.weather_orb", "WeatherOrbApp" },
        { "3D  Viewer!", "kiv.draft.3d_viewer", "ThreeDViewerApp" },
        { "42 things to do", "kiv.draft.42_things_to_do", "FourTwoThingsToDoApp" },
        { "my-cool_app", "kiv.draft.my_cool_app", "MyCoolAppApp" },
        { "Café-Log", "kiv.draft.café_log", "CaféLogApp" },
        { "2049", "kiv.draft.2049", "TwoZeroFourNineApp" },
        { "!!!", "kiv.draft.untitled", "DraftApp" },
        { "", "kiv.draft.untitled", "DraftApp" },
        // ½ cannot start a C++ identifier, so the type drops it.
        { "½ cup", "kiv.draft.½_cup", "CupApp" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(draftnames::defaultAppId(c.name), c.appId) << c.name;
        EXPECT_EQ(draftnames::typeName(c.name), c.type) << c.name;
    }
    EXPECT_EQ(draftnames::spellLeadingDigits("½"), "½");
    // Only the digits change: the "nd" after them is kept in lowercase.
    EXPECT_EQ(draftnames::spellLeadingDigits("42nd"), "FourTwond");
}

TEST(DraftNamesTest, LiteralTextIsEscapedAndRawDelimitersGrowPastThePage)
{
    // CR LF together becomes one space, and a lone CR or LF becomes one each, so the literal stays
    // on one source line.
    EXPECT_EQ(draftnames::escapeForCppStringLiteral("a\"b\\c\r\nd\re\nf"), "a\\\"b\\\\c d e f");
    // Control characters are written as three octal digits, the most an octal escape takes, so the
    // "9" that follows stays a character of its own. The input literal is split because a hex
    // escape would otherwise take in the 9.
    EXPECT_EQ(draftnames::escapeForCppStringLiteral(std::string("t\tx\x01" "9", 5)), "t\\011x\\0019");
    // A byte that is not valid UTF-8 turns into the replacement character U+FFFD.
    EXPECT_EQ(draftnames::escapeForCppStringLiteral("bad \xff"), "bad \xef\xbf\xbd");
    EXPECT_EQ(draftnames::rawStringDelimiter("<p>)\"</p>"), "kiv0");
    // A raw string ends at its delimiter between ")" and a quote, so the number goes up until that
    // sequence is not in the text.
    EXPECT_EQ(draftnames::rawStringDelimiter("x)kiv0\"y"), "kiv1");
    EXPECT_EQ(draftnames::rawStringDelimiter("x)kiv0\" )kiv1\""), "kiv2");
}

TEST(DraftScaffoldsTest, TheEntryFilesCarryTheLiteralsTheContractsRead)
{
    // Quotes and a line break in the name test all its uses: the class becomes SayHiNowApp, while
    // the display name keeps its quotes, escaped, and turns the break into a space.
    scaffolds::EntryFileInput input { "Say \"hi\"\nnow", "kiv.draft.say_\"hi\"", "shippingbox" };
    auto plain = scaffolds::plainEntryFile(input);
    EXPECT_NE(plain.find("class SayHiNowApp final : public kiv::desktop::DesktopApp"), std::string::npos) << plain;
    EXPECT_NE(plain.find("std::string id() const override { return \"kiv.draft.say_\\\"hi\\\"\"; }"), std::string::npos);
    EXPECT_NE(plain.find("std::string displayName() const override { return \"Say \\\"hi\\\" now\"; }"), std::string::npos);
    EXPECT_NE(plain.find("\n    std::string icon() const override { return \"shippingbox\"; }\n"), std::string::npos);
    EXPECT_NE(plain.find("KivAppRegistry::shared().registerApp(std::make_shared<SayHiNowApp>())"), std::string::npos);
    EXPECT_NE(plain.find("\"Edit ModuleEntry.cpp to fill this in.\""), std::string::npos);
    EXPECT_EQ(plain.find("QtWebEngine"), std::string::npos);
    EXPECT_FALSE(plain.ends_with("\n"));

    input.icon = "doc.richtext";
    // The page contains the end mark of kiv0, so the literal has to be opened and closed with
    // kiv1.
    auto canvas = scaffolds::canvasEntryFile(input, "<p>)kiv0\"</p>");
    EXPECT_NE(canvas.find("kSayHiNowAppCanvasHTML = R\"kiv1(<p>)kiv0\"</p>)kiv1\";"), std::string::npos) << canvas;
    EXPECT_NE(canvas.find("return \"doc.richtext\"; }"), std::string::npos);
    auto resource = scaffolds::canvasResourceEntryFile(input);
    // This variant refers to the page as a file in the module's resource folder.
    EXPECT_NE(resource.find("kiv::module::resourceDir() + \"/canvas-source.html\""), std::string::npos);
    EXPECT_NE(resource.find("settings.playbackRequiresUserGesture: false"), std::string::npos);

    // The readme is Markdown, so the quotes in the heading are not escaped as they are in the C++
    // files.
    EXPECT_TRUE(scaffolds::readme("Say \"hi\"", false).starts_with("# Say \"hi\"\n\n"));
    EXPECT_EQ(scaffolds::readme("x", false).find("promoted from a canvas snapshot"), std::string::npos);
    EXPECT_NE(scaffolds::readme("x", true).find("promoted from a canvas snapshot"), std::string::npos);
}

} // namespace
} // namespace kiv::didodura
