// The module workspace's submit sheet in the running desktop under Xvfb,
// over drafts the assistant makes through the forge's MCP route: the Submit
// pill opens it; the handle is claimed into the test keychain; the price is
// stored on the draft; the sources are scanned off the main thread; Submit
// puts the draft in the queue that the Mods app's My Submissions lists; a
// queue that cannot be written keeps Submit; and the dock's "Submit to Vir
// Urodo" opens the sheet of the draft with that id.

#include "DidOduraWorkspaceFixture.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDidOdura/HandleClaim.h"
#include "KivDidOduraWorkspace/Submit/SubmitSheetModel.h"
#include "KivKeychain/Keychain.h"
#include "KivTheme/Theme.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QQuickWindow>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

using didodura::workspace::SubmitSheetModel;

// Drives the submit sheet through one desktop that all tests of the suite share. A test typically
// makes a draft with the assistant's tools, opens its sheet, works it with clicks and keys, and
// compares what the items show with the draft store, the queue or the files on disk. Drafts and
// queue entries outlive a test, so tests use their own draft names and put back the theme or the
// queue's file after changing them. SetUp clears the claimed handle and TearDown closes the sheet.
// Waits follow the actions whose effects arrive later, such as the scan.
class SubmitSheetDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_workspace = std::make_unique<DidOduraWorkspace>(); }
    static void TearDownTestSuite() { s_workspace.reset(); }
    static DidOduraWorkspace& ws() { return *s_workspace; }

    void SetUp() override
    {
        ws().openFromBar();
        // A handle claimed by an earlier test would otherwise carry over and enable Submit from
        // the start. Tests that are not about claiming call claimLocally themselves before they
        // open the sheet.
        ws().program.app->forge().services().handleClaim().clearLocalClaim();
    }
    // Runs even when an ASSERT has ended the test early, so the next one does not find a sheet
    // left open.
    void TearDown() override { ws().model().closeSubmitSheet(); }

    static virurodo::ModuleSubmissionsStore& queue() { return ws().program.app->virUrodo().submissions(); }
    // The cast gives null while no sheet is open, which is why the waits test sheet() together
    // with the panel.
    static SubmitSheetModel* sheet() { return qobject_cast<SubmitSheetModel*>(ws().model().submitSheet()); }
    static QString text(const char* name) { return ws().textOf(name); }
    static bool shows(const char* name) { return ws().shows(name); }

    // The assistant makes a draft; the person opens its sheet with the pill.
    static nlohmann::json draftWithSheet(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        auto draft = ws().toolJSON("forge_draft_create", { { "name", name } });
        EXPECT_TRUE(draft.is_object()) << draft;
        // The files go in before the sheet opens, so that the scan started by opening it sees
        // them. The call names no draft, so it has to follow the creation of the one it is meant
        // for.
        for (const auto& [path, content] : files)
            EXPECT_EQ(ws().tool("forge_file_write", { { "path", path }, { "content", content } }).substr(0, 5), "Wrote");
        // The pill acts on the draft the workspace shows, so the new name must be there before the
        // click. This is an EXPECT because ASSERT needs a function that returns void, and this one
        // returns the draft.
        EXPECT_TRUE(waitFor([&] { return ws().textOf("kiv.didodura.name").toStdString() == name; }));
        openSheet();
        return draft;
    }
    static void openSheet()
    {
        ws().click("kiv.didodura.submit");
        ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.panel") && sheet(); }));
        // Summary, findings and the state of Submit depend on the finished scan. Callers can read
        // them without a wait of their own once this has passed. A scan that fails must end too,
        // or the wait runs out.
        ASSERT_TRUE(waitFor([] { return !sheet()->scanning(); }));
    }
    // The person scrolls the sheet until the item shows, and clicks it.
    static void clickInSheet(const char* name)
    {
        reveal(name);
        ws().click(name);
    }
    static void reveal(const char* name)
    {
        auto* target = ws().item(name);
        ASSERT_TRUE(target) << name;
        auto* flick = ws().item("kiv.didodura.submitSheet.scroll")->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(flick);
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        // Mapping to the content rather than to the view gives a position that does not depend on
        // how far the sheet is scrolled already.
        const auto at = target->mapToItem(content, QPointF(0, 0));
        const auto room = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        // Puts the item 40 below the top edge where the scroll range allows it. With a room of
        // 300, an item at 30 gives -10 and so 0, one at 200 gives 160, and one at 500 gives 460
        // and so 300. The max above keeps room from going negative when the content is shorter
        // than the view, since clamp needs its low bound not to exceed its high one.
        flick->setProperty("contentY", std::clamp(at.y() - 40, 0.0, room));
    }
    // The person clicks the field, selects what it holds and types over it.
    static void typeInto(const char* name, const QString& typed)
    {
        clickInSheet(name);
        // The keys are sent to the window, which passes them to the item with the focus. Sent too
        // early, they would be typed somewhere else.
        ASSERT_TRUE(waitFor([&] { return ws().item(name)->hasActiveFocus(); }));
        QTest::keyClick(ws().window(), Qt::Key_A, Qt::ControlModifier);
        // The field is empty for a moment before the new text, so whatever listens to it sees the
        // empty text and then each longer prefix of what is typed.
        QTest::keyClick(ws().window(), Qt::Key_Backspace);
        for (auto character : typed.toLatin1())
            QTest::keyClick(ws().window(), character);
    }
    static void claim(const QString& typed)
    {
        typeInto("kiv.didodura.submitSheet.handleField", typed);
        clickInSheet("kiv.didodura.submitSheet.claim");
    }
    static std::int64_t storedPrice(const std::string& id)
    {
        for (const auto& draft : ws().store().drafts())
            if (draft.id.text() == id)
                return draft.priceCents;
        // An unknown id gives -1, which cannot be mistaken for the 0 of a free draft.
        return -1;
    }
    static const virurodo::Submission* queued(const std::string& id)
    {
        // The pointer leads into the list being searched, so it is good only until the queue next
        // changes. Waits therefore call this again on each look instead of keeping an earlier
        // result.
        for (const auto& submission : queue().submissions())
            if (submission.id == id)
                return &submission;
        return nullptr;
    }

    static inline std::unique_ptr<DidOduraWorkspace> s_workspace;
};

