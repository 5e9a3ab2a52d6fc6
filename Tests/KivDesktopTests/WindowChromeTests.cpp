// The window's chrome: the title bar's texts, the application menu's lines,
// the bug report against a real HTTPS server, the pairing consent queue,
// and all of it in the running desktop under Xvfb.

#include "DesktopTestSupport.h"

#include "KivBase/Files.h"
#include "KivBrain/Pairing/PendingPairConsent.h"
#include "KivDesktop/Chrome/BugReportForm.h"
#include "RunningDesktop.h"
#include "KivDesktop/Chrome/LogViewerModel.h"
#include "KivDesktop/Chrome/MenuBarContent.h"
#include "KivDesktop/Chrome/ShellConfirmSheetModel.h"
#include "KivBrain/Assembly/ToolsAssembly.h"
#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivShell/ShellTools.h"
#include "KivDesktop/Chrome/TitleBarAccessory.h"
#include "KivDesktop/Chrome/UpdaterManager.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/Theme.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kiv::desktop::test {
namespace {

using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;

// The text helpers are called directly, without a window or a running brain, so every expected
// label follows from the arguments alone.
TEST(TitleBarTextTest, CostsAndStatusPillsReadAsTheTitleBarShowsThem)
{
    // The number of decimals depends on the amount: below one dollar four (0.5 gives "$0.5000"),
    // from one dollar two (12.5 gives "$12.50"), from one hundred none (250 gives "$250"). The
    // rows for 1 and 100 pin the borders: each already takes the shorter form. Zero counts as a
    // small amount and keeps four decimals.
    const std::vector<std::pair<double, QString>> costs { { 0.5, "$0.5000" }, { 12.5, "$12.50" }, { 250, "$250" }, { 1, "$1.00" },
        { 100, "$100" }, { 0, "$0.0000" } };
    for (const auto& [usd, label] : costs)
        EXPECT_EQ(TitleBarAccessory::usdLabel(usd), label) << usd;

    // The pill holds 48 characters of an error. A message of exactly 48 comes back whole, and a
    // 49th is replaced by an ellipsis after the first 48.
    auto message48 = std::string(48, 'e');
    EXPECT_EQ(TitleBarAccessory::pillLabel(BrainStatus::error(message48), 1984).toStdString(), message48);
    EXPECT_EQ(TitleBarAccessory::pillLabel(BrainStatus::error(message48 + "f"), 1984).toStdString(), message48 + "…");
    // While online the pill shows the port passed as the second argument, not the brain's version;
    // offline the port is ignored.
    EXPECT_EQ(TitleBarAccessory::pillLabel(BrainStatus::online("1.2"), 1984), "1984");
    EXPECT_EQ(TitleBarAccessory::pillLabel(BrainStatus::online("1.2"), 2000), "2000");
    EXPECT_EQ(TitleBarAccessory::pillLabel(BrainStatus::offline(), 1984), "offline");
}

TEST(MenuBarTextTest, StatusAndMemoryLinesReadAsTheMenuShowsThem)
{
    EXPECT_EQ(MenuBarContent::statusLabel(BrainStatus::online("1.2")), "● Online · v1.2");
    EXPECT_EQ(MenuBarContent::statusLabel(BrainStatus::offline()), "○ Offline");
    // The menu cuts errors sooner than the pill does, after 20 characters: "connection refused b"
    // is 20 long, so the remaining "y x" becomes an ellipsis. The next check holds the border,
    // where exactly 20 characters pass uncut.
    EXPECT_EQ(MenuBarContent::statusLabel(BrainStatus::error("connection refused by x")), "○ Error: connection refused b…");
    EXPECT_EQ(MenuBarContent::statusLabel(BrainStatus::error(std::string(20, 'z'))), QString("○ Error: ") + QString(20, 'z'));

    // The thousands separator in the memory line comes from the default locale. Fixing it to US
    // English makes 1234 read "1,234" on a machine with other regional settings; the default is
    // process-wide and stays set after this test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Zero is shown as a dash rather than as a count.
    EXPECT_EQ(MenuBarContent::memoryStatsLabel(0), "Memories: —");
    EXPECT_EQ(MenuBarContent::memoryStatsLabel(1234), "1,234 memories");
    EXPECT_EQ(MenuBarContent::memoryStatsLabel(1), "1 memories");
}

TEST(UpdaterTest, OnlyAnApplicationBundleOutsideABuildFolderMayUpdateAndADevelopmentLaunchSaysSo)
{
    // Ending in .app is not enough: the first path is a bundle, but it lies under a .build folder.
    // The second is a bare executable with no bundle around it. Only the third passes both
    // conditions.
    EXPECT_FALSE(UpdaterManager::isRunningFromAppBundle("/Users/someone/project/.build/debug/Kiv.app"));
    EXPECT_FALSE(UpdaterManager::isRunningFromAppBundle("/work/build/Sources/Kiv/Kiv"));
    EXPECT_TRUE(UpdaterManager::isRunningFromAppBundle("/home/someone/Desktop/Kiv.app"));

    // The updater's log sink writes into this vector by reference, so the vector is declared first
    // and outlives the updater.
    std::vector<std::string> lines;
    UpdaterManager updater("/work/build/Sources/Kiv/Kiv", [&lines](std::string_view line) { lines.emplace_back(line); });
    updater.start();
    updater.checkForUpdates();
    // Both start() and checkForUpdates() report the suppression, so the line is expected twice: a
    // check asked for by hand does not pass in silence after the one at launch.
    EXPECT_EQ(lines, (std::vector<std::string> { UpdaterManager::kSuppressedLine, UpdaterManager::kSuppressedLine }));
    EXPECT_FALSE(updater.updateAvailable());
}

TEST(BugReportDiagnosticsTest, TheOSVersionHasThreePartsAndAMissingMachineIsUnknown)
{
    EXPECT_EQ(BugReportDiagnostics::threePartVersion("12"), "12.0.0");
    // Each part is read as a number, so "04" loses its zero, and missing parts are filled with 0:
    // "22.04" becomes 22, 4, 0.
    EXPECT_EQ(BugReportDiagnostics::threePartVersion("22.04"), "22.4.0");
    EXPECT_EQ(BugReportDiagnostics::threePartVersion("1.2.3"), "1.2.3");
    kiv::test::TempDir folder;
    (void)base::writeFileAtomically(folder.file("os-release"), "NAME=\"Debian\"\nVERSION_ID=\"12\"\n");
    // The first path supplies the OS version, the second the machine model. Passing files in a
    // temporary folder keeps the result independent of the machine running the test; the second
    // file is deliberately absent, which must give "Unknown" and not an empty text.
    auto diagnostics = BugReportDiagnostics::current(folder.file("os-release"), folder.file("missing"));
    EXPECT_EQ(diagnostics.osVersion, "12.0.0");
    EXPECT_EQ(diagnostics.machineModel, "Unknown");
    EXPECT_EQ(diagnostics.appVersion, "dev");
    EXPECT_EQ(diagnostics.appBuild, "?");
}

// Gives each test its own HTTPS server and its own main queue. The form posts to the server from
// send(), and its answer takes effect only when the test runs the queue, so the state in between
// can be checked without a race.
class BugReportTest : public ::testing::Test {
protected:
    // Only the endpoint varies between tests. The settings path is fixed because the notice quotes
    // it word for word, and the diagnostics are fixed because the request body repeats them. The
    // CA file lets the form accept the test server's certificate.
    std::unique_ptr<BugReportForm> form(std::string endpoint)
    {
        return std::make_unique<BugReportForm>(
            BugReportForm::Options { .endpoint = std::move(endpoint),
                .settingsFile = "/home/ana/.config/Kiv/ai.qavo.Kiv.json",
                .caFile = server.caFile(),
                .diagnostics = { "dev", "?", "12.0.0", "Box" } },
            queue);
    }

