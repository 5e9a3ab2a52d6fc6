// The memory editor in the running desktop under Xvfb, the brain in the
// process: its client over the real library routes, its view model's
// refusals and the loaded-set cap, and its page clicked as a person does:
// a row opened, its text edited and saved, pinned and forgotten.

#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivDesktop/MemoryEditor/MemoryEditorAssembly.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMemoryEditorCore/ZuZEditorViewModel.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TempDir.h"
#include "KivTheme/Theme.h"
#include "ShellProgram.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace kiv::desktop::test {
namespace {

using memoryeditor::DiRArudirAzevizProtocol;
using memoryeditor::MemoryEditorModel;
using memoryeditor::ZuZBrowseResult;
using memoryeditor::ZuZBrowseSort;
using memoryeditor::ZuZEditorEntry;
using memoryeditor::ZuZEditorViewModel;

// SetUpTestSuite puts this into KIV_GATEWAY_TOKEN before the program is built, and
// TearDownTestSuite drops it only once the program is gone.
constexpr std::string_view kEditorToken = "memory-editor-test-token";
// The tests pick these by position: the first is pinned and the third forgotten in the client
// test, the second is edited and then forgotten in the page test. Reordering them, or making two
// alike, breaks entryWith and rowOf, which match on the whole text.
const std::vector<std::string> kEditorTexts { "Ada keeps her sailing boat at the north pier", "Grace drinks green tea every morning at seven",
    "The spare house key hangs behind the blue shed door" };

// One program and one library serve the whole suite, so what a test pins, edits or forgets is
// still so for the next. The client test expects all three editor texts to be present and the page
// test forgets one, so the order of definition matters.
class MemoryEditorDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_token = std::make_unique<kiv::test::ScopedEnv>("KIV_GATEWAY_TOKEN", std::string(kEditorToken));
        s_program = std::make_unique<ShellProgram>();
        auto& program = *s_program;
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        // The program runs on a clock the test moves by hand. One second past the boot guard's
        // hold is passed at once instead of being waited out, before the splash is dismissed.
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
        // The seeds must be in before the editor texts are added. A seed arriving later would be
        // newer than them and upset the check that the three newest entries are exactly these
        // texts.
        ASSERT_TRUE(waitFor([&] { return index().count() >= 7; })) << "the army seeds the empty library";
        for (const auto& text : kEditorTexts) {
            auto added = gateway(*program.app, "POST", "/v1/memory/add", nlohmann::json { { "text", text }, { "category", "note" } }.dump());
            ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
            // A 200 alone does not prove a new entry, so the status in the body must also say the
            // text was added.
            ASSERT_EQ(nlohmann::json::parse(added->body)["status"], "added") << text;
        }
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_token.reset();
    }

    static KivDesktopApp& app() { return *s_program->app; }
    // Reads the index of the brain in this process directly, past the gateway. It dereferences the
    // brain unchecked, so it may be called only once brainHost reports it running, as the setup
    // waits for.
    static memory::MemoryIndex& index() { return *app().brainHost().brain()->context().memory->vectorMemory->index; }

    // Turns a client call that answers through a callback into a plain return value: it hands the
    // call a callback that stores the result, then waits until one is stored. T may be void, for
    // calls such as pin and remove that only succeed or fail.
    template <typename T, typename Call>
    static Expected<T> await(Call call)
    {
        // The outer optional means "no answer yet", which keeps a pending call apart from one that
        // answered with an error.
        std::optional<Expected<T>> answer;
        call([&](Expected<T> result) { answer = std::move(result); });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        // A call that never answers has already failed the test through the EXPECT. The caller
        // still gets an ordinary error, so nothing dereferences an empty optional.
        return answer ? std::move(*answer) : Expected<T>(std::unexpected(Error { "no answer" }));
    }

    // A failed browse is recorded as a test failure and yields an empty page, so callers looking
    // for an entry get null from entryWith.
    static ZuZBrowseResult browse(DiRArudirAzevizProtocol& client)
    {
        auto page = await<ZuZBrowseResult>([&](auto reply) { client.browse(1, 50, std::nullopt, ZuZBrowseSort::newest, reply); });
        EXPECT_TRUE(page) << (page ? "" : page.error().message);
        return page ? *page : ZuZBrowseResult {};
    }

    // The pointer leads into the page passed in, so the page must outlive it. Null means only that
    // the text is not on that page.
    static const ZuZEditorEntry* entryWith(const ZuZBrowseResult& page, std::string_view text)
    {
        for (const auto& entry : page.entries)
            if (entry.text == text)
                return &entry;
        return nullptr;
    }

    // Types the text one key at a time, as keyClicks does for a widget.
    static void typeInto(QWindow* window, std::string_view text)
    {
        // Each byte becomes one key press, so the text has to be plain ASCII.
        for (char key : text)
            QTest::keyClick(window, key);
    }

    // A failed ASSERT in here leaves only this helper, not the calling test. Callers therefore
    // wait afterwards for the effect the click should have.
    static void click(QQuickWindow* window, QQuickItem* item)
    {
        ASSERT_TRUE(item);
        // A freshly created item can still be hidden or have no size, and the centre of a
        // zero-sized item would be its corner.
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
        ASSERT_TRUE(waitForFrame(window));
        // Mouse events take window coordinates, so the item's own centre is mapped to the scene: a
        // 40 by 20 item at (100, 50) is clicked at (120, 60).
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    }

    static inline std::unique_ptr<kiv::test::ScopedEnv> s_token;
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(MemoryEditorDesktopTest, TheClientBrowsesPinsAndForgetsThroughTheRealRoutes)
{
    auto client = app().memoryEditor().makeEditorClient();
    auto first = browse(*client);
    ASSERT_GE(first.entries.size(), 3u);
    for (std::size_t at = 1; at < first.entries.size(); ++at)
        EXPECT_GE(first.entries[at - 1].timestamp, first.entries[at].timestamp) << "newest first";
    // A set, because entries added in quick succession may share a timestamp, and their order
    // among themselves is not promised here.
    std::set<std::string> newest;
    for (std::size_t at = 0; at < 3; ++at)
        newest.insert(first.entries[at].text);
    EXPECT_EQ(newest, std::set<std::string>(kEditorTexts.begin(), kEditorTexts.end()));

    const auto* boat = entryWith(first, kEditorTexts[0]);
    ASSERT_TRUE(boat);
    EXPECT_FALSE(boat->pinned);
    EXPECT_TRUE((await<void>([&](auto reply) { client->pin(boat->id, reply); })));
    // The first page is a snapshot taken before the pin, so the new state shows only in a fresh
    // browse.
    auto pinned = browse(*client);
    ASSERT_TRUE(entryWith(pinned, kEditorTexts[0]));
    EXPECT_TRUE(entryWith(pinned, kEditorTexts[0])->pinned);

    const auto* key = entryWith(pinned, kEditorTexts[2]);
    ASSERT_TRUE(key);
    EXPECT_TRUE((await<void>([&](auto reply) { client->remove(key->id, reply); })));
    auto after = browse(*client);
    EXPECT_FALSE(entryWith(after, kEditorTexts[2]));
    // With exactly seven seeds the total goes from 10 to 9.
    EXPECT_EQ(after.total, pinned.total - 1);

    // The view model's forget of an id the brain does not hold says so and
    // keeps the list.
    ZuZEditorViewModel model(*client, s_program->clock);
    model.loadCurrentPage();
    ASSERT_TRUE(waitFor([&] { return !model.isLoading() && !model.entries().empty(); }));
    auto shown = model.entries().size();
    auto ghost = model.entries().front();
    // Only the copy gets the unknown id. The model's own list is untouched, which lets the size
    // comparison below show that the refused forget removed nothing.
    ghost.id = 987654321;
    model.requestDelete(ghost);
    model.confirmDelete();
    ASSERT_TRUE(waitFor([&] { return model.error().has_value(); }));
    EXPECT_EQ(model.error(), "No scroll with ID 987654321 in the Library");
    ASSERT_TRUE(waitFor([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.entries().size(), shown);
}

// A text edit the brain refuses shows the brain's own cause in the editor:
// the file another program holds, a scroll that is gone.
TEST_F(MemoryEditorDesktopTest, ARefusedTextEditShowsTheBrainsCause)
{
    auto client = app().memoryEditor().makeEditorClient();
    const auto vectors = s_program->home.path() + "/data/memory/vectors.db";
    ASSERT_TRUE(std::filesystem::exists(vectors)) << vectors;
    // Runs one edit through a view model of its own and returns the error it shows, so the first
    // refusal cannot leak into the second. A ghostID of 0 keeps the real entry's id. The page must
    // load even while the shell holds the file.
    auto refusalOf = [&](std::string typed, std::int64_t ghostID) {
        ZuZEditorViewModel model(*client, s_program->clock);
        model.loadCurrentPage();
        EXPECT_TRUE(waitFor([&] { return !model.isLoading() && !model.entries().empty(); }));
        // The EXPECT above does not stop the lambda, and front() on an empty list is undefined.
        if (model.entries().empty())
            return std::string("no page");
        auto entry = model.entries().front();
        if (ghostID != 0)
            entry.id = ghostID;
        model.beginEdit(entry);
        model.setEditText(std::move(typed));
        model.commitEdit();
        EXPECT_TRUE(waitFor([&] { return !model.isSavingEdit(); }));
        EXPECT_TRUE(model.editingEntry()) << "a refused edit stays open";
        return model.error().value_or("no error");
    };

    kiv::test::SQLiteShellLock shell(vectors);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    const auto locked = refusalOf("Ada keeps two boats at the north pier", 0);
    // Released before the second refusal, so the missing id is the only cause left there.
    ASSERT_TRUE(shell.release());
    EXPECT_NE(locked.find("another program holds …/vectors.db; close it there and try again"), std::string::npos) << locked;
    // A held file must not be reported as a trouble with Ollama.
    EXPECT_EQ(locked.find("Ollama"), std::string::npos) << locked;

    const auto gone = refusalOf("Ada sails at dawn", 987654321);
    EXPECT_NE(gone.find("987654321"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("Ollama"), std::string::npos) << gone;
}

TEST_F(MemoryEditorDesktopTest, ThePageIsEditedPinnedAndForgottenByClicks)
{
    auto* page = app().memoryEditor().openPage();
    ASSERT_TRUE(page);
    auto* editor = qobject_cast<MemoryEditorModel*>(page->property("editor").value<QObject*>());
    ASSERT_TRUE(editor);
    // Lives to the end of the test and checks the model at every change the clicks cause, aborting
    // the run on the first inconsistency.
    QAbstractItemModelTester tester(qobject_cast<QAbstractItemModel*>(editor->entries()), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto item = [&](const QString& name) { return findItem(page, name); };
    // Finds the entry by text, then its item by id, since the item names carry ids and not
    // positions. Null when the model lacks the text or no such item exists yet.
    auto rowOf = [&](std::string_view text) -> QQuickItem* {
        for (int row = 0; row < editor->entryCount(); ++row)
            if (editor->viewModel().entries()[static_cast<std::size_t>(row)].text == text)
                return item(QStringLiteral("kiv.memoryEditor.row.%1").arg(editor->viewModel().entries()[static_cast<std::size_t>(row)].id));
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return rowOf(kEditorTexts[1]) != nullptr; }));

    QDir().mkpath("screenshots");
    auto& theme = app().shell().parts().theme;
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        QTest::qWait(150);
        EXPECT_TRUE(page->grabWindow().save(QString("screenshots/memory-editor-list-%1.png").arg(mode)));
    }

    click(page, rowOf(kEditorTexts[1]));
    ASSERT_TRUE(waitFor([&] { return item("kiv.memoryEditor.detailEdit") && item("kiv.memoryEditor.detailEdit")->isVisible(); }));
    click(page, item("kiv.memoryEditor.detailEdit"));
    ASSERT_TRUE(waitFor([&] { return editor->isEditing(); }));
    auto* textArea = item("kiv.memoryEditor.editText");
    ASSERT_TRUE(textArea);
    // Key presses need an active window and a focused text area. Activation is asynchronous, hence
    // the wait.
    page->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page, kActiveLimitMs));
    click(page, textArea);
    ASSERT_TRUE(waitFor([&] { return textArea->hasActiveFocus(); }));
    // The click landed in the middle of the text area, so the cursor is moved to the end first.
    // Otherwise the words would go in wherever it stood.
    QTest::keyClick(static_cast<QWindow*>(page), Qt::Key_End, Qt::ControlModifier);
    typeInto(page, " and oolong on Fridays");
    ASSERT_TRUE(waitFor([&] { return editor->editText().endsWith(" and oolong on Fridays"); }));
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        QTest::qWait(150);
        EXPECT_TRUE(page->grabWindow().save(QString("screenshots/memory-editor-edit-%1.png").arg(mode)));
    }
    click(page, item("kiv.memoryEditor.editSave"));
    ASSERT_TRUE(waitFor([&] { return !editor->isEditing() && !editor->isSavingEdit(); })) << editor->error().toStdString();
    auto client = app().memoryEditor().makeEditorClient();
    auto page2 = browse(*client);
    EXPECT_TRUE(entryWith(page2, kEditorTexts[1] + " and oolong on Fridays")) << "a second browse sees the saved text";

    ASSERT_TRUE(waitFor([&] { return rowOf(kEditorTexts[1] + " and oolong on Fridays") != nullptr; }));
    auto* edited = rowOf(kEditorTexts[1] + " and oolong on Fridays");
    click(page, findItem(edited, "kiv.memoryEditor.pin"));
    // The row is looked up anew on each pass, because an update of the list may replace its item
    // and leave the earlier pointer dangling.
    ASSERT_TRUE(waitFor([&] {
        auto* row = rowOf(kEditorTexts[1] + " and oolong on Fridays");
        return row && row->property("pinned").toBool() && findItem(row, "kiv.memoryEditor.pin")->property("symbol").toString() == "pin.fill";
    }));

    // Taken before the click, so the wait below can demand exactly one entry fewer and not merely
    // that this row vanished.
    auto entriesBefore = editor->entryCount();
    click(page, findItem(rowOf(kEditorTexts[1] + " and oolong on Fridays"), "kiv.memoryEditor.forget"));
    ASSERT_TRUE(waitFor([&] { return editor->hasPendingDelete(); }));
    ASSERT_TRUE(waitFor([&] { return item("kiv.memoryEditor.confirmForget") && item("kiv.memoryEditor.confirmForget")->isVisible(); }));
    click(page, item("kiv.memoryEditor.confirmForget"));
    ASSERT_TRUE(waitFor([&] { return rowOf(kEditorTexts[1] + " and oolong on Fridays") == nullptr && editor->entryCount() == entriesBefore - 1; }));
    // The row left once the brain had forgotten the entry.
    EXPECT_TRUE(waitFor([&] { return !entryWith(browse(*client), kEditorTexts[1] + " and oolong on Fridays"); }))
        << "the brain still holds the forgotten entry";
    page->close();
}