TEST_F(SubmitSheetDesktopTest, ThePillsSheetClaimsTheHandleAndSubmitsToTheQueue)
{
    auto draft = draftWithSheet("Weather");
    // The queue knows a submission by this id. The mod id made from the handle, here
    // @maker-one/weather, is what the sheet shows, and it is not used to find the entry.
    const auto target = draft["targetAppId"].get<std::string>();
    ASSERT_EQ(target, "kiv.draft.weather");
    EXPECT_EQ(text("kiv.didodura.submitSheet.title"), "Submit to Vir Urodo");
    EXPECT_EQ(text("kiv.didodura.submitSheet.subtitle"), "Pre-flight for \u201cWeather\u201d");
    EXPECT_EQ(text("kiv.didodura.submitSheet.modId.value"), "(claim a handle first)");
    EXPECT_FALSE(ws().item("kiv.didodura.submitSheet.submit")->isEnabled()) << "no handle yet";
    EXPECT_EQ(text("kiv.didodura.submitSheet.summary"), "0 blockers, 0 warnings, 0 info");
    EXPECT_TRUE(shows("kiv.didodura.submitSheet.noPrior"));

    // The spaces and the @ are dropped before the claim: the keychain holds "maker-one", and the
    // sheet puts the @ back when it shows the handle.
    claim(" @maker-one ");
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.handle"); }));
    EXPECT_EQ(text("kiv.didodura.submitSheet.handle"), "@maker-one");
    auto stored = ws().program.app->core().shared->keychain->get(didodura::HandleClaim::kKeychainService, didodura::HandleClaim::kClaimedHandleKey);
    // The result has two layers, and both must hold a value before **stored may be read.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, "maker-one");
    EXPECT_EQ(text("kiv.didodura.submitSheet.attribution"), "Submissions will be attributed to @maker-one. Mod id: @maker-one/weather");
    EXPECT_EQ(text("kiv.didodura.submitSheet.modId.value"), "@maker-one/weather");
    auto* submit = ws().item("kiv.didodura.submitSheet.submit");
    ASSERT_TRUE(waitFor([&] { return submit->isEnabled(); }));
    EXPECT_EQ(submit->property("text").toString(), "Submit");
    ws().screenshot("submit-sheet-black");
    ws().program.app->shell().parts().theme.setModeName("white");
    ws().screenshot("submit-sheet-white");
    // The desktop is shared, so the black theme has to return before later tests take their
    // screenshots.
    ws().program.app->shell().parts().theme.setModeName("black");

    // One button serves both steps: this click submits and turns its text to "Done", and the next
    // one closes the sheet.
    ws().click(submit);
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.submittedLabel"); }));
    EXPECT_EQ(text("kiv.didodura.submitSheet.submittedText"), "Submitted \u2014 see Vir Urodo \u203a My Submissions");
    EXPECT_EQ(submit->property("text").toString(), "Done");
    EXPECT_TRUE(submit->isEnabled());
    const auto* entry = queued(target);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, virurodo::Submission::Status::pending);
    EXPECT_EQ(entry->displayName, "Weather");
    EXPECT_EQ(entry->note, "Mesh review not online yet.");
    EXPECT_EQ(text("kiv.didodura.submitSheet.priorStatus"), "Pending");
    EXPECT_TRUE(text("kiv.didodura.submitSheet.priorWhen").startsWith("Submitted ")) << text("kiv.didodura.submitSheet.priorWhen").toStdString();
    auto* pill = ws().item("kiv.didodura.submit");
    EXPECT_EQ(pill->property("text").toString(), "Submitted");
    // The pill is off while the draft's entry is pending, and comes back on after a withdrawal.
    EXPECT_FALSE(pill->isEnabled());
    ws().screenshot("submit-sheet-submitted-black");

    ws().click(submit);
    // Waits for the panel to be gone altogether, not just hidden.
    ASSERT_TRUE(waitFor([] { return !ws().item("kiv.didodura.submitSheet.panel"); }));
    // The exact count holds because no test before this one has put an entry in the shared queue.
    // Later tests compare with a count they took themselves, since a withdrawn entry stays in the
    // list.
    EXPECT_EQ(queue().submissions().size(), 1u) << "Done submits nothing more";
    queue().withdraw(target);
}

