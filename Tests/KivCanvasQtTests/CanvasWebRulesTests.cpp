// The canvas web view's rules: where the policy goes in a page, the swap
// script's JSON literal, which requests and links go through, and the
// stream state machine that decides between loads and swaps.

#include "KivCanvasQt/CanvasWebCoordinator.h"
#include "KivCanvasQt/CanvasWebRules.h"

#include "KivBase/NlohmannJson.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::canvas::views {
namespace {

// Tests the web view's decisions without running a browser. The rule functions keep no state: a
// page, fragment or scheme goes in and an answer comes out. CanvasWebCoordinator does keep state:
// make() takes a view's first inputs, and each later update() compares the new inputs with the
// remembered ones and returns what to do, which may be to load a page, swap a fragment, or change
// whether the page runs. The tests call make() before the first update() and read only the
// returned actions.
const std::string kMeta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kContentSecurityPolicy) + "\">";

TEST(CanvasWebRulesTest, ThePolicyIsThePagesFirstElement)
{
    // A policy in a meta element doesn't cover what stands before it, so it goes ahead of any
    // element. Only a doctype stays in front, in any letter case and even after a byte order mark
    // and white space, since text before it would put the page in quirks mode. A doctype that is
    // never closed gets the policy at the end of the text.
    const std::pair<std::string, std::string> cases[] = {
        { "<!DOCTYPE html><p>x</p>", "<!DOCTYPE html>" + kMeta + "<p>x</p>" },
        { "\xEF\xBB\xBF\n  <!doctype HTML>\n<html>", "\xEF\xBB\xBF\n  <!doctype HTML>" + kMeta + "\n<html>" },
        { "<html><head><script>1</script>", kMeta + "<html><head><script>1</script>" },
        { "<svg></svg>", kMeta + "<svg></svg>" },
        { "", kMeta },
        { "<!DOCTYPE html", "<!DOCTYPE html" + kMeta },
    };
    for (const auto& [page, served] : cases)
        EXPECT_EQ(withContentSecurityPolicy(page), served) << page;
    EXPECT_NE(std::string(kContentSecurityPolicy).find("form-action 'none';"), std::string::npos);
    EXPECT_NE(std::string(kContentSecurityPolicy).find("img-src data: blob:;"), std::string::npos);
    EXPECT_NE(std::string(kContentSecurityPolicy).find("media-src data:;"), std::string::npos);
}

TEST(CanvasWebRulesTest, TheSwapCarriesTheFragmentAsAJsonString)
{
    // Holds a quote, a backslash, a line break and closing script tags, which would break a script
    // put together without escaping.
    std::string fragment = "<svg><text>\"quoted\" \\ back\nline</script><script>alert(1)</script></text></svg>";
    auto script = fragmentSwapScript(fragment);
    ASSERT_TRUE(script);
    ASSERT_TRUE(script->starts_with("var _x="));
    auto end = script->find(";var _c=document.getElementById('svg-container');if(_c)_c.innerHTML=_x.s;");
    ASSERT_NE(end, std::string::npos);
    // 7 is the length of "var _x=". Parsing what lies between it and the next statement compares
    // the value, so the choice of escapes is left open.
    auto literal = nlohmann::json::parse(script->substr(7, end - 7));
    EXPECT_EQ(literal, (nlohmann::json { { "s", fragment } }));
    EXPECT_EQ(script->find('\n'), std::string::npos);
    // The byte 0xff never occurs in UTF-8, so there is no JSON string for this fragment and no
    // script is returned.
    EXPECT_FALSE(fragmentSwapScript("<svg>\xff</svg>"));
}

TEST(CanvasWebRulesTest, OnlyTheCanvasSchemeIsReachedAndOnlyWebLinksLeave)
{
    // Schemes are compared without regard to letter case.
    for (const auto* scheme : { "kiv-canvas", "KIV-CANVAS", "data", "blob" })
        EXPECT_TRUE(allowsCanvasRequest(scheme)) << scheme;
    for (const auto* scheme : { "http", "https", "file", "ws", "wss", "ftp", "qrc", "chrome", "about", "" })
        EXPECT_FALSE(allowsCanvasRequest(scheme)) << scheme;
    EXPECT_TRUE(opensInBrowser("https"));
    EXPECT_TRUE(opensInBrowser("HTTP"));
    for (const auto* scheme : { "file", "kiv-canvas", "javascript", "mailto" })
        EXPECT_FALSE(opensInBrowser(scheme)) << scheme;
}

