/*
 * Checks how card layouts travel to and from their JSON files, and how a default placement turns
 * into a frame. CardPersistence derives one file name per app id inside the layout folder, writes
 * the snapshot there, and gives it back only if the whole file has the expected shape. CardDefault
 * needs no file: it is resolved against a canvas size by arithmetic alone.
 */
#include "KivAppKit/CardDefault.h"
#include "KivAppKit/CardPersistence.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::appkit {
namespace {

// The two cards differ in every field, with a fractional x, a height of 0 and opposite flags, so a
// value that is rounded, swapped or lost shows up when the loaded snapshot is compared.
CardLayoutSnapshot twoCards(std::string appID)
{
    return { std::move(appID),
        { { "notes", { 20, 20, 240, 0, false, true, 0 } }, { "clock", { 560.5, 256, 240, 200, true, false, 1 } } } };
}

TEST(CardPersistenceTest, ASlashedAppIdIsOneSortedPrettyFileInsideTheLayoutFolderAndSavesByteIdentically)
{
    kiv::test::TempDir data;
    CardPersistence persistence(data.path());
    ASSERT_TRUE(persistence.save(twoCards("notes/today")));
    auto path = data.path() + "/layout/notes_today.json";
    auto first = base::readFile(path);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*persistence.layoutPath("notes/today"), path);
    // Keys sorted in every object, one member per line.
    EXPECT_LT(first->find("\"appID\""), first->find("\"cards\""));
    EXPECT_LT(first->find("\"clock\""), first->find("\"notes\""));
    EXPECT_LT(first->find("\"collapsed\""), first->find("\"height\""));
    EXPECT_LT(first->find("\"y\""), first->find("\"zIndex\""));
    // Four spaces before a second-level key mean an indent of two per level.
    EXPECT_NE(first->find("\n    \"clock\": {\n"), std::string::npos) << *first;

    // Saving equal content must give equal bytes, so nothing that varies between saves may enter
    // the file.
    ASSERT_TRUE(persistence.save(twoCards("notes/today")));
    EXPECT_EQ(*base::readFile(path), *first);
    EXPECT_EQ(persistence.load("notes/today"), twoCards("notes/today"));

    // "a/b" and "a_b" share a file; ids that look like paths stay in the folder.
    EXPECT_EQ(*persistence.layoutPath("a/b"), *persistence.layoutPath("a_b"));
    // Slashes become underscores while dots stay, so the result is a single file name with no
    // folder steps in it. For ".." the name is the two dots followed by ".json".
    EXPECT_EQ(*persistence.layoutPath("../../etc/passwd"), data.path() + "/layout/.._.._etc_passwd.json");
    EXPECT_EQ(*persistence.layoutPath(".."), data.path() + "/layout/...json");
}

TEST(CardPersistenceTest, LoadingAcceptsExtraKeysAndAnEmptyCardMapAndRefusesAnyMissingOrWrongTypedField)
{
    kiv::test::TempDir data;
    CardPersistence persistence(data.path());
    auto write = [&](const std::string& text) { ASSERT_TRUE(base::writeFileAtomically(*persistence.layoutPath("app"), text)); };
    // Leaves out "visible" and the braces on purpose: each text below adds the field where the
    // card should be complete and omits it where it should be refused.
    const std::string card = R"("x": 1, "y": 2, "width": 3, "height": 4, "collapsed": false, "zIndex": 0)";

    write(R"({"appID": "stored-as-is", "cards": {}})");
    auto empty = persistence.load("app");
    ASSERT_TRUE(empty);
    // The id comes from the file, not from the argument of load().
    EXPECT_EQ(empty->appID, "stored-as-is");
    EXPECT_TRUE(empty->cards.empty());

    // Unknown keys are ignored both beside the cards and inside one.
    write(R"({"appID": "app", "version": 9, "cards": {"a": {)" + card + R"(, "visible": true, "tint": "red"}}})");
    ASSERT_TRUE(persistence.load("app"));

    struct Case {
        const char* name;
        std::string text;
    };
    // Each text breaks one rule. In the first, card "a" is complete and only "b" lacks a field,
    // yet the whole layout is refused, not just that card.
    const Case refused[] = {
        { "one card lacks visible",
            R"({"appID": "app", "cards": {"a": {)" + card + R"(, "visible": true}, "b": {)" + card + "}}}" },
        { "fractional zIndex", R"({"appID": "app", "cards": {"a": {"x": 1, "y": 2, "width": 3, "height": 4, "collapsed": false, "visible": true, "zIndex": 0.5}}})" },
        { "no cards", R"({"appID": "app"})" },
        { "not JSON", "{" },
    };
    for (const auto& c : refused) {
        write(c.text);
        EXPECT_FALSE(persistence.load("app")) << c.name;
    }
    // A layout that was never saved gives the same empty answer as a refused one, so callers can
    // fall back to defaults in both cases.
    EXPECT_FALSE(persistence.load("never-saved"));
}

TEST(CardPersistenceTest, DeletingALayoutThatDoesNotExistSucceedsAndCreatesTheFolder)
{
    kiv::test::TempDir data;
    // This folder does not exist yet, so deleting has to create it along with its layout folder.
    CardPersistence persistence(data.path() + "/fresh");
    ASSERT_TRUE(persistence.deleteLayout("nothing"));
    EXPECT_TRUE(std::filesystem::is_directory(data.path() + "/fresh/layout"));
    ASSERT_TRUE(persistence.save(twoCards("x")));
    ASSERT_TRUE(persistence.deleteLayout("x"));
    EXPECT_FALSE(std::filesystem::exists(data.path() + "/fresh/layout/x.json"));
}

TEST(CardDefaultTest, PlacementsResolveAgainstTheCanvasAndNeverComeCloserThanThePaddingToTheTopLeft)
{
    struct Case {
        const char* name;
        CardDefault placement;
        CardSize canvas;
        CardFrame frame;
    };
    // An explicit position is taken as it is, even below the padding of 20. Top right gives 800 -
    // 240 - 20 = 540. On the small canvas, centring gives (220 - 200) / 2 = 10 and (130 - 100) / 2
    // = 15, and both are raised to 20.
    const Case cases[] = {
        { "position", CardDefault::at(5, 7, 100, 50), { 800, 600 }, { { 5, 7 }, { 100, 50 } } },
        { "top left", CardDefault::topLeft(100), { 800, 600 }, { { 20, 20 }, { 100, 0 } } },
        { "top right", CardDefault::topRight(240, 200), { 800, 600 }, { { 540, 20 }, { 240, 200 } } },
        { "top right, canvas narrower than card + 40", CardDefault::topRight(240, 200), { 270, 600 }, { { 20, 20 }, { 240, 200 } } },
        { "center", CardDefault::center(200, 100), { 800, 600 }, { { 300, 250 }, { 200, 100 } } },
        { "center, small canvas", CardDefault::center(200, 100), { 220, 130 }, { { 20, 20 }, { 200, 100 } } },
        { "center, intrinsic height counts as 0", CardDefault::center(200), { 800, 600 }, { { 300, 300 }, { 200, 0 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.placement.resolve(c.canvas), c.frame) << c.name;
    // Leaving out the height is what marks it as intrinsic; resolve() then reports it as 0.
    EXPECT_TRUE(CardDefault::center(200).intrinsicHeight());
    EXPECT_FALSE(CardDefault::topRight(240, 200) == CardDefault::topRight(240, 201));
}

} // namespace
} // namespace kiv::appkit