TEST_F(MemoryEditorDesktopTest, PagesStopAtTheLoadedSetAndTheTextNamesEveryStoredScroll)
{
    auto& vectorMemory = *app().brainHost().brain()->context().memory->vectorMemory;
    auto& store = *vectorMemory.store;
    // Rows of the active encoder, which is all the loaded set takes.
    auto encoder = vectorMemory.embedding->activeEncoderID();
    auto stored = index().count();
    // Tops the library up to 5001 whatever the earlier tests left: with 8 stored it adds 4993,
    // numbered 8 to 5000. The text and hash differ in each row, and an age of 400 days sorts the
    // fillers behind the real entries.
    for (auto at = stored; at < 5001; ++at)
        ASSERT_TRUE(store.insertEntry({ .text = "Filler scroll number " + std::to_string(at), .category = "filler", .source = "test",
            .timestamp = time::Clock::now() - std::chrono::hours(24 * 400), .importance = 0.1, .embedding = std::vector<double>(8, 0.1),
            .textHash = "filler-" + std::to_string(at), .embeddingModel = encoder,
            .sensitivity = memory::MemorySensitivity::internal_, .entities = std::nullopt }));
    // The rows went straight into the store, so the index learns of them only through this reload.
    index().reload();
    auto client = app().memoryEditor().makeEditorClient();
    ZuZEditorViewModel model(*client, s_program->clock);
    model.loadCurrentPage();
    ASSERT_TRUE(waitFor([&] { return !model.isLoading() && !model.entries().empty(); }));
    EXPECT_EQ(model.storedCount(), 5001);
    EXPECT_EQ(model.totalCount(), 5000);
    // Pages count the loaded set at 50 a page: 5000 / 50 is 100, while counting all 5001 stored
    // would need a 101st.
    EXPECT_EQ(model.totalPages(), 100);
    EXPECT_EQ(model.residentCapText(), "Showing 5000 loaded scrolls of 5001");
}

} // namespace
} // namespace kiv::desktop::test