    // Sends and then runs queued work until the form leaves its sending state. The two checks
    // straight after send() require that state to be entered at once, before any answer can have
    // been handled. It needs a form whose send() is accepted; a disabled one fails these checks.
    QString sendAndWait(BugReportForm& report)
    {
        report.send();
        EXPECT_TRUE(report.isSending());
        EXPECT_EQ(report.sendLabel(), "Sending…");
        while (report.isSending())
            queue.runOne();
        return report.resultMessage();
    }

    TestHttpServer server { Transport::tls };
    ManualMainQueue queue;
};

TEST_F(BugReportTest, ShortDescriptionsAndAMissingEndpointKeepSendDisabled)
{
    auto report = form(server.url("/api/bug-report"));
    // One spy for each signal, set before the first edit, so the counts below show that a signal
    // fires when its value changes and not on each call of a setter.
    QSignalSpy sendable(report.get(), &BugReportForm::canSendChanged);
    QSignalSpy tooShort(report.get(), &BugReportForm::isTooShortChanged);
    QSignalSpy names(report.get(), &BugReportForm::nameChanged);
    EXPECT_FALSE(report->canSend());
    // An empty description cannot be sent, yet it is not called too short: the form does not
    // complain before the user has typed anything.
    EXPECT_FALSE(report->isTooShort());
    EXPECT_EQ(report->counterText(), "0 characters");
    // The counter and the length rule measure differently. The counter takes the raw text: two
    // line breaks, three spaces and four letters make 9. The rule looks at the trimmed text
    // "abcd", and 4 is one short of the 5 that suffice below.
    report->setDescription("\n  abcd \n");
    EXPECT_FALSE(report->canSend());
    EXPECT_TRUE(report->isTooShort());
    EXPECT_EQ(report->counterText(), "9 characters");
    EXPECT_EQ(sendable.count(), 0);
    EXPECT_EQ(tooShort.count(), 1);
    report->setDescription("abcde");
    EXPECT_TRUE(report->canSend());
    report->setDescription("abcde");
    EXPECT_EQ(sendable.count(), 1) << "the same text again changes nothing";
    // The value turned true with "abcd" and false again with "abcde", which makes two changes; the
    // repeated "abcde" adds none.
    EXPECT_EQ(tooShort.count(), 2);
    EXPECT_EQ(names.count(), 0);

    EXPECT_TRUE(report->hasEndpoint());
    EXPECT_TRUE(report->notice().isEmpty());

    // Before anything is written the notice says why nothing can be sent
    // and which setting in which file changes that.
    const QString fix = "To send reports from here, set \"kiv.bugReport.endpoint\" to the https address of a bug-report service in "
                        "/home/ana/.config/Kiv/ai.qavo.Kiv.json, then open this sheet again.";
    // The two ways to have no usable endpoint: none at all, and one that is not https. Each has
    // its own first sentence, and both end with the same advice.
    const std::pair<const char*, QString> unconfigured[] = {
        { "", "This build has no bug-report address, so Send is off. " + fix },
        { "http://127.0.0.1:1/api/bug-report", "The bug-report address http://127.0.0.1:1/api/bug-report is not https, so nothing is sent to it. " + fix },
    };
    for (const auto& [endpoint, notice] : unconfigured) {
        auto unsendable = form(endpoint);
        EXPECT_FALSE(unsendable->hasEndpoint());
        EXPECT_EQ(unsendable->notice(), notice);
        unsendable->setDescription("the dock froze");
        EXPECT_FALSE(unsendable->canSend());
        // Calling send() directly, past the disabled button, must also do nothing: no sending
        // state and no result text. The rule therefore lives in the form and not only in the
        // button.
        unsendable->send();
        EXPECT_FALSE(unsendable->isSending());
        EXPECT_TRUE(unsendable->resultMessage().isEmpty());
    }
    // The first form had a working address and a long enough text, but send() was not called on
    // it. Editing alone must not contact the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BugReportTest, EachServerAnswerGivesItsMessage)
{
    // One scripted server answer and what the form must make of it.
    struct Case {
        int status;
        std::string body;
        QString message;
        bool succeeded;
    };
    // The status alone does not decide. A 200 whose body says "ok": false is a rejection, while a
    // 200 with an empty body is a success. 429 has its own text, and 503 stands for other
    // failures, with the number put into the message.
    const std::vector<Case> cases {
        { 200, R"({"ok":false})", "Server rejected the report. Check that \"kiv.bugReport.endpoint\" is the address of the bug-report service.", false },
        { 429, "", "Rate-limited (5 reports / hour). Try again later.", false },
        { 503, "", "Server returned 503. Check the address in \"kiv.bugReport.endpoint\", or press Send again later.", false },
        { 200, "", "Sent. Thanks.", true },
    };
    for (const auto& c : cases) {
        server.reply("POST", "/api/bug-report", ScriptedReply { .status = c.status, .body = c.body });
        // A fresh form for each case, because a form that has sent its report successfully stays
        // disabled and could not send the next one.
        auto report = form(server.url("/api/bug-report"));
        report->setDescription("The dock froze after a drag");
        EXPECT_EQ(sendAndWait(*report), c.message) << c.status << " " << c.body;
        EXPECT_EQ(report->didSucceed(), c.succeeded);
        // After a failure the form can send again with the text still in it; after a success it
        // cannot, which prevents the same report from going out twice.
        EXPECT_EQ(report->canSend(), !c.succeeded);
        EXPECT_EQ(report->sendLabel(), c.succeeded ? "Sent ✓" : "Send");
        EXPECT_EQ(report->dismissLabel(), c.succeeded ? "Close" : "Cancel");
    }
}

TEST_F(BugReportTest, TheBodyCarriesTheTrimmedFieldsAndLeavesBlankOnesOut)
{
    server.reply("POST", "/api/bug-report", ScriptedReply { .status = 200, .body = R"({"ok":true})" });
    auto report = form(server.url("/api/bug-report"));
    report->setDescription("  The dock froze \n");
    // A name made only of spaces is empty once trimmed. The key must then be missing from the JSON
    // altogether, not present with an empty text.
    report->setName("   ");
    report->setEmail(" me@example.com ");
    EXPECT_EQ(sendAndWait(*report), "Sent. Thanks.");

    auto requests = server.requests();
    // Stops here unless exactly one request came in, since the lines below index the first one.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["description"], "The dock froze");
    EXPECT_FALSE(body.contains("name"));
    EXPECT_EQ(body["email"], "me@example.com");
    // These four values are the diagnostics the fixture passed in, so they show that the form
    // forwards what it was given and does not read the machine again.
    EXPECT_EQ(body["os"], "12.0.0");
    EXPECT_EQ(body["machine"], "Box");
    EXPECT_EQ(body["version"], "dev");
    EXPECT_EQ(body["build"], "?");
    // The date changes with each run, so only its ending is checked: Z marks a UTC time.
    EXPECT_TRUE(body["date"].get<std::string>().ends_with("Z"));
}

TEST_F(BugReportTest, AnUnreachableEndpointNamesItsHost)
{
    auto report = form(localURL(freePort(), "/api/bug-report").replace(0, 4, "https"));
    report->setDescription("The dock froze");
    auto message = sendAndWait(*report);
    // The middle of the message is the network layer's own reason, which differs between systems,
    // so only the beginning and the end are compared.
    EXPECT_TRUE(message.startsWith("Couldn't reach 127.0.0.1: ")) << message.toStdString();
    EXPECT_TRUE(message.endsWith(". Check the network connection and the address in \"kiv.bugReport.endpoint\", then press Send again."))
        << message.toStdString();
    // The reason is followed by a full stop of the form's own. A reason that already ends in one
    // would give two in a row.
    EXPECT_FALSE(message.contains("..")) << message.toStdString();
    EXPECT_FALSE(report->didSucceed());
    EXPECT_TRUE(report->canSend()) << "the text stays for another try";
}

// All calls come from the thread that owns the prompts and time is moved by hand, so the decisions
// arrive without running the queue once.
TEST(PendingPairConsentTest, PromptsWaitOldestFirstAndEachCallerGetsOneDecision)
{
    ManualMainQueue queue;
    ManualScheduler clock;
    brain::PendingPairConsent consent(queue, clock);
    std::vector<std::size_t> published;
    consent.subscribe([&published](const auto& pending) { published.push_back(pending.size()); });

    std::vector<std::pair<std::string, brain::PendingPairDecision>> answers;
    // Both prompts start at the same moment with 60 seconds each. The returned id is kept for the
    // first only, as the second is left to run out.
    auto first = consent.ask("Ana's iPhone", "ana@example.com", "4F2A", "100.64.0.2", std::chrono::seconds(60),
        [&answers](auto decision) { answers.emplace_back("first", decision); });
    consent.ask("iPad", "ana@example.com", "9C01", "100.64.0.3", std::chrono::seconds(60),
        [&answers](auto decision) { answers.emplace_back("second", decision); });
    ASSERT_EQ(consent.pending().size(), 2U);
    EXPECT_EQ(consent.pending().front().displayName, "Ana's iPhone");

    // One second before the deadline both prompts are still open. The denial settles the first;
    // the allow after it comes too late, and the allow for a random id matches no prompt. Neither
    // may change anything or reach a callback.
    clock.advance(std::chrono::seconds(59));
    consent.decide(first, brain::PendingPairDecision::deny);
    consent.decide(first, brain::PendingPairDecision::allow);
    consent.decide(Uuid::random(), brain::PendingPairDecision::allow);
    ASSERT_EQ(consent.pending().size(), 1U);
    EXPECT_EQ(consent.pending().front().displayName, "iPad");
    // This completes the 60 seconds, so the remaining prompt ends as a timeout, which is reported
    // separately from a denial.
    clock.advance(std::chrono::seconds(1));

    EXPECT_TRUE(consent.pending().empty());
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, brain::PendingPairDecision>> {
                           { "first", brain::PendingPairDecision::deny }, { "second", brain::PendingPairDecision::timeout } }));
    // Subscribing delivers the current list at once, hence the leading 0. Then come two questions
    // (1, 2), the denial (1) and the timeout (0). The two ignored decisions publish nothing.
    EXPECT_EQ(published, (std::vector<std::size_t> { 0, 1, 2, 1, 0 }));
}