TEST_F(SubmitSheetDesktopTest, AHandleBreakingARuleIsRefusedWithItsText)
{
    draftWithSheet("Handle Rules");
    struct Case {
        const char* typed;
        const char* message;
    };
    // "@" has nothing left once its prefix is dropped and gets the general length message, while
    // the two letters of "ab" get the one about reserved handles. "Maker" is long enough and fails
    // on its capital M. Neighbouring cases have different messages, so the wait below cannot be
    // met by the message of the case before.
    const Case cases[] = {
        { "@", "Handle must be at least 3 characters" },
        { "ab", "1- and 2-letter handles are reserved; use 3+ characters" },
        { "Maker", "Handle may only contain lowercase letters, digits, and hyphens" },
    };
    for (const auto& c : cases) {
        claim(c.typed);
        ASSERT_TRUE(waitFor([&] { return text("kiv.didodura.submitSheet.handleError") == c.message; }))
            << c.typed << ": " << text("kiv.didodura.submitSheet.handleError").toStdString();
        EXPECT_EQ(sheet()->handleState(), "unclaimed");
    }
    // Spaces only: Claim stays enabled and a press changes nothing.
    typeInto("kiv.didodura.submitSheet.handleField", "   ");
    auto* button = ws().item("kiv.didodura.submitSheet.claim");
    ASSERT_TRUE(waitFor([&] { return sheet()->handleInput() == "   "; }));
    EXPECT_TRUE(button->isEnabled());
    clickInSheet("kiv.didodura.submitSheet.claim");
    // A press that changes nothing leaves no effect to wait for, so the desktop gets time to act
    // before the state is checked.
    ws().settle();
    EXPECT_EQ(sheet()->handleState(), "unclaimed");
    EXPECT_EQ(text("kiv.didodura.submitSheet.handleError"), cases[2].message) << "the last message stays";
    EXPECT_FALSE(ws().program.app->forge().services().handleClaim().claimedHandle());
}

