// The Mind app over a memory file of random bytes (a failing disk, a bad
// copy), opened by a click on the bar's ZuZ slot on the X screen: where it
// shows the memory, it says which file cannot be read and the backup to
// restore it from, never an empty memory. The window is read off the X
// screen by tesseract. And the Library's Forget while another program holds
// vectors.db: the row and the count stay on the X screen from the first
// frame, and the cause reads above the workbench strip.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMind/MindPageModel.h"
#include "KivText/Counted.h"
#include "KivTestSupport/SQLiteShellLock.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

constexpr int kDamagedBytes = 64 * 1024;

void writeRandomBytes(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::mt19937 bytes(295);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (int at = 0; at < kDamagedBytes; ++at)
        file.put(static_cast<char>(bytes() & 0xff));
}

TEST(UnreadableMemoryDesktopTest, TheMindAppNamesTheUnreadableFileAndTheBackupToRestore)
{
    ShellProgram program([](DesktopOptions& options) { writeRandomBytes(*options.dataDirectory + "/memory/vectors.db"); });
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold);

    auto* bar = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(bar, findItem(bar, "kiv.bar.item.memory")));
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "kiv.memory"; })) << host.activeAppID().value_or("no app");

    // Where the page gives the memory's total, read as a person reads it.
    auto* window = program.mainWindow();
    ASSERT_TRUE(window);
    QQuickItem* figures = nullptr;
    ASSERT_TRUE(waitFor([&] { return (figures = program.item("kiv.mind.heroCard")) && figures->isVisible() && figures->width() > 0; }));
    const auto card = onXScreen(*window, *figures);
    auto screen = xScreenShowing(window, card, "vectors.db cannot be read");
    keepXScreen(screen, "mind-unreadable-vectors");
    EXPECT_TRUE(showsText(screen, card, "restore it from a backup in backups/memory")) << readText(screen, card);
    EXPECT_FALSE(showsText(screen, card, "0 MEMORIES")) << readText(screen, card);
}

// memory.db replaced by a directory: the brain runs over the other memory
// files, and the Mind app's card names memory.db with its cause and fix
// beside the figures it can still read.
TEST(UnreadableMemoryDesktopTest, AMemoryDbReplacedByADirectoryLeavesTheBrainRunningAndTheMindAppNamesIt)
{
    ShellProgram program([](DesktopOptions& options) { std::filesystem::create_directories(*options.dataDirectory + "/memory.db"); });
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold);

    auto* bar = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(bar, findItem(bar, "kiv.bar.item.memory")));
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "kiv.memory"; })) << host.activeAppID().value_or("no app");

    auto* window = program.mainWindow();
    ASSERT_TRUE(window);
    QQuickItem* figures = nullptr;
    ASSERT_TRUE(waitFor([&] { return (figures = program.item("kiv.mind.heroCard")) && figures->isVisible() && figures->width() > 0; }));
    const auto card = onXScreen(*window, *figures);
    auto screen = xScreenShowing(window, card, "memory.db cannot be read");
    keepXScreen(screen, "mind-memory-db-directory");
    EXPECT_TRUE(showsText(screen, card, "it is a directory")) << readText(screen, card);
    EXPECT_TRUE(showsText(screen, card, "move the directory out of the data folder")) << readText(screen, card);
}