TEST(PendingPairConsentTest, ARequestFromAnotherThreadWaitsForTheOwnersAnswer)
{
    ManualMainQueue queue;
    ManualScheduler clock;
    brain::PendingPairConsent consent(queue, clock);
    std::promise<brain::PendingPairDecision> answer;
    // request() blocks its caller until a decision is made, so it needs a thread of its own. The
    // promise is declared before the thread, so the thread is joined before the promise is
    // destroyed.
    std::jthread router([&] { answer.set_value(consent.request("Phone", "a@b.c", "0001", "10.0.0.2")); });
    // The question is posted to the owner's queue, and running that one job is what makes the
    // prompt appear in pending().
    queue.runOne();
    ASSERT_EQ(consent.pending().size(), 1U);
    consent.decide(consent.pending().front().id, brain::PendingPairDecision::allow);
    EXPECT_EQ(answer.get_future().get(), brain::PendingPairDecision::allow);
}

TEST(ShellConfirmSheetModelTest, AQuestionWaitsForTheUsersAnswerAndSilenceIsATimeOutNotADenial)
{
    using shell::ConfirmAnswer;
    ManualMainQueue queue;
    ShellConfirmSheetModel sheet(queue);
    const shell::ConfirmRequest request { .question = "Run this shell command?", .action = "ls -la ~/Documents", .place = "/home/ana" };
    // Each round has its own promise and thread but uses the same sheet, so the second round also
    // shows that the sheet can take a new question after an answered one.
    for (auto given : { ConfirmAnswer::denied, ConfirmAnswer::approved }) {
        std::promise<ConfirmAnswer> answer;
        std::jthread tool([&] { answer.set_value(sheet.confirm(request)); });
        // confirm() blocks on the tool's thread while its question waits in the queue; the sheet
        // shows it only after this job has run on the main thread.
        queue.runOne();
        ASSERT_TRUE(sheet.hasRequest());
        EXPECT_EQ(sheet.question(), "Run this shell command?");
        EXPECT_EQ(sheet.command(), "ls -la ~/Documents");
        EXPECT_EQ(sheet.workingDirectory(), "/home/ana");
        if (given == ConfirmAnswer::approved)
            sheet.approve();
        else
            sheet.deny();
        EXPECT_EQ(answer.get_future().get(), given);
        EXPECT_FALSE(sheet.hasRequest());
    }
    // Asked on the thread that would have to answer, nobody can answer.
    EXPECT_EQ(sheet.confirm(request), ConfirmAnswer::timedOut);

    // With a wait of one millisecond and a queue nobody runs, the timeout has to come from the
    // asking thread itself and cannot depend on the main thread.
    ShellConfirmSheetModel impatient(queue, std::chrono::milliseconds(1));
    std::promise<ConfirmAnswer> unanswered;
    std::jthread tool([&] { unanswered.set_value(impatient.confirm({ .question = "Run this shell command?", .action = "echo late", .place = "/tmp" })); });
    EXPECT_EQ(unanswered.get_future().get(), ConfirmAnswer::timedOut);
    // The late question's job may still be in the queue. Running it now must not put up a question
    // whose caller has already gone.
    queue.drain();
    EXPECT_FALSE(impatient.hasRequest());

    // A question still waiting when the program closes is not answered for the user.
    std::promise<ConfirmAnswer> closing;
    // Declared outside the block so that the sheet is destroyed while this thread is still waiting
    // in confirm(). Inside the block, after the sheet, the thread would be joined first and wait
    // for an answer nobody gives.
    std::jthread asking;
    {
        ShellConfirmSheetModel closed(queue);
        asking = std::jthread([&] { closing.set_value(closed.confirm(request)); });
        queue.runOne();
        EXPECT_TRUE(closed.hasRequest());
    }
    EXPECT_EQ(closing.get_future().get(), ConfirmAnswer::timedOut);
}

