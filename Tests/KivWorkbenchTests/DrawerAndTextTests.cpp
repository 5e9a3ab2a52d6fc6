#include "KivWorkbench/DrawerRules.h"
#include "KivWorkbench/TranscriptText.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::workbench::test {
namespace {

TEST(DrawerRulesTest, ClicksDragsAndTheCloseButtonFollowTheHandleRules)
{
    // Closed with 500 remembered and room for 300: opens at 300, keeps 500.
    EXPECT_EQ(toggled(0, 500, 300), (DrawerHeights { 300, std::nullopt }));
    EXPECT_EQ(toggled(0, 0, 600), (DrawerHeights { 280, std::nullopt }));
    EXPECT_EQ(toggled(-5, 0, 600), (DrawerHeights { 280, std::nullopt }));
    // Open at 220: remembered, then closed.
    EXPECT_EQ(toggled(220, 500, 600), (DrawerHeights { 0, 220 }));
    EXPECT_DOUBLE_EQ(draggedHeight(200, -50, 600), 250);
    EXPECT_DOUBLE_EQ(draggedHeight(200, 300, 600), 0);
    EXPECT_DOUBLE_EQ(draggedHeight(200, -900, 600), 600);
    EXPECT_EQ(dragEnded(0, 600), (DrawerHeights { 0, std::nullopt }));
    EXPECT_EQ(dragEnded(250, 600), (DrawerHeights { 250, 250 }));
    // What is remembered stays within 100 and the room.
    EXPECT_EQ(dragEnded(30, 600), (DrawerHeights { 30, 100 }));
    EXPECT_EQ(closed(900, 541), (DrawerHeights { 0, 541 }));
    // A collapsed bar leaves 48 more; only a shrinking room lowers the drawer.
    EXPECT_DOUBLE_EQ(drawerRoom(541, false), 589);
    EXPECT_DOUBLE_EQ(drawerRoom(541, true), 541);
    EXPECT_DOUBLE_EQ(clampedToRoom(589, 541), 541);
    EXPECT_DOUBLE_EQ(clampedToRoom(300, 541), 300);
}

TEST(TranscriptTextTest, ReasoningIsHiddenTheTextTrimmedAndALongMessageBounded)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "<think>x</think>", "" },
        { "Hi <think>still thinking", "Hi" },
        { "  A<think>one</think> B <think>two</think>C\n", "A B C" },
        // A close tag before the open tag stops the pairing.
        { "a </think> b <think> c", "a </think> b" },
        { "plain", "plain" },
    };
    for (const auto& [content, shown] : cases)
        EXPECT_EQ(displayedText(content, 1024), shown) << content;

    std::string huge(40, 'x');
    huge += "\xC3\xA9tail";
    auto shown = displayedText(huge, 41);
    EXPECT_EQ(shown, std::string(40, 'x') + "\n\n" + std::string(kTooLongNotice)) << "never half a character";
    EXPECT_EQ(displayedText(std::string(20, 'y'), 20), std::string(20, 'y'));
}

TEST(TranscriptTextTest, AttachmentsComeInRowsOfFour)
{
    using Rows = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(rowsOf(7, 4), (Rows { { 0, 4 }, { 4, 7 } }));
    EXPECT_EQ(rowsOf(4, 4), (Rows { { 0, 4 } }));
    EXPECT_EQ(rowsOf(0, 4), Rows {});
}

} // namespace
} // namespace kiv::workbench::test
