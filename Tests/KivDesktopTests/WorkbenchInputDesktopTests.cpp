// The workbench's input row and rich replies in the running desktop: a
// typed message sent with Return whose reply shows a code block that
// copies, a blank draft that cannot be sent, and a dropped picture that
// rides with the next message and opens in the lightbox from its tile.

#include "ShellProgram.h"
#include "XScreen.h"

#include <functional>

#include "KivBase/Files.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivTheme/Theme.h"
#include "KivVoice/VoiceEngine.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kRowModel = "llama3.2:3b";
constexpr std::string_view kCode = "ls -la ~/Projects\ngrep -rn TODO .";
constexpr std::string_view kStoryRequest = "Tell me a long story.";
constexpr int kStoryPieces = 4;

// A piece of the story several lines tall, its last line named so a test
// can find it on screen.
// The letters of `text` with the ones a reading takes for each other (I,
// l and 1; O and 0) made one: a random folder name holds any of them.
std::string withoutLookalikes(std::string_view text)
{
    auto letters = lettersOf(text);
    for (auto& c : letters) {
        if (c == 'i' || c == '1')
            c = 'l';
        else if (c == '0')
            c = 'o';
    }
    return letters;
}

// Whether `reading` holds `expected` with at most one of its characters
// misread or lost: tesseract reads a random folder name's letters one by one,
// with no word to guess from, and now and then takes a J for a bracket.
bool readsWithinOneCharacter(const std::string& reading, const std::string& expected)
{
    if (reading.contains(expected))
        return true;
    for (std::size_t at = 0; at < expected.size(); ++at) {
        if (reading.contains(expected.substr(0, at) + expected.substr(at + 1)))
            return true;
        for (std::size_t start = 0; start + expected.size() <= reading.size(); ++start) {
            auto piece = reading.substr(start, expected.size());
            piece[at] = expected[at];
            if (piece == expected)
                return true;
        }
    }
    return false;
}

std::string storyPiece(int piece)
{
    std::string text = piece == 0 ? "Once upon a time.\n\n" : "\n\n";
    for (int line = 0; line < 6; ++line)
        text += "Piece " + std::to_string(piece) + ", line " + std::to_string(line) + " of the story.\n\n";
    return text + "End of piece " + std::to_string(piece) + ".";
}

nlohmann::json rowOllamaLine(const std::string& text, bool done)
{
    return { { "model", kRowModel }, { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } };
}

std::string droppedPngBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Key by key, as the keyboard delivers them.
void typeInto(QWindow* window, const QString& text)
{
    for (const auto character : text)
        QTest::keyClick(window, character.toLatin1());
}

class WorkbenchInputDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = std::make_unique<ShellProgram>();
        auto& app = *s_program->app;
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(s_program->passSplash());
        ASSERT_TRUE(waitFor([] { return panel() && panel()->isVisible(); }));
        // The panel slides in: its field is under the pointer once it is inside the window.
        ASSERT_TRUE(waitFor([] {
            auto* field = panelItem("messageField");
            return field && QRect(QPoint(0, 0), panel()->size()).contains(centreOf(field));
        }));
        s_program->ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kRowModel } } } } }.dump() });
        // The user's turn gets a reply with a fenced block, streamed in two
        // pieces; anything else (the model's warm-up) a plain answer.
        s_program->ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            if (request.body.find("\"stream\":false") != std::string::npos)
                return { 200, { { "Content-Type", "application/json" } }, rowOllamaLine("Ready.", true).dump() };
            // The story comes piece by piece, each held until the test opens its gate.
            if (request.body.find(kStoryRequest) != std::string::npos) {
                kiv::test::ScriptedReply story { .status = 200, .headers = { { "Content-Type", "application/x-ndjson" } } };
                std::lock_guard lock(s_storyMutex);
                for (int piece = 0; piece < kStoryPieces; ++piece)
                    story.chunks.push_back({ .bytes = rowOllamaLine(storyPiece(piece), piece + 1 == kStoryPieces).dump() + "\n",
                        .gate = s_storyGates[static_cast<std::size_t>(piece)] });
                return story;
            }
            return { .status = 200,
                .headers = { { "Content-Type", "application/x-ndjson" } },
                .chunks = { { .bytes = rowOllamaLine("Here you go:\n```bash\nls -la ~/Pro", false).dump() + "\n" },
                    { .bytes = rowOllamaLine("jects\ngrep -rn TODO .\n```\nRun it from $ HOME.", true).dump() + "\n" } } };
        });
        ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
        app.brainHost().brain()->setActiveLocalModel(std::string(kRowModel));
    }
    static void TearDownTestSuite() { s_program.reset(); }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* panel() { return s_program->app->workbench().panelWindow(); }
    static DesktopState& state()
    {
        return *qobject_cast<DesktopState*>(s_program->mainWindow()->property("desktop").value<QObject*>());
    }
    static QQuickItem* panelItem(const QString& name) { return findItem(panel(), name); }
    static QPoint centreOf(QQuickItem* item) { return item->mapToScene({ item->width() / 2, item->height() / 2 }).toPoint(); }
    static void click(QQuickItem* item) { QTest::mouseClick(panel(), Qt::LeftButton, {}, centreOf(item)); }
    // Once the list has stopped scrolling it under the pointer.
    static void clickWhenSettled(QQuickItem* item)
    {
        // The same place over several turns of the event loop, longer than
        // a frame of the list's scroll animation.
        constexpr int kStillTurns = 8;
        std::optional<QPoint> last;
        int still = 0;
        ASSERT_TRUE(waitFor([&] {
            const auto now = centreOf(item);
            still = last == now ? still + 1 : 0;
            last = now;
            return still >= kStillTurns;
        }));
        click(item);
    }
    static QQuickWindow* lightbox()
    {
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.workbench.lightbox" && window->isVisible())
                return qobject_cast<QQuickWindow*>(window);
        return nullptr;
    }
    static void waitUntilQuiet()
    {
        auto session = s_program->app->windows().chatSession();
        ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    }
    static QImage desktopPicture()
    {
        auto* main = program().mainWindow();
        QImage picture = main->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        painter.drawImage(panel()->position() - main->position(), panel()->grabWindow());
        return picture;
    }

    // Fresh gates for the next story.
    static std::vector<std::shared_ptr<kiv::test::ChunkGate>> newStoryGates()
    {
        std::lock_guard lock(s_storyMutex);
        s_storyGates.clear();
        for (int piece = 0; piece < kStoryPieces; ++piece)
            s_storyGates.push_back(std::make_shared<kiv::test::ChunkGate>());
        return s_storyGates;
    }
    // Where the item's edges are in the transcript list's viewport.
    static qreal topInList(QQuickItem* item, QQuickItem* list) { return item->mapToItem(list, QPointF(0, 0)).y(); }
    static qreal bottomInList(QQuickItem* item, QQuickItem* list) { return item->mapToItem(list, QPointF(0, item->height())).y(); }
    // The person turns the mouse wheel over the list: a positive turn
    // scrolls towards the start.
    static void turnWheel(QQuickItem* list, int eighthsOfDegree)
    {
        const auto at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        QWheelEvent wheel(at, panel()->mapToGlobal(at), QPoint(), QPoint(0, eighthsOfDegree), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // A list ignores a wheel event that is not later than the one before,
        // as a real device's never is.
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        static quint64 lastStamp = 0;
        lastStamp = std::max<quint64>(lastStamp + 50, static_cast<quint64>(clock.elapsed()) + 1000);
        wheel.setTimestamp(lastStamp);
        QCoreApplication::sendEvent(panel(), &wheel);
    }

    static inline std::unique_ptr<ShellProgram> s_program;
    static inline std::mutex s_storyMutex;
    static inline std::vector<std::shared_ptr<kiv::test::ChunkGate>> s_storyGates;
};