TEST(ShellConfirmSheetModelTest, AQuestionItsCallerGivesUpLeavesTheSheetWhichSaysTheAgentCancelledIt)
{
    ManualMainQueue queue;
    ShellConfirmSheetModel sheet(queue);
    std::stop_source caller;
    // The stop token travels within the request, so the caller can give up the question without
    // access to the sheet.
    const shell::ConfirmRequest request { .question = "Run this shell command?", .action = "sleep 30", .place = "/home/ana", .stop = caller.get_token() };
    std::promise<shell::ConfirmAnswer> answer;
    std::jthread tool([&] { answer.set_value(sheet.confirm(request)); });
    queue.runOne();
    ASSERT_TRUE(sheet.hasRequest());
    EXPECT_TRUE(sheet.withdrawnNotice().isEmpty());

    // The stop releases the waiting thread with an answer of its own, neither a denial nor a
    // timeout, so the caller can tell that the user did not decide.
    caller.request_stop();
    EXPECT_EQ(answer.get_future().get(), shell::ConfirmAnswer::withdrawn);
    // The asking thread has its answer already, but the sheet changes only on the main thread; the
    // queue has to run before the question is gone and the notice is there.
    queue.drain();
    EXPECT_FALSE(sheet.hasRequest());
    EXPECT_EQ(sheet.withdrawnNotice(), "The agent cancelled this request, so it will not run: sleep 30");
    // A Run clicked now answers nothing.
    sheet.approve();
    sheet.dismissWithdrawnNotice();
    EXPECT_TRUE(sheet.withdrawnNotice().isEmpty());
}