// The defaults describe an active tab whose page has finished loading, with no stream running; a
// fragment marks a stream.
CanvasWebInputs page(std::string html, std::optional<std::string> fragment = std::nullopt, bool active = true, bool loading = false)
{
    return { std::move(html), std::move(fragment), active, loading };
}

TEST(CanvasWebCoordinatorTest, APageLoadsOnceAndAnUnchangedPageNeverAgain)
{
    CanvasWebCoordinator coordinator;
    EXPECT_EQ(coordinator.make(page("A")).load, "A");
    // make() already remembered page A, so the first update with it has nothing to load.
    EXPECT_FALSE(coordinator.update(page("A")).load);
    EXPECT_EQ(coordinator.update(page("B")).load, "B");
    EXPECT_FALSE(coordinator.update(page("B")).load);
}

TEST(CanvasWebCoordinatorTest, AStreamLoadsItsPageOnceThenSwapsEachNewFragment)
{
    CanvasWebCoordinator coordinator;
    (void)coordinator.make(page("<p>before</p>"));
    int loads = 0;
    int swaps = 0;
    // Round 0 brings a new page and loads it. Rounds 1 to 9 change only the fragment, which gives
    // nine swaps.
    for (int i = 0; i < 10; ++i) {
        auto actions = coordinator.update(page("STREAM", "<svg>" + std::to_string(i) + "</svg>"));
        loads += actions.load ? 1 : 0;
        swaps += actions.swapFragment ? 1 : 0;
        EXPECT_FALSE(actions.load && actions.swapFragment);
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(swaps, 9);
    // The same fragment again does nothing; one arriving while the page still
    // loads reloads it instead of swapping.
    auto same = coordinator.update(page("STREAM", "<svg>9</svg>"));
    EXPECT_FALSE(same.load || same.swapFragment);
    EXPECT_EQ(coordinator.update(page("STREAM", "<svg>10</svg>", true, true)).load, "STREAM");
    // The stream ends: the final page loads; a later stream starts with a load.
    EXPECT_EQ(coordinator.update(page("FINAL")).load, "FINAL");
    // The page was loaded before, but only the latest one is remembered, and that is now FINAL.
    EXPECT_EQ(coordinator.update(page("STREAM", "<svg>a</svg>")).load, "STREAM");
}

TEST(CanvasWebCoordinatorTest, AViewMadeDuringAStreamLoadsItsPageOnce)
{
    CanvasWebCoordinator coordinator;
    EXPECT_EQ(coordinator.make(page("STREAM", "<svg>1</svg>")).load, "STREAM");
    // make() remembers the fragment as well, so repeating it causes no swap.
    auto first = coordinator.update(page("STREAM", "<svg>1</svg>"));
    EXPECT_FALSE(first.load || first.swapFragment);
    EXPECT_EQ(coordinator.update(page("STREAM", "<svg>2</svg>")).swapFragment, "<svg>2</svg>");
}

TEST(CanvasWebCoordinatorTest, TheTabStateIsAppliedOnlyWhenItChanges)
{
    CanvasWebCoordinator coordinator;
    (void)coordinator.make(page("A"));
    // resume has three states: empty for no change, false to pause and true to run. EXPECT_FALSE
    // checks that it is empty, while a comparison with false checks that a pause was asked for.
    EXPECT_FALSE(coordinator.update(page("A", std::nullopt, true)).resume);
    EXPECT_EQ(coordinator.update(page("A", std::nullopt, false)).resume, false);
    auto repeated = coordinator.update(page("B", std::nullopt, false));
    EXPECT_FALSE(repeated.resume);
    // An inactive tab still loads a changed page.
    EXPECT_EQ(repeated.load, "B");
    EXPECT_EQ(coordinator.update(page("B", std::nullopt, true)).resume, true);
    // Static, so the answer depends on the exposure alone and not on any remembered tab state.
    EXPECT_EQ(CanvasWebCoordinator::windowExposureChanged(false).resume, false);
}

} // namespace
} // namespace kiv::canvas::views