TEST_F(WorkbenchInputDesktopTest, TypingHiAndReturnSendsItAndTheRepliesCodeBlockShowsItsLanguageAndCopies)
{
    auto session = program().app->windows().chatSession();
    auto* field = panelItem("messageField");
    ASSERT_NE(field, nullptr);
    click(field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    typeInto(panel(), "hi");
    EXPECT_EQ(field->property("text").toString(), "hi");
    EXPECT_TRUE(panelItem("sendButton")->isEnabled());
    const auto before = session->messages().size();
    QTest::keyClick(panel(), Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), "");
    ASSERT_GT(session->messages().size(), before);
    EXPECT_EQ(session->messages()[before].content, "hi");
    EXPECT_GT(state().drawerHeight(), 0) << "a send opens the drawer";
    waitUntilQuiet();
    const auto& reply = session->messages().back();
    ASSERT_NE(reply.content.find("```bash"), std::string::npos) << reply.content;

    QQuickItem* bubble = nullptr;
    QQuickItem* block = nullptr;
    ASSERT_TRUE(waitFor([&] {
        bubble = panelItem("bubble_" + QString::fromStdString(reply.id.text()));
        block = bubble ? findItem(bubble, "codeBlock") : nullptr;
        return block && findItem(block, "codeText")->property("text").toString() == QString::fromLatin1(kCode.data(), kCode.size());
    }));
    EXPECT_EQ(findItem(block, "codeLanguage")->property("text").toString(), "bash");
    EXPECT_EQ(findItem(bubble, "speaker")->property("text").toString(), "Vello") << "the agent's name, not its id";
    QGuiApplication::clipboard()->setText("something else");
    auto* copy = findItem(block, "codeCopyButton");
    ASSERT_TRUE(waitFor([&] { return copy->isVisible() && copy->width() > 0; }));
    clickWhenSettled(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kCode);
    // The prose around the block, the bare prompt in it as inline code.
    auto* prose = findItem(bubble, "messageText");
    EXPECT_EQ(prose->property("plainText").toString(), "Here you go:");

    QDir().mkpath("screenshots");
    auto& theme = program().app->shell().parts().theme;
    for (const auto& [mode, name] : { std::pair { theme::ThemeMode::black, "black" }, std::pair { theme::ThemeMode::white, "white" } }) {
        theme.setThemeMode(mode);
        QTest::qWait(50);
        EXPECT_TRUE(desktopPicture().save(QString("screenshots/workbench-code-block-%1.png").arg(name)));
    }
    theme.setThemeMode(theme::ThemeMode::black);
}