// One desktop program in this process on temporary folders, its timers on
// a hand-driven clock.
class ChromeDesktop {
public:
    // The application object must exist before any window is made. The desktop is then pointed at
    // the temporary folder, the local model server and the manual clock, all of which are members
    // and so already built when this body runs.
    ChromeDesktop()
    {
        application();
        auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock });
        app = launchDesktop(std::move(options));
    }

    // Finds the window by its object name among the visible top-level windows, and gives null
    // while it is not shown.
    QQuickWindow* mainWindow() const
    {
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.main" && window->isVisible())
                return qobject_cast<QQuickWindow*>(window);
        return nullptr;
    }

    // Searches anew on each call. Parts of the window are rebuilt while it runs, so a pointer kept
    // from an earlier search may no longer be the item on screen.
    QQuickItem* item(const char* name) const { return findItem(mainWindow(), name); }

    kiv::test::TempDir home;
    TestHttpServer ollama;
    ManualScheduler clock;
    // Declared last so that it is destroyed first, while the clock, the server and the folder it
    // was launched with still exist.
    std::unique_ptr<KivDesktopApp> app;
};

// The middle of an item in scene coordinates, which is what a simulated click on the window needs.
// An item 20 wide and 10 high is clicked at its local point (10, 5), wherever it stands.
QPointF centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

// Starts one desktop for the whole suite and ends it after the last test. The tests therefore
// share settings, navigation and open sheets: each has to close what it opens, and checks that
// depend on an untouched state are made conditional.
class RunningChromeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_desktop = std::make_unique<ChromeDesktop>(); }
    static void TearDownTestSuite() { s_desktop.reset(); }
    ChromeDesktop& desktop() { return *s_desktop; }

    static std::unique_ptr<ChromeDesktop> s_desktop;
};

std::unique_ptr<ChromeDesktop> RunningChromeTest::s_desktop;

TEST_F(RunningChromeTest, ThePillTurnsGreenOnceTheBrainAnswersAndEachThemeIsDrawnAndStored)
{
    ASSERT_TRUE(waitFor([this] { return desktop().app->brainHost().isRunning(); }));
    ASSERT_TRUE(waitFor([this] { return desktop().item("kiv.titlebar.pillLabel") != nullptr; }));
    auto* label = desktop().item("kiv.titlebar.pillLabel");
    // The status monitor polls on the manual clock, so the pill would not change by waiting alone;
    // this step makes the first poll due.
    desktop().clock.advance(BrainStatusMonitor::kFirstPollDelay);
    const auto port = QString::number(desktop().app->brainHost().port());
    ASSERT_TRUE(waitFor([label, port] { return label->property("text").toString() == port; })) << "the gateway's port";
    // The theme's green: the status hue, moved toward the theme's ink until it reads.
    const auto dot = desktop().item("kiv.titlebar.pillDot")->property("color").value<QColor>();
    EXPECT_TRUE(dot.green() > dot.red() && dot.green() > dot.blue()) << dot.name().toStdString();

    // Saving an image does not create its folder, so the folder is made first.
    QDir().mkpath("screenshots");
    // Each round clicks a swatch and waits for two separate effects: the mode stored in the
    // settings, and the chosen swatch drawn enlarged at scale 1.2.
    for (const auto* mode : { "white", "glass", "black", "jetBlack" }) {
        auto name = std::string("kiv.titlebar.swatch.") + mode;
        auto* swatch = desktop().item(name.c_str());
        ASSERT_NE(swatch, nullptr) << mode;
        QTest::mouseClick(desktop().mainWindow(), Qt::LeftButton, {}, centreOf(swatch).toPoint());
        ASSERT_TRUE(waitFor([this, mode] { return desktop().app->core().settings.stringForKey("kiv.theme.mode") == mode; })) << mode;
        // The swatches are drawn anew for the new mode.
        ASSERT_TRUE(waitFor([this, &name] { return desktop().item(name.c_str()) && desktop().item(name.c_str())->scale() == 1.2; })) << mode;
        // Gives the window a moment to draw the new colours before the picture is taken.
        QTest::qWait(50);
        // Keeps only the top strip of the window, 48 pixels high, where the title bar is.
        auto shot = desktop().mainWindow()->grabWindow().copy(0, 0, desktop().mainWindow()->width(), 48);
        EXPECT_TRUE(shot.save(QString("screenshots/title-bar-%1.png").arg(mode)));
    }
}