TEST_F(SubmitSheetDesktopTest, ThePriceIsStoredOnTheDraftFromThePickerAndTheField)
{
    auto draft = draftWithSheet("Priced Orb");
    const auto id = draft["id"].get<std::string>();
    EXPECT_TRUE(shows("kiv.didodura.submitSheet.freeNote"));
    EXPECT_FALSE(shows("kiv.didodura.submitSheet.priceField"));

    clickInSheet("kiv.didodura.submitSheet.pricePaid");
    // Choosing Paid stores 200 cents at once, before anything is typed in the field.
    ASSERT_TRUE(waitFor([&] { return storedPrice(id) == 200; }));
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.priceField"); }));
    EXPECT_EQ(text("kiv.didodura.submitSheet.priceField"), "2.00");

    struct Case {
        const char* typed;
        std::int64_t stored;
        const char* error;
        const char* note;
    };
    // The stored price is the draft's record: a store opened afresh on the
    // same folder reads it.
    auto recorded = [&] {
        // storedPrice reads the running store's list in memory. This one loads the drafts again
        // from disk, so a price that was changed but not written would show up as a difference
        // between the two.
        didodura::ModuleDraftStore reopened({ .root = ws().store().draftsDirectory(), .publishedModulesDirectory = {}, .now = {}, .publish = {} });
        auto found = std::ranges::find_if(reopened.drafts(), [&](const auto& d) { return d.id.text() == id; });
        return found == reopened.drafts().end() ? std::int64_t { -1 } : found->priceCents;
    };
    const Case cases[] = {
        // The "1" typed on the way is stored for a moment, and the price it
        // replaced comes back once "1," is refused: never 100, never 15000.
        { "1,50", 200, "Use a dot for cents, e.g. 1.50.", "Stored: $2.00" },
        { "1.50", 150, "", "= $1.50" },
        { "4.999", 500, "", "= $5.00" },
        { "0", 500, "", "Stored: $5.00" },
        { "abc", 500, "", "Stored: $5.00" },
        { "12.34", 1234, "", "= $12.34" },
    };
    // The order of the cases matters, as each begins with the price the last one left. "4.999" is
    // 499.9 cents and rounds to 500; "0" and "abc" then leave that 500 alone and show the stored
    // price without an error.
    for (const auto& c : cases) {
        typeInto("kiv.didodura.submitSheet.priceField", c.typed);
        // Only the text is waited for. The checks that follow read the price straight away, so it
        // has to be stored, in memory and on disk, by the time the field shows the whole text.
        ASSERT_TRUE(waitFor([&] { return text("kiv.didodura.submitSheet.priceField") == c.typed; }));
        EXPECT_EQ(storedPrice(id), c.stored) << c.typed;
        EXPECT_EQ(recorded(), c.stored) << c.typed;
        EXPECT_EQ(text("kiv.didodura.submitSheet.priceError"), c.error) << c.typed;
        EXPECT_EQ(text("kiv.didodura.submitSheet.priceNote"), c.note) << c.typed;
    }

    // All of an accepted "3.00" selected and typed over in the same focus:
    // the refused "1,50" keeps the 3.00 stored when it began.
    typeInto("kiv.didodura.submitSheet.priceField", "3.00");
    ASSERT_TRUE(waitFor([&] { return storedPrice(id) == 300; }));
    // There is no Backspace this time: the "1" replaces the whole selection in one edit and the
    // field is never empty. The price goes from 300 to 100 with the "1" and back to 300 when the
    // comma is refused.
    QTest::keyClick(ws().window(), Qt::Key_A, Qt::ControlModifier);
    for (auto character : QByteArray("1,50"))
        QTest::keyClick(ws().window(), character);
    ASSERT_TRUE(waitFor([&] { return text("kiv.didodura.submitSheet.priceField") == "1,50"; }));
    EXPECT_EQ(storedPrice(id), 300);
    EXPECT_EQ(recorded(), 300);
    EXPECT_EQ(text("kiv.didodura.submitSheet.priceNote"), "Stored: $3.00");

    // Below half a cent turns the draft free again.
    typeInto("kiv.didodura.submitSheet.priceField", "0.004");
    // 0.004 dollars is 0.4 cents, which rounds to 0 and is accepted as free, unlike the plain "0"
    // above that kept the old price.
    ASSERT_TRUE(waitFor([&] { return storedPrice(id) == 0; }));
    // The note for a free draft takes the place of the price field, so the field goes away while
    // its text is being typed.
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.freeNote") && !shows("kiv.didodura.submitSheet.priceField"); }));
}