TEST_F(WorkbenchInputDesktopTest, ABlankDraftCannotBeSentAndTheTogglesSayWhatTheyDo)
{
    auto session = program().app->windows().chatSession();
    auto* field = panelItem("messageField");
    click(field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    field->setProperty("text", "  \n");
    EXPECT_FALSE(panelItem("sendButton")->isEnabled());
    const auto before = session->messages().size();
    QTest::keyClick(panel(), Qt::Key_Return);
    EXPECT_EQ(session->messages().size(), before);
    EXPECT_EQ(field->property("text").toString(), "  \n") << "the draft keeps its text";
    // Shift+Return breaks the line instead of sending.
    field->setProperty("text", "");
    typeInto(panel(), "two");
    QTest::keyClick(panel(), Qt::Key_Return, Qt::ShiftModifier);
    typeInto(panel(), "lines");
    EXPECT_EQ(field->property("text").toString(), "two\nlines");
    EXPECT_EQ(session->messages().size(), before);
    // A paste beyond the limit is cut, and the row says so.
    field->setProperty("text", QString(100'001, 'a'));
    EXPECT_EQ(field->property("text").toString().size(), 100'000);
    EXPECT_EQ(panelItem("inputNotice")->property("text").toString(), "Message too long — trimmed.");
    field->setProperty("text", "");
    EXPECT_FALSE(panelItem("inputNotice")->isVisible()) << "a draft within the limit takes the notice away";
    // Sent trimmed, and the field empties.
    field->setProperty("text", " hi \n");
    click(panelItem("sendButton"));
    ASSERT_GT(session->messages().size(), before);
    EXPECT_EQ(session->messages()[before].content, "hi");
    EXPECT_EQ(field->property("text").toString(), "");
    waitUntilQuiet();


    EXPECT_EQ(panelItem("paperclip")->property("help").toString(), "Attach files (drop here too)");
    auto* mic = panelItem("micToggle");
    auto* voice = mic->property("muted").toBool() ? "Unmute mic" : "Mute mic";
    EXPECT_EQ(mic->property("help").toString(), voice);
    EXPECT_EQ(panelItem("toolbarToggle")->property("help").toString(), state().chromeExpanded() ? "Hide toolbar" : "Show toolbar");
}

TEST_F(WorkbenchInputDesktopTest, PickedFilesJoinThePendingOnesUpToTwenty)
{
    // The dialog is made at the paperclip's first click.
    auto* inputRow = findItem(panel(), "kiv.workbench.inputRow");
    EXPECT_EQ(inputRow->property("filePicker").value<QObject*>(), nullptr);
    click(panelItem("paperclip"));
    auto* picker = inputRow->property("filePicker").value<QObject*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitFor([&] { return picker->property("visible").toBool(); }));
    EXPECT_EQ(picker->property("title").toString(), "Attach files");
    QList<QUrl> files;
    for (int i = 0; i < 21; ++i) {
        const auto path = program().home.path() + "/note-" + std::to_string(i) + ".txt";
        ASSERT_TRUE(base::writeFileAtomically(path, "Note number " + std::to_string(i)));
        files.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    // As the person's choice in the dialog leaves it; the dialog's own
    // accept would take the choice from its list of the folder instead.
    picker->setProperty("selectedFile", files.front());
    QMetaObject::invokeMethod(picker, "accepted");
    QMetaObject::invokeMethod(picker, "close");
    ASSERT_TRUE(waitFor([] { return state().pendingAttachments().size() == 1; }));
    EXPECT_EQ(state().pendingAttachments().front().filename, "note-0.txt");

    // Twenty at most: the twenty-first is refused, and the row says so.
    auto* row = panelItem("kiv.workbench.inputRow")->property("model").value<QObject*>();
    QMetaObject::invokeMethod(row, "attachFiles", Q_ARG(QList<QUrl>, files.mid(1)));
    ASSERT_TRUE(waitFor([] { return state().pendingAttachments().size() == 20; }));
    EXPECT_EQ(panelItem("inputNotice")->property("text").toString(), "Too many attachments.");
    // Removing a chip removes its attachment.
    const auto first = state().pendingAttachments().front().id;
    auto* chip = panelItem("chip_" + QString::fromStdString(first.text()));
    ASSERT_NE(chip, nullptr);
    // The row lays its twenty chips out after they are made: a person
    // clicks the button once it stands still.
    auto* remove = findItem(chip, "removeAttachment");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(waitForStill(panel(), remove));
    click(remove);
    ASSERT_EQ(state().pendingAttachments().size(), 19u);
    EXPECT_NE(state().pendingAttachments().front().id, first);
    EXPECT_FALSE(panelItem("inputNotice")->isVisible());
    state().takePendingAttachments();
}

// With the transcript open, the paperclip clicked with the X pointer: the
// file dialog shows whole on the X screen, its title and path read there,
// the workbench stands aside, and Cancel, found on the screen by its word,
// closes it with the X pointer; the workbench comes back as it was.
TEST_F(WorkbenchInputDesktopTest, ThePaperclipsFileDialogShowsWholeOnTheXScreen)
{
    if (state().drawerHeight() == 0) {
        ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), panelItem("kiv.workbench.standardHandle")));
        ASSERT_TRUE(waitFor([] { return state().drawerHeight() > 0; })) << "the handle did not open the transcript";
    }
    auto* paperclip = panelItem("paperclip");
    ASSERT_TRUE(waitForStill(panel(), paperclip));
    const auto drawer = state().drawerHeight();
    const auto workbenchAt = panel()->geometry();
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), paperclip));
    auto* picker = findItem(panel(), "kiv.workbench.inputRow")->property("filePicker").value<QObject*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitFor([&] { return picker->property("visible").toBool(); }));
    // The dialog's sheet, in the overlay of whichever window shows it.
    QQuickWindow* shownIn = nullptr;
    QQuickItem* sheet = nullptr;
    std::function<QQuickItem*(QQuickItem*, const QString&, const char*)> shownText = [&](QQuickItem* at, const QString& text, const char* type) -> QQuickItem* {
        if (!at->isVisible())
            return nullptr;
        if (at->inherits(type) && (text.isEmpty() || at->property("text").toString() == text))
            return at;
        for (auto* child : at->childItems())
            if (auto* found = shownText(child, text, type))
                return found;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] {
        for (auto* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (!quick || !quick->isVisible())
                continue;
            auto* root = quick->contentItem()->parentItem() ? quick->contentItem()->parentItem() : quick->contentItem();
            if (auto* popup = shownText(root, "", "QQuickPopupItem"); popup && shownText(popup, "Attach files", "QQuickText")) {
                shownIn = quick;
                sheet = popup;
            }
        }
        return sheet && sheet->opacity() == 1 && waitForFrame(shownIn);
    })) << "no file dialog sheet shows; its parent window: " << (picker->property("parentWindow").value<QObject*>() ? picker->property("parentWindow").value<QObject*>()->objectName().toStdString() : "none");
    ASSERT_TRUE(waitFor([] { return !panel()->isVisible(); })) << "the workbench stays over the dialog";
    const auto area = onXScreen(*shownIn, *sheet);
    auto* title = shownText(sheet, "Attach files", "QQuickText");
    auto shot = xScreenShowing(shownIn, onXScreen(*shownIn, *title).adjusted(-6, -6, 6, 6), "Attach files");
    keepXScreen(shot, "x-screen-paperclip-file-dialog");
    EXPECT_TRUE(shot.rect().contains(area)) << "the dialog at " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
                                           << " runs off the " << shot.width() << "x" << shot.height() << " screen";
    EXPECT_TRUE(shownIn->geometry().contains(area)) << "the dialog runs out of the window that shows it";
    EXPECT_LT(blackShare(shot, area), 0.05) << "the dialog is black on the X screen";
    // The path bar names the folder the dialog shows.
    auto* pathBar = shownText(sheet, "", "QQuickFolderBreadcrumbBar");
    ASSERT_NE(pathBar, nullptr);
    const auto folder = QFileInfo(picker->property("currentFolder").toUrl().toLocalFile()).fileName().toStdString();
    const auto pathRead = readText(shot, onXScreen(*shownIn, *pathBar));
    EXPECT_TRUE(readsWithinOneCharacter(withoutLookalikes(pathRead), withoutLookalikes(folder)))
        << "the path bar does not read \"" << folder << "\": " << pathRead;

    // Cancel as a person finds it: the word on the screen, in the sheet's
    // button row.
    auto* buttonRow = sheet->parent()->property("footer").value<QQuickItem*>();
    ASSERT_NE(buttonRow, nullptr);
    const auto foot = onXScreen(*shownIn, *buttonRow);
    std::optional<QRect> cancel;
    ASSERT_TRUE(waitFor([&] {
        cancel = wordOnScreen(shot, foot, "Cancel");
        if (!cancel)
            shot = grabXScreen();
        return cancel.has_value();
    })) << "no Cancel reads in the dialog's button row: " << readText(shot, foot);
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(cancel->center().x()), std::to_string(cancel->center().y()), "click", "1" }));
    ASSERT_TRUE(waitFor([&] { return !picker->property("visible").toBool(); })) << "Cancel did not take the click";
    EXPECT_TRUE(state().pendingAttachments().empty());
    ASSERT_TRUE(waitFor([] { return panel()->isVisible(); })) << "the workbench does not come back";
    EXPECT_EQ(state().drawerHeight(), drawer) << "the transcript came back at another height";
    EXPECT_TRUE(waitFor([&] { return panel()->geometry() == workbenchAt; })) << "the workbench came back elsewhere";
}