TEST_F(RunningChromeTest, ChoosingACostWindowMovesTheCheckmarkAndTheHelp)
{
    auto& accessory = desktop().app->chrome().titleBarAccessory();
    // Attached before the choice, so it watches the model's signals while the rows change; an
    // inconsistent notification ends the run at once.
    QAbstractItemModelTester tester(accessory.costWindowRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    accessory.chooseCostWindow("This Month");
    EXPECT_EQ(accessory.costHelp(), "This Month cost");
    // Counting finds both faults a moved checkmark could have: an old one left behind would give
    // 2, a lost one 0.
    int checked = 0;
    for (const auto& entry : accessory.costWindowRows()->rows()) {
        if (entry["checked"].toBool()) {
            ++checked;
            EXPECT_EQ(entry["name"].toString(), "This Month");
        }
    }
    EXPECT_EQ(checked, 1);
}

TEST_F(RunningChromeTest, TheLogsWindowListsTheBrainsStartUpLinesWithTheirSubsystems)
{
    ASSERT_TRUE(waitFor([this] { return desktop().app->brainHost().isRunning(); }));
    auto* logs = desktop().app->showLogs();
    ASSERT_NE(logs, nullptr);
    EXPECT_GE(logs->minimumWidth(), 720);
    EXPECT_GE(logs->minimumHeight(), 420);
    auto& capture = desktop().app->chrome().logCapture();
    // Written to the process's standard error, which the capture reads. The word in brackets
    // becomes the subsystem, here "Gateway". The line arrives some time later, so the check below
    // is repeated.
    std::fprintf(stderr, "[Gateway] listening on port %d\n", 1984);
    ASSERT_TRUE(waitFor([&capture] {
        for (const auto& entry : capture.entries())
            if (entry.subsystem == "Gateway" && entry.text.contains("listening on port 1984"))
                return true;
        return false;
    }));
    // More than the one line written here: the brain's own start-up lines must be in the list too.
    EXPECT_GT(capture.entries().size(), 1U);
    EXPECT_TRUE(capture.availableSubsystems().contains("Gateway"));
    auto* list = findItem(logs, "kiv.logs.list");
    ASSERT_NE(list, nullptr);
    // Both counts are read on each try, because new lines may arrive while the list is catching
    // up.
    EXPECT_TRUE(waitFor([list, &capture] { return list->property("count").toInt() == static_cast<int>(capture.entries().size()); }));

    // With no window manager to frame it, it closes by its own control, by
    // Ctrl+W and by Escape.
    auto* close = findItem(logs, "kiv.logs.close");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(logs, Qt::LeftButton, {}, close->mapToScene({ close->width() / 2, close->height() / 2 }).toPoint());
    EXPECT_TRUE(waitFor([logs] { return !logs->isVisible(); })) << "the close control";
    for (const auto& keys : { QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(Qt::Key_Escape) }) {
        logs = desktop().app->showLogs();
        // Keys go to the focused window, so being visible is not enough before the shortcut is
        // pressed.
        ASSERT_TRUE(waitFor([logs] { return logs->isVisible() && QGuiApplication::focusWindow() == logs; }));
        QTest::keySequence(logs, keys);
        EXPECT_TRUE(waitFor([logs] { return !logs->isVisible(); })) << keys.toString().toStdString();
    }
}

TEST_F(RunningChromeTest, ThePairSheetShowsTheOldestRequestAndEscapeLeavesItWaiting)
{
    // The sheet shows the running brain's own queue, the one its pairing routes ask.
    ASSERT_TRUE(waitFor([this] { return desktop().app->brainHost().isRunning(); }));
    auto brain = desktop().app->brainHost().brain();
    auto& consent = *brain->context().pairing->consents;
    // Outlives the test: prompts still open when it fails are answered by
    // the desktop's teardown.
    auto answers = std::make_shared<std::vector<brain::PendingPairDecision>>();
    consent.ask("Ana's iPhone", "ana@example.com", "4F2A", "100.64.0.2", std::chrono::seconds(60), [answers](auto d) { answers->push_back(d); });
    consent.ask("iPad", "ana@example.com", "9C01", "100.64.0.3", std::chrono::seconds(60), [answers](auto d) { answers->push_back(d); });
    auto* window = desktop().mainWindow();
    ASSERT_NE(window, nullptr);
    QQuickItem* sub = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sub = findItem(window, "kiv.pairConsent.sub");
        return sub && sub->isVisible();
    }));
    // Reads the text of a row's second child, which holds the value beside its caption; an empty
    // text while the row does not exist lets it be used inside a wait.
    auto values = [window](const char* row) {
        auto* item = findItem(window, row);
        return item ? item->childItems().at(1)->property("text").toString() : QString();
    };
    EXPECT_EQ(values("kiv.pairConsent.device"), "Ana's iPhone");
    EXPECT_EQ(values("kiv.pairConsent.appleID"), "ana@example.com");
    EXPECT_EQ(values("kiv.pairConsent.from"), "100.64.0.2");
    EXPECT_EQ(values("kiv.pairConsent.sub"), "…4F2A");
    EXPECT_EQ(sub->childItems().at(1)->property("font").value<QFont>().family(), "monospace");

    QTest::keyClick(window, Qt::Key_Escape);
    // A sheet that wrongly closed on Escape would need a moment to do so; checking at once could
    // miss it.
    QTest::qWait(50);
    EXPECT_EQ(consent.pending().size(), 2U);
    EXPECT_TRUE(sub->isVisible());

    auto* allow = findItem(window, "kiv.pairConsent.allow");
    ASSERT_NE(allow, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(allow).toPoint());
    // Allowing the first request brings the next one into the same sheet without it having to be
    // opened again.
    ASSERT_TRUE(waitFor([&] { return values("kiv.pairConsent.device") == "iPad"; }));
    EXPECT_EQ(*answers, std::vector<brain::PendingPairDecision> { brain::PendingPairDecision::allow });
    // Settles the second request as well, so that no prompt covers the shared window in the tests
    // that follow.
    consent.decide(consent.pending().front().id, brain::PendingPairDecision::deny);
}