// On the X server's own keyboard, as a person types: all of an accepted
// "3.00" selected and typed over with "3", which reads like "3.00" cut back
// at its end, begins a new text; the refused "3,50" that follows keeps the
// $3.00 stored when it began, not the $2.00 from before the field had focus.
TEST_F(SubmitSheetDesktopTest, TypingOverASelectedPriceOnTheXKeyboardFallsBackToThePriceWhenTheNewTextBegan)
{
    auto draft = draftWithSheet("Keyed Orb");
    const auto id = draft["id"].get<std::string>();
    clickInSheet("kiv.didodura.submitSheet.pricePaid");
    ASSERT_TRUE(waitFor([&] { return storedPrice(id) == 200; }));
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.priceField"); }));
    // A click through the X server lands on whatever is at that point of the screen, so the field
    // must be scrolled into view first.
    reveal("kiv.didodura.submitSheet.priceField");
    auto* field = ws().item("kiv.didodura.submitSheet.priceField");
    // The field takes the keyboard only in the active window: the click
    // waits for the X server to have made it so, and for the field to rest.
    ws().window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ws().window(), kActiveLimitMs));
    ASSERT_TRUE(waitForStill(ws().window(), field));
    clickOnX(ws().window(), field);
    // Written as an if and not as an ASSERT so that the screen can be kept at the moment of the
    // miss. The message tells an inactive window apart from another window or another item holding
    // the keyboard.
    if (!waitFor([&] { return field->hasActiveFocus(); })) {
        keepXScreen(grabXScreen(), "submit-sheet-price-focus-missed");
        auto* focused = ws().window()->activeFocusItem();
        auto* focusWindow = QGuiApplication::focusWindow();
        const auto placed = onXScreen(*ws().window(), *field);
        FAIL() << "the X click at " << placed.center().x() << "," << placed.center().y() << " did not give the field the keyboard: the window is "
               << (ws().window()->isActive() ? "active" : "not active") << ", the focus window is "
               << (focusWindow ? focusWindow->objectName().toStdString() + " (" + focusWindow->metaObject()->className() + ")" : "none")
               << ", its focus item " << (focused ? focused->objectName().toStdString() + " (" + focused->metaObject()->className() + ")" : "none")
               << "; the X screen is kept as screenshots/submit-sheet-price-focus-missed.png";
    }
    // Selects without deleting, so the first key typed replaces the selection in a single edit.
    auto selectAllAndType = [](const char* typed) {
        runXdotool({ "key", "--clearmodifiers", "ctrl+a" });
        runXdotool({ "type", "--delay", "30", typed });
    };

    selectAllAndType("3.00");
    ASSERT_TRUE(waitFor([&] { return text("kiv.didodura.submitSheet.priceField") == "3.00"; }));
    EXPECT_EQ(storedPrice(id), 300);
    EXPECT_EQ(text("kiv.didodura.submitSheet.priceNote"), "= $3.00");

    selectAllAndType("3");
    ASSERT_TRUE(waitFor([&] { return text("kiv.didodura.submitSheet.priceField") == "3"; }));
    // "3.00" and "3" both mean 300 cents, so this check passes whichever way the edit was
    // understood. The refused text below is what tells the two apart, as only there does the price
    // fall back.
    EXPECT_EQ(storedPrice(id), 300);
    EXPECT_EQ(text("kiv.didodura.submitSheet.priceNote"), "= $3.00");

    // Typed without selecting, so it goes on from the "3": the field passes through "3,", where
    // the refusal starts, and "3,5".
    runXdotool({ "type", "--delay", "30", ",50" });
    ASSERT_TRUE(waitFor([&] { return text("kiv.didodura.submitSheet.priceField") == "3,50"; }));
    EXPECT_EQ(storedPrice(id), 300) << "the price when the new text began";
    EXPECT_EQ(text("kiv.didodura.submitSheet.priceNote"), "Stored: $3.00");
    EXPECT_EQ(text("kiv.didodura.submitSheet.priceError"), "Use a dot for cents, e.g. 1.50.");
    // The grab takes what is on the X screen, so a frame with the new note has to be drawn before
    // it.
    ASSERT_TRUE(waitForFrame(ws().window()));
    auto screen = grabXScreen();
    ASSERT_FALSE(screen.isNull());
    keepXScreen(screen, "submit-sheet-price-typed-over");
    auto* note = ws().item("kiv.didodura.submitSheet.priceNote");
    // The reading keeps letters and digits; a "$" may come out as an "S".
    const auto reading = lettersOf(readText(screen, onXScreen(*ws().window(), *note).adjusted(-4, -4, 4, 4)));
    // Testing only the two ends accepts "stored300" and "storeds300" alike, whichever way the
    // dollar sign was read.
    EXPECT_TRUE(reading.starts_with("stored") && reading.ends_with("300")) << reading;

    // Backspaces after a refused text continue it: still $3.00.
    runXdotool({ "key", "--delay", "30", "BackSpace", "BackSpace", "BackSpace" });
    // The three Backspaces take off the 0, the 5 and the comma, and the "3" that is left is
    // accepted again as 300 cents.
    ASSERT_TRUE(waitFor([&] { return text("kiv.didodura.submitSheet.priceField") == "3"; }));
    EXPECT_EQ(storedPrice(id), 300);
}