TEST_F(WorkbenchInputDesktopTest, ADroppedPictureBecomesAChipRidesWithTheNextMessageAndItsTileOpensTheLightbox)
{
    auto session = program().app->windows().chatSession();
    auto* row = panelItem("kiv.workbench.inputRow");
    ASSERT_NE(row, nullptr);
    QMimeData mime;
    mime.setData("image/png", QByteArray::fromStdString(droppedPngBytes()));
    const QPointF inside = centreOf(row);
    QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(panel(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(row->property("isDropTargeted").toBool());
    QDropEvent drop(inside, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(panel(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(row->property("isDropTargeted").toBool());
    ASSERT_TRUE(waitFor([&] { return state().pendingAttachments().size() == 1; }));
    const auto pending = state().pendingAttachments().front();
    EXPECT_TRUE(QRegularExpression("^drop-[0-9A-Fa-f-]{6}\\.png$").match(QString::fromStdString(pending.filename)).hasMatch()) << pending.filename;
    EXPECT_EQ(pending.mimeType(), "image/png");
    ASSERT_TRUE(waitFor([&] {
        auto* chip = panelItem("chip_" + QString::fromStdString(pending.id.text()));
        return chip && chip->isVisible();
    }));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(desktopPicture().save("screenshots/workbench-input-chip.png"));

    auto* field = panelItem("messageField");
    click(field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the field did not take the keyboard";
    typeInto(panel(), "What is in this picture?");
    const auto before = session->messages().size();
    click(panelItem("sendButton"));
    ASSERT_GT(session->messages().size(), before);
    const auto& sent = session->messages()[before];
    EXPECT_EQ(sent.content, "What is in this picture?");
    ASSERT_TRUE(sent.attachments && sent.attachments->size() == 1);
    EXPECT_EQ(sent.attachments->front().filename, pending.filename);
    EXPECT_TRUE(state().pendingAttachments().empty());
    EXPECT_FALSE(panelItem("attachmentStrip")->isVisible());
    waitUntilQuiet();

    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* bubble = panelItem("bubble_" + QString::fromStdString(sent.id.text()));
        tile = bubble ? findItem(bubble, "attachment_" + QString::fromStdString(pending.id.text())) : nullptr;
        return tile && tile->isVisible() && tile->property("showsPicture").toBool();
    }));
    // Once the list stands still, the person turns the wheel, a notch at
    // a time, until the whole picture is in view.
    auto* list = panelItem("transcriptList");
    ASSERT_TRUE(waitFor([&] {
        if (!waitForStill(panel(), tile) || list->property("moving").toBool())
            return false;
        if (topInList(tile, list) < 0)
            turnWheel(list, 120);
        else if (bottomInList(tile, list) > list->height())
            turnWheel(list, -120);
        else
            return true;
        return false;
    }));
    EXPECT_TRUE(desktopPicture().save("screenshots/workbench-thumbnail.png"));
    click(tile);
    ASSERT_TRUE(waitFor([] { return lightbox() != nullptr; })) << "the tile at " << topInList(tile, list) << " in a list " << list->height()
                                                              << " tall, contentY " << list->property("contentY").toReal() << ", moving "
                                                              << list->property("moving").toBool();
    auto* box = lightbox();
    EXPECT_EQ(box->property("body").toString(), "image");
    EXPECT_EQ(findItem(box, "lightboxName")->property("text").toString().toStdString(), pending.filename);
    QGuiApplication::clipboard()->setText("something else");
    QTest::mouseClick(box, Qt::LeftButton, {}, centreOf(findItem(box, "lightboxCopy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), pending.filename);
    EXPECT_TRUE(box->grabWindow().save("screenshots/workbench-lightbox.png"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(box, kActiveLimitMs));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return lightbox() == nullptr; }));
}

// A story streams in below the fold: while the list is at its end, each
// piece's last line comes into view; once the person has scrolled up to
// read, the pieces that follow leave the view where they put it.
TEST_F(WorkbenchInputDesktopTest, AReplyBelowTheFoldIsFollowedUnlessThePersonScrolledUp)
{
    auto session = program().app->windows().chatSession();
    session->clearChat();
    state().setDrawerHeight(280);
    for (int earlier = 0; earlier < 6; ++earlier)
        session->injectAssistantTurn("Earlier note " + std::to_string(earlier) + ".\n\n" + storyPiece(earlier), "vello", std::nullopt, "desktop");
    auto* field = panelItem("messageField");
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitFor([&] { return (list = panelItem("transcriptList")) && list->property("contentHeight").toReal() > 2 * list->height(); }));

    struct Reading {
        bool scrolledUp;
        const char* name;
    };
    for (const auto& reading : { Reading { false, "at the end" }, Reading { true, "scrolled up" } }) {
        SCOPED_TRACE(reading.name);
        auto gates = newStoryGates();
        click(field);
        field->setProperty("text", QString::fromUtf8(kStoryRequest.data(), kStoryRequest.size()));
        QTest::keyClick(panel(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return session->messages().back().role == chat::ChatMessage::Role::assistant; }));
        const auto replyID = QString::fromStdString(session->messages().back().id.text());
        // The list may build the bubble anew as it scrolls.
        QPointer<QQuickItem> reply;
        auto pieceArrived = [&](int piece) {
            return session->messages().back().content.find("End of piece " + std::to_string(piece) + ".") != std::string::npos;
        };
        for (int piece = 0; piece < kStoryPieces; ++piece) {
            const bool heldUp = reading.scrolledUp && piece > 0;
            const auto contentY = list->property("contentY").toReal();
            reply = panelItem("bubble_" + replyID);
            const auto heightBefore = reply ? reply->height() : 0;
            gates[static_cast<std::size_t>(piece)]->open();
            if (heldUp) {
                // The reply grows where the person is not looking (its
                // bubble, while the list keeps one built, laid out taller).
                const bool built = !reply.isNull();
                ASSERT_TRUE(waitFor([&] { return pieceArrived(piece) && (!built || (reply && reply->height() > heightBefore)); })) << piece;
                EXPECT_EQ(list->property("contentY").toReal(), contentY) << piece;
                if (reply) {
                    EXPECT_GT(bottomInList(reply, list), list->height()) << piece;
                }
                continue;
            }
            ASSERT_TRUE(waitFor([&] {
                reply = panelItem("bubble_" + replyID);
                return reply && pieceArrived(piece) && reply->height() > heightBefore;
            })) << piece << ": bubble " << (reply ? "built" : "not built") << ", piece arrived " << pieceArrived(piece) << ", height "
                << (reply ? reply->height() : -1) << " (was " << heightBefore << ")";
            // Its last line in view, at the foot of the list.
            ASSERT_TRUE(waitFor([&] { return bottomInList(reply, list) <= list->height() && bottomInList(reply, list) > list->height() - 60; }))
                << piece << ": the reply ends at " << bottomInList(reply, list) << " in a list " << list->height() << " tall";
            if (reading.scrolledUp) {
                // The person scrolls up with the wheel to read the start.
                // A notch at a time, as a hand turns it, until the reply's
                // end is well below the fold.
                const auto beforeWheel = list->property("contentY").toReal();
                ASSERT_TRUE(waitFor([&] {
                    if (!reply || bottomInList(reply, list) > list->height() + 100)
                        return true;
                    if (!list->property("moving").toBool())
                        turnWheel(list, 120);
                    return false;
                }))
                    << "the reply ends at " << bottomInList(reply, list) << " in a list " << list->height() << " tall, contentY "
                    << list->property("contentY").toReal() << " (" << beforeWheel << " before the wheel), moving " << list->property("moving").toBool();
                // Still, once the wheel's motion has ended.
                ASSERT_TRUE(waitFor([&, last = qreal(-1)]() mutable {
                    const auto now = list->property("contentY").toReal();
                    return std::exchange(last, now) == now && !list->property("moving").toBool();
                }));
            }
        }
        waitUntilQuiet();
        EXPECT_TRUE(desktopPicture().save(QString("screenshots/workbench-follow-%1.png").arg(reading.scrolledUp ? "scrolled-up" : "end")));
    }
}

// No sound server runs here: the microphone, clicked on the X screen, stays
// muted and the row says why and what to do, on the screen and in the
// button's help, instead of showing an on state that hears nothing.
TEST_F(WorkbenchInputDesktopTest, TheMicrophoneStaysOffWithNothingToHearAndTheRowSaysWhy)
{
    constexpr std::string_view kStaysOff = "The microphone stays off: no sound server (PulseAudio or PipeWire) answered, so nothing can be heard. "
                                           "Start one, then click the microphone again.";
    auto* mic = panelItem("micToggle");
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(mic->property("muted").toBool()) << "the microphone starts muted";
    ASSERT_TRUE(waitUntilPlaced(panel(), mic));
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), mic));
    auto* notice = panelItem("inputNotice");
    ASSERT_TRUE(waitFor([&] { return notice->property("text").toString().toStdString() == kStaysOff; }))
        << notice->property("text").toString().toStdString();
    EXPECT_TRUE(mic->property("muted").toBool());
    EXPECT_TRUE(program().app->voice().parts().engine.isMicMuted());
    EXPECT_EQ(mic->property("help").toString().toStdString(), kStaysOff);
    ASSERT_TRUE(waitUntilPlaced(panel(), notice));
    keepXScreen(xScreenShowing(panel(), onXScreen(*panel(), *notice).adjusted(-4, -4, 4, 4), "The microphone stays off"), "microphone-stays-off");
}

} // namespace
} // namespace kiv::desktop::test