TEST_F(RunningChromeTest, TheBugButtonOpensAReportThatSaysFirstWhyItCannotSendAndTheMenuOpensTheLogs)
{
    auto* window = desktop().mainWindow();
    ASSERT_NE(window, nullptr);
    auto* back = desktop().item("kiv.titlebar.back");
    ASSERT_NE(back, nullptr);
    // An earlier test may have navigated, so the faded back button is expected only when there is
    // no page to go back to.
    if (desktop().app->shell().parts().appHost.navCursor() <= 0) {
        EXPECT_DOUBLE_EQ(back->opacity(), 0.6);
    }

    auto* bug = desktop().item("kiv.titlebar.bug");
    ASSERT_NE(bug, nullptr);
    EXPECT_EQ(desktop().app->chrome().titleBarAccessory().bugReportHelp(), "Report a bug — this build has no address to send it to");
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(bug).toPoint());
    QQuickItem* notice = nullptr;
    // Being visible is not enough: the positions compared below mean something only once the
    // notice has been laid out with a height.
    ASSERT_TRUE(waitFor([&] {
        notice = desktop().item("kiv.bugReport.notice");
        return notice && notice->isVisible() && notice->height() > 0;
    }));
    const auto settingsFile = QString::fromStdString(desktop().home.path() + "/config/ai.qavo.Kiv.json");
    EXPECT_EQ(notice->property("text").toString(),
        "This build has no bug-report address, so Send is off. To send reports from here, set \"kiv.bugReport.endpoint\" to the https address "
        "of a bug-report service in " + settingsFile + ", then open this sheet again.");
    // It stands above the description, where it is read before writing.
    auto* description = desktop().item("kiv.bugReport.description");
    ASSERT_NE(description, nullptr);
    // Compares the notice's lower edge with the description's upper edge, both in scene
    // coordinates because the two items have different parents.
    EXPECT_LT(notice->mapToScene({ 0, notice->height() }).y(), description->mapToScene({ 0, 0 }).y());
    description->setProperty("text", "The dock froze");
    EXPECT_FALSE(desktop().item("kiv.bugReport.send")->isEnabled());
    EXPECT_FALSE(desktop().item("kiv.bugReport.result")->isVisible());
    QDir().mkpath("screenshots");
    EXPECT_TRUE(window->grabWindow().save("screenshots/bug-report-without-endpoint.png"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !notice->isVisible(); }));

    // With an https address that does not answer, Send fails naming the
    // host and what to check; the text stays for another try.
    defaults::UserDefaults settings(settingsFile.toStdString());
    ASSERT_TRUE(settings.setString(BugReportForm::kEndpointKey, localURL(freePort(), "/api/bug-report").replace(0, 4, "https")));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(bug).toPoint());
    // The hidden notice shows that the new address was accepted. The description is looked up
    // again since the sheet has been reopened.
    ASSERT_TRUE(waitFor([&] {
        description = desktop().item("kiv.bugReport.description");
        return description && description->isVisible() && !desktop().item("kiv.bugReport.notice")->isVisible();
    }));
    description->setProperty("text", "The dock froze");
    auto* send = desktop().item("kiv.bugReport.send");
    ASSERT_TRUE(waitFor([&] { return send->isEnabled(); }));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(send).toPoint());
    QQuickItem* result = nullptr;
    ASSERT_TRUE(waitFor([&] {
        result = desktop().item("kiv.bugReport.result");
        return result && result->isVisible();
    }));
    const auto failed = result->property("text").toString();
    EXPECT_TRUE(failed.startsWith("Couldn't reach 127.0.0.1: ")) << failed.toStdString();
    EXPECT_TRUE(failed.endsWith("Check the network connection and the address in \"kiv.bugReport.endpoint\", then press Send again.")) << failed.toStdString();
    // The whole line shows, however long the reason: the row grows for it.
    EXPECT_GE(result->parentItem()->height(), result->height() + 20);
    EXPECT_EQ(description->property("text").toString(), "The dock froze");
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(window->grabWindow().save("screenshots/bug-report-send-failed.png"));
    // Takes the address out again, because the desktop and its settings file are shared with the
    // other tests.
    ASSERT_TRUE(settings.removeObject(BugReportForm::kEndpointKey));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !result->isVisible(); }));

    desktop().app->chrome().menuBar().showLogs();
    ASSERT_TRUE(waitFor([] {
        for (auto* shown : QGuiApplication::topLevelWindows())
            if (shown->objectName() == "kiv.logs" && shown->isVisible())
                return true;
        return false;
    }));
    // Closes the window so that it does not keep the focus in later tests.
    desktop().app->showLogs()->close();
}