TEST_F(SubmitSheetDesktopTest, TheReportListsTenRowsAndABlockerDisablesSubmit)
{
    // With the handle claimed beforehand, the report alone decides whether Submit is enabled.
    ws().program.app->forge().services().handleClaim().claimLocally("maker-one");
    std::string warnings;
    // Each of the eleven lines holds one path and brings one warning, which is one more than the
    // sheet lists. Rows 0 to 9 appear, row 10 does not, and the line below them counts 11 - 10 = 1
    // more.
    for (int i = 0; i < 11; ++i)
        warnings += "auto u" + std::to_string(i) + " = \"/usr/bin/tool" + std::to_string(i) + "\";\n";
    draftWithSheet("Warned Orb", { { "Sources/Paths.cpp", warnings } });
    EXPECT_EQ(text("kiv.didodura.submitSheet.summary"), "0 blockers, 11 warnings, 0 info");
    EXPECT_EQ(ws().item("kiv.didodura.submitSheet.summaryIcon")->property("name").toString(), "exclamationmark.triangle.fill");
    ASSERT_TRUE(waitFor([] { return ws().item("kiv.didodura.submitSheet.finding.9") != nullptr; }));
    EXPECT_FALSE(ws().item("kiv.didodura.submitSheet.finding.10"));
    EXPECT_EQ(text("kiv.didodura.submitSheet.moreFindings"), "\u2026 and 1 more");
    EXPECT_TRUE(ws().item("kiv.didodura.submitSheet.submit")->isEnabled()) << "warnings do not block";
    reveal("kiv.didodura.submitSheet.findings");
    ws().screenshot("submit-sheet-report-black");
    // The open panel would meet openSheet's first wait at once, so it is closed before the next
    // draft's sheet is asked for.
    ws().model().closeSubmitSheet();

    draftWithSheet("Spawning Orb", { { "Sources/Spawn.cpp", "#include <unistd.h>\nint run() { return fork(); }\n" } });
    // One blocker is enough to disable Submit, whereas eleven warnings were not. The summary also
    // drops the plural for a count of one.
    EXPECT_EQ(text("kiv.didodura.submitSheet.summary"), "1 blocker, 0 warnings, 0 info");
    EXPECT_EQ(ws().item("kiv.didodura.submitSheet.summaryIcon")->property("name").toString(), "exclamationmark.octagon.fill");
    EXPECT_FALSE(ws().item("kiv.didodura.submitSheet.submit")->isEnabled());
    EXPECT_FALSE(shows("kiv.didodura.submitSheet.moreFindings"));
    ws().model().closeSubmitSheet();

    // The folder goes while the draft is still listed: the scan cannot read it.
    auto gone = draftWithSheet("Vanishing Orb");
    ws().model().closeSubmitSheet();
    // The folder is named after the draft's id, not after its targetAppId.
    const auto folder = ws().store().draftsDirectory() + "/" + gone["id"].get<std::string>();
    std::filesystem::remove_all(folder);
    openSheet();
    EXPECT_EQ(text("kiv.didodura.submitSheet.analysisError").toStdString(), "Couldn't scan draft: Static analysis could not read bundle: " + folder);
    // A failed scan leaves no report at all, which is different from a report that found nothing.
    EXPECT_FALSE(sheet()->hasReport());
    EXPECT_TRUE(ws().item("kiv.didodura.submitSheet.submit")->isEnabled()) << "a failed scan does not block";
}

TEST_F(SubmitSheetDesktopTest, TheDescriptionComesFromTheReadmeAndAWithdrawnEntryCanBeSentAgain)
{
    ws().program.app->forge().services().handleClaim().claimLocally("maker-one");
    // At 281 characters the line is one over the longest that is kept whole. The README puts a
    // heading and a blank line before it, and spaces and a carriage return around it, none of
    // which may reach the description.
    const std::string line281 = std::string(280, 'x') + "y";
    auto draft = draftWithSheet("Readme Orb", { { "README.md", "# Readme Orb\n\n  " + line281 + "  \r\nSecond.\r\n" } });
    const auto target = draft["targetAppId"].get<std::string>();
    ws().click("kiv.didodura.submitSheet.submit");
    ASSERT_TRUE(waitFor([&] { return queued(target) != nullptr; }));
    // The cut text keeps 277 characters and adds the ellipsis, which takes three bytes in UTF-8,
    // so the string comes to 280 bytes.
    EXPECT_EQ(queued(target)->moduleDescription, std::string(277, 'x') + "\u2026");
    const auto entries = queue().submissions().size();
    ws().model().closeSubmitSheet();

    struct Case {
        std::string readme;
        std::string description;
    };
    // Exactly 280 characters pass uncut, the other side of the limit tried above. A README with
    // nothing but headings gives no text, so the description is made from the draft's name.
    const Case cases[] = {
        { std::string(280, 'z'), std::string(280, 'z') },
        { "# Only\n## Headings\n", "A Kiv module \u2014 Readme Orb." },
    };
    for (const auto& c : cases) {
        // The entry has to be withdrawn first, because the pill stays disabled while it is pending
        // and the sheet could not be opened again.
        queue().withdraw(target);
        ASSERT_EQ(ws().tool("forge_file_write", { { "path", "README.md" }, { "content", c.readme } }).substr(0, 5), "Wrote");
        ASSERT_TRUE(waitFor([] { return ws().item("kiv.didodura.submit")->isEnabled(); }));
        openSheet();
        EXPECT_EQ(text("kiv.didodura.submitSheet.priorStatus"), "Withdrawn");
        EXPECT_EQ(ws().item("kiv.didodura.submitSheet.priorIcon")->property("name").toString(), "arrow.uturn.backward");
        auto* submit = ws().item("kiv.didodura.submitSheet.submit");
        ASSERT_TRUE(waitFor([&] { return submit->isEnabled() && submit->property("text").toString() == "Submit"; }));
        ws().click(submit);
        // The entry can be read without a null check here: withdrawing changed its status and left
        // it in the queue, so the wait is for the status to turn back to pending.
        ASSERT_TRUE(waitFor([&] { return queued(target)->status == virurodo::Submission::Status::pending; }));
        EXPECT_EQ(queued(target)->moduleDescription, c.description);
        EXPECT_EQ(queue().submissions().size(), entries) << "the entry is replaced, not added";
        ASSERT_TRUE(waitFor([] { return text("kiv.didodura.submitSheet.priorStatus") == "Pending"; }));
        ws().model().closeSubmitSheet();
    }
    queue().withdraw(target);
}