// The person opens the Mind app from the bar, taps Facts in the hero card
// and forgets one of them in the Library while a SQLite browser holds
// vectors.db; once the browser lets go, the same Forget takes it out.
TEST(UnreadableMemoryDesktopTest, ARefusedLibraryForgetKeepsTheRowAndTheCountAndSaysWhyAboveTheStrip)
{
    const std::string refused = "The user's sister keeps goats near Tromso";
    ShellProgram program;
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold);
    for (const auto& text : { refused, std::string("The user plays the cello on Sunday evenings") }) {
        auto added = fetch(program.app->core().inApp.request("POST", "/v1/memory/add", nlohmann::json { { "text", text }, { "category", "fact" } }.dump()));
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }

    auto* bar = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(bar, findItem(bar, "kiv.bar.item.memory")));
    auto* window = program.mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.mind.view") && program.item("kiv.mind.view")->isVisible(); }));
    auto* page = qobject_cast<mind::MindPageModel*>(program.item("kiv.mind.view")->property("model").value<QObject*>());
    ASSERT_TRUE(page);
    // The hero's rows are made again with each answer of the store; the tap
    // is on the row that lists the fact.
    ASSERT_TRUE(waitFor([&] { return page->facts() >= 2 && program.item("kiv.mind.hero.row.fact") && program.item("kiv.mind.hero.row.fact")->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.mind.hero.row.fact")));
    auto* editor = qobject_cast<memoryeditor::MemoryEditorModel*>(page->memoryEditor());
    ASSERT_TRUE(editor);
    auto rowOf = [&]() -> QQuickItem* {
        for (const auto& entry : editor->viewModel().entries())
            if (entry.text == refused)
                return program.item(QStringLiteral("kiv.memoryEditor.row.%1").arg(entry.id).toUtf8().constData());
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return !editor->isLoading() && rowOf() && rowOf()->isVisible(); }));
    const auto count = editor->viewModel().totalCount();
    const auto totalText = std::to_string(count) + " total";
    ASSERT_EQ(editor->totalText().toStdString(), totalText);
    // The card's header gives the count above the strip; its footer lies
    // under it.
    const auto countText = kiv::text::counted(count, "scroll");
    ASSERT_EQ(editor->headerSubtitle().toStdString().find(countText), 0u) << editor->headerSubtitle().toStdString();
    auto* strip = findItem(bar, "kiv.workbench.cluster");
    ASSERT_TRUE(strip);

    const auto vectors = program.home.path() + "/data/memory/vectors.db";
    ASSERT_TRUE(std::filesystem::exists(vectors)) << vectors;
    kiv::test::SQLiteShellLock shell(vectors);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(rowOf(), "kiv.memoryEditor.forget")));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.memoryEditor.confirmForget") && program.item("kiv.memoryEditor.confirmForget")->isVisible(); }));

    // Every change the editor's model makes from the click on.
    std::vector<std::string> modelSlips;
    auto watch = QObject::connect(editor, &memoryeditor::MemoryEditorModel::changed, [&] {
        if (!rowOf() || editor->totalText().toStdString() != totalText || !editor->headerSubtitle().startsWith(QString::fromStdString(countText)))
            modelSlips.push_back(std::to_string(editor->entryCount()) + " rows, " + editor->totalText().toStdString());
    });
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.memoryEditor.confirmForget")));

    // The X screen from the click: the editor above the strip, grabbed after
    // each frame until the cause reads there and for three seconds after.
    const auto stripArea = onXScreen(*bar, *strip);
    const auto cardArea = onXScreen(*window, *program.item("kiv.memoryEditor"));
    const QRect aboveStrip(cardArea.left(), cardArea.top(), cardArea.width(), std::min(cardArea.bottom(), stripArea.top() - 1) - cardArea.top());
    int grabs = 0;
    std::optional<std::chrono::steady_clock::time_point> causeSeenAt;
    QImage causeShot;
    QImage lastShot;
    const bool watched = waitFor(
        [&] {
            if (!waitForFrame(window))
                return false;
            auto shot = grabXScreen();
            ++grabs;
            const auto read = lettersOf(readText(shot, aboveStrip.intersected(shot.rect())));
            const bool rowRead = read.find(lettersOf(refused)) != std::string::npos;
            const bool countRead = read.find(lettersOf(countText)) != std::string::npos;
            EXPECT_TRUE(rowRead) << "grab " << grabs << " lacks the row; it read: " << read;
            EXPECT_TRUE(countRead) << "grab " << grabs << " lacks \"" << countText << "\"; it read: " << read;
            if (!rowRead || !countRead)
                keepXScreen(shot, QStringLiteral("x-screen-library-refused-forget-slip-%1").arg(grabs));
            lastShot = shot;
            if (!causeSeenAt && read.find(lettersOf("close it there and try again")) != std::string::npos) {
                causeSeenAt = std::chrono::steady_clock::now();
                causeShot = shot;
            }
            return causeSeenAt && std::chrono::steady_clock::now() - *causeSeenAt >= std::chrono::seconds(3);
        },
        std::chrono::seconds(90));
    QObject::disconnect(watch);
    ASSERT_TRUE(watched) << "the cause never read above the strip in " << grabs << " grabs";
    keepXScreen(causeShot, "x-screen-library-refused-forget");
    keepXScreen(lastShot, "x-screen-library-refused-forget-after");
    EXPECT_GE(grabs, 3);
    EXPECT_TRUE(modelSlips.empty()) << "the editor's model hid the row or changed the count: " << modelSlips.front();
    EXPECT_NE(editor->error().toStdString().find("another program holds"), std::string::npos) << editor->error().toStdString();
    auto* cause = program.item("kiv.memoryEditor.error");
    ASSERT_TRUE(cause);
    const auto area = onXScreen(*window, *cause);
    EXPECT_FALSE(area.intersects(stripArea)) << "the cause at y " << area.top() << "-" << area.bottom() << " lies under the strip from y " << stripArea.top();
    EXPECT_TRUE(causeShot.rect().contains(area)) << "the cause is off the screen";

    // The file free, the same Forget: the row goes and the count drops.
    ASSERT_TRUE(shell.release());
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(rowOf(), "kiv.memoryEditor.forget")));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.memoryEditor.confirmForget") && program.item("kiv.memoryEditor.confirmForget")->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.memoryEditor.confirmForget")));
    ASSERT_TRUE(waitFor([&] { return !rowOf() && !editor->isLoading(); }));
    EXPECT_EQ(editor->totalText().toStdString(), std::to_string(count - 1) + " total");
    EXPECT_TRUE(editor->error().isEmpty()) << editor->error().toStdString();
    const auto fewer = kiv::text::counted(count - 1, "scroll");
    auto gone = xScreenShowing(window, onXScreen(*window, *program.item("kiv.memoryEditor.subtitle")).adjusted(-4, -4, 40, 4), fewer);
    keepXScreen(gone, "x-screen-library-forget-once-free");
    auto browsed = fetch(program.app->core().inApp.request("GET", "/v1/zuz/browse?limit=500"));
    ASSERT_TRUE(browsed && browsed->status == 200);
    EXPECT_EQ(browsed->body.find(nlohmann::json(refused).dump()), std::string::npos) << "the library still holds the forgotten scroll";
}

} // namespace
} // namespace kiv::desktop::test