TEST_F(RunningChromeTest, AShellCommandShowsTheConfirmSheetAndDenyRefusesIt)
{
    ASSERT_TRUE(waitFor([this] { return desktop().app->brainHost().isRunning(); }));
    auto brain = desktop().app->brainHost().brain();
    // The tool blocks until the sheet is answered, and the sheet is answered on this thread.
    // Running the tool here would leave nobody to click.
    auto answer = std::async(std::launch::async, [brain] {
        return brain->context().tools->shellTools->execute("execute_shell", { { "command", "echo from the model" } });
    });
    QQuickWindow* sheet = nullptr;
    ASSERT_TRUE(waitFor([&sheet] {
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.shellConfirm" && window->isVisible())
                sheet = qobject_cast<QQuickWindow*>(window);
        return sheet && findItem(sheet, "kiv.shellConfirm.deny");
    }));
    EXPECT_EQ(findItem(sheet, "kiv.shellConfirm.question")->property("text").toString(), "Run this shell command?");
    EXPECT_EQ(findItem(sheet, "kiv.shellConfirm.command")->property("text").toString(), "echo from the model");
    // The call names no directory, so the sheet shows the home folder from the brain's
    // environment.
    EXPECT_EQ(findItem(sheet, "kiv.shellConfirm.directory")->property("text").toString().toStdString(),
        "in " + brain->context().shared->environment.homeDirectory);
    // The focus starts on the refusing button, so a key pressed without reading does not approve
    // the command.
    EXPECT_TRUE(waitFor([sheet] { return findItem(sheet, "kiv.shellConfirm.deny")->hasActiveFocus(); }));
    QTest::mouseClick(sheet, Qt::LeftButton, {}, centreOf(findItem(sheet, "kiv.shellConfirm.deny")).toPoint());
    // Polls without blocking, so that the main thread can go on handling the click. The wait's own
    // result is not used; the line below checks the future again and stops the test before get()
    // could hang.
    waitFor([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // A refusal comes back to the model as an ordinary tool result with "ok": false.
    EXPECT_EQ(answer.get(), R"({"error":"Shell command was not approved by the user.","ok":false})");
}

TEST_F(RunningChromeTest, TheApplicationMenuShowsTheBrainAndNoAgentYet)
{
    auto& menu = desktop().app->chrome().menuBar();
    // Brings the labels up to date before they are read.
    menu.refresh();
    if (!desktop().app->hosts().parts().services.agentRegistry().selected()) {
        EXPECT_EQ(menu.agentLabel(), "Agent: —");
        EXPECT_EQ(menu.modelLabel(), "Model: —");
    }
    // Either text is right, depending on whether the shared desktop's status poll has already
    // happened when this test runs.
    EXPECT_TRUE(menu.statusLabel().startsWith("● Online · v") || menu.statusLabel() == "○ Offline");
    EXPECT_EQ(menu.walkieTalkieLabel(), "Show Walkie-Talkie");
}

TEST_F(RunningChromeTest, TheMenusEntriesAreLiveAndAnUpdateButtonWithoutAServiceSaysWhy)
{
    auto* window = desktop().mainWindow();
    ASSERT_NE(window, nullptr);
    auto& menu = desktop().app->chrome().menuBar();
    // The workbench starts new chats and the shell has its modules sheet:
    // neither entry is greyed out, nor carries a reason.
    EXPECT_TRUE(menu.newChatAvailable());
    EXPECT_TRUE(menu.walkieTalkieAvailable());
    EXPECT_TRUE(menu.modulesAvailable());

    auto* wordmark = desktop().item("kiv.titlebar.wordmark");
    ASSERT_NE(wordmark, nullptr);
    // The wordmark opens the application menu; its rows have a height only after that.
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(wordmark).toPoint());
    for (const auto* name : { "kiv.appMenu.newChat", "kiv.appMenu.modules" }) {
        SCOPED_TRACE(name);
        QQuickItem* row = nullptr;
        ASSERT_TRUE(waitFor([&] {
            row = desktop().item(name);
            return row && row->isVisible() && row->height() > 0;
        }));
        // The row carries the hint, and the entry inside it, named with ".item" added, carries the
        // enabled state; both are needed to show that an entry is live.
        auto* item = findItem(row, QString::fromUtf8(name) + ".item");
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        EXPECT_EQ(row->property("hint").toString(), "");
    }
    // Closes the menu so that it does not catch the clicks that come later.
    QTest::keyClick(window, Qt::Key_Escape);

    // Without an update service the title bar's update button is inert and
    // says so; its glyph is not faded past reading.
    auto* update = desktop().item("kiv.titlebar.update");
    ASSERT_NE(update, nullptr);
    EXPECT_FALSE(desktop().app->chrome().titleBarAccessory().updateChecksAvailable());
    // Unlike the back button, which fades to 0.6 when it has nowhere to go, this one stays fully
    // opaque and gives its reason in the help text.
    EXPECT_DOUBLE_EQ(update->opacity(), 1.0);
    EXPECT_EQ(desktop().app->chrome().titleBarAccessory().updateHelp(), QString::fromUtf8(UpdaterManager::kNoUpdateServiceHelp));
}

} // namespace
} // namespace kiv::desktop::test