TEST_F(SubmitSheetDesktopTest, AQueueThatCannotBeWrittenKeepsSubmit)
{
    ws().program.app->forge().services().handleClaim().claimLocally("maker-one");
    auto draft = draftWithSheet("Stuck Orb");
    const auto target = draft["targetAppId"].get<std::string>();
    // A folder where the queue's file goes, with a file in it, cannot be
    // replaced by the queue's atomic write, whoever runs the test.
    std::string file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ws().program.home.path()))
        if (entry.path().filename() == virurodo::ModuleSubmissionsStore::kFileName)
            file = entry.path().string();
    // The queue's file must already exist under the test's home. If it was not found, the test
    // stops here before anything is removed.
    ASSERT_FALSE(file.empty());
    // The old content is put back at the end, so that the tests that follow find a queue that can
    // be read and written.
    const auto kept = *base::readFile(file);
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    ASSERT_TRUE(base::writeFileAtomically(file + "/blocker", "x"));

    auto* submit = ws().item("kiv.didodura.submitSheet.submit");
    ASSERT_TRUE(waitFor([&] { return submit->isEnabled(); }));
    ws().click(submit);
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.submitError"); }));
    EXPECT_TRUE(text("kiv.didodura.submitSheet.submitError").startsWith("Couldn't submit: ")) << text("kiv.didodura.submitSheet.submitError").toStdString();
    EXPECT_EQ(submit->property("text").toString(), "Submit");
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_FALSE(shows("kiv.didodura.submitSheet.submittedLabel"));
    // The entry is missing from the queue in memory as well, so a failed write does not leave
    // memory ahead of the file. Submit keeps its text and stays enabled for another try.
    EXPECT_FALSE(queued(target));
    EXPECT_EQ(ws().item("kiv.didodura.submit")->property("text").toString(), "Submit");
    ws().screenshot("submit-sheet-unwritable-black");

    // The folder has a file in it, and a plain remove does not delete a folder that is not empty.
    std::filesystem::remove_all(file);
    ASSERT_TRUE(base::writeFileAtomically(file, kept));
}

TEST_F(SubmitSheetDesktopTest, TheDocksSubmitToVirUrodoOpensTheDraftsSheetInVazEvuvi)
{
    auto draft = ws().toolJSON("forge_draft_create", { { "name", "Docked Orb" } });
    ASSERT_TRUE(draft.is_object()) << draft;
    // The second draft takes the first one's place in the workspace. A sheet for "Docked Orb" can
    // then only come from looking up the id, not from the draft that happened to be open.
    ws().toolJSON("forge_draft_create", { { "name", "Another Orb" } });
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.name") == "Another Orb"; }));
    auto& host = ws().program.app->shell().parts().appHost;
    // With another app in front, the call also has to bring the workspace forward before its sheet
    // can show.
    host.activate("kiv.virurodo");
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == std::optional<std::string>("kiv.virurodo"); }));

    // What the dock's menu item on the draft's tile calls.
    ws().program.shell().submitToStore(QString::fromStdString(draft["targetAppId"].get<std::string>()));
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == std::optional<std::string>("kiv.didodura"); }));
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.panel") && sheet(); }));
    EXPECT_EQ(text("kiv.didodura.submitSheet.subtitle"), "Pre-flight for \u201cDocked Orb\u201d");
    EXPECT_EQ(ws().textOf("kiv.didodura.name"), "Docked Orb");
}

TEST_F(SubmitSheetDesktopTest, ASheetSubmissionIsPendingOnMySubmissionsAndWithdrawsWithAClick)
{
    ws().program.app->forge().services().handleClaim().claimLocally("maker-one");
    auto draft = draftWithSheet("Tide Clock");
    const auto target = draft["targetAppId"].get<std::string>();
    auto* submit = ws().item("kiv.didodura.submitSheet.submit");
    ASSERT_TRUE(waitFor([&] { return submit->isEnabled(); }));
    ws().click(submit);
    ASSERT_TRUE(waitFor([] { return shows("kiv.didodura.submitSheet.submittedLabel"); }));
    ws().click(submit);
    ASSERT_TRUE(waitFor([] { return !ws().item("kiv.didodura.submitSheet.panel"); }));

    ws().click("kiv.didodura.store");
    QQuickItem* view = nullptr;
    // The assignment inside the condition keeps the item that was found last, so view is set once
    // the wait succeeds.
    ASSERT_TRUE(waitFor([&] { return (view = ws().item("kiv.virurodo.view")) != nullptr && view->isVisible(); }));
    auto* store = qobject_cast<mods::StoreBrowserModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(store);
    ws().click("kiv.virurodo.tab.submissions");
    ASSERT_TRUE(waitFor([&] { return store->tab() == "submissions"; }));
    const auto rowName = "kiv.virurodo.submission." + target;
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = ws().item(rowName.c_str())) != nullptr && row->isVisible(); }));
    // Captures row by reference and reads whichever row was found last, so row has to be looked up
    // again before this is called after a change in the queue.
    auto status = [&] { return findItem(row, "kiv.virurodo.submission.status")->property("text").toString(); };
    EXPECT_EQ(status(), "Pending");
    // The newest entry is the list's last: the person scrolls down to it
    // until its end and its Withdraw show, and clicks Withdraw once it
    // stands still. The rows are made again whenever the queue changes, which
    // can move the list, so each look finds them anew.
    auto* list = row->parentItem() ? row->parentItem()->parentItem() : nullptr;
    // A row's parent is the list's content item, and the parent of that is the list itself. The
    // check on the class stops the test if the nesting differs.
    ASSERT_TRUE(list && list->inherits("QQuickListView"));
    QPoint centre;
    const auto withdrawShowsStill = [&] {
        // No button centre equals this starting value, so the first look never counts as still.
        // Each time the button is missing or the list is scrolled it is set again, and two looks
        // in a row must then agree.
        QPoint last(-1, -1);
        return waitFor([&] {
            if (!waitForFrame(ws().window()))
                return false;
            row = ws().item(rowName.c_str());
            auto* withdraw = row ? findItem(row, "kiv.virurodo.submission.withdraw") : nullptr;
            if (!withdraw || !withdraw->isVisible()) {
                last = { -1, -1 };
                return false;
            }
            const auto button = withdraw->mapToItem(list, QPointF(withdraw->width() / 2, withdraw->height() / 2));
            // True when the row's lower edge is past the bottom of the list or the button's centre
            // is above its top. In both cases the list goes to its end and the comparison starts
            // over.
            if (row->mapToItem(list, QPointF(0, row->height())).y() > list->height() || button.y() < 0) {
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
                last = { -1, -1 };
                return false;
            }
            // Kept in window coordinates for the click, which is aimed at a point because the
            // button found here may be replaced by a new item.
            centre = withdraw->mapToScene(QPointF(withdraw->width() / 2, withdraw->height() / 2)).toPoint();
            const bool still = centre == last;
            last = centre;
            return still;
        });
    };
    ASSERT_TRUE(withdrawShowsStill()) << "the newest row's Withdraw never showed in My Submissions";
    ws().screenshot("submit-sheet-my-submissions-black");
    // The rows may have moved while the screenshot was taken, so the centre is found afresh right
    // before the click.
    ASSERT_TRUE(withdrawShowsStill());
    QTest::mouseClick(ws().window(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitFor([&] {
        row = ws().item(rowName.c_str());
        return row && status() == "Withdrawn";
    }));
    EXPECT_EQ(findItem(row, "kiv.virurodo.submission.pill")->property("tone").value<QColor>(), QColor("#8e8e93"));
    std::string file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ws().program.home.path()))
        if (entry.path().filename() == virurodo::ModuleSubmissionsStore::kFileName)
            file = base::readFile(entry.path().string()).value_or("");
    // With exceptions turned off, text that is not JSON, or the empty text of a file that could
    // not be read, gives a value that is no array. The assert then prints the text.
    auto records = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(records.is_array()) << file;
    auto record = std::ranges::find_if(records, [&](const auto& r) { return r.value("id", "") == target; });
    ASSERT_NE(record, records.end()) << file;
    // The withdrawal has to reach the file too, and not only the row on the screen.
    EXPECT_EQ((*record)["status"], "withdrawn");
}

} // namespace
} // namespace kiv::desktop::test
