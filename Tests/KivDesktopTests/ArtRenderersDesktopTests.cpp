// The art renderers in the running desktop: the port the brain's art tools
// render through, called from a worker thread as they call it, over the
// confined web views it opens on the first render.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivArt/ArtPages.h"
#include "KivArtWeb/WebArtRenderer.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/SharedLibrary.h"
#include "KivBrain/Brain.h"
#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivDesktop/Art/ArtAssembly.h"
#include "KivDesktop/Art/OnDemandArtRenderer.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Onboarding/MediaPermission.h"
#include "KivTestSupport/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QColor>
#include <QImage>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace kiv::desktop::test {
namespace {

using art::PngImage;

// The system's microphone answer on a machine with a sound input.
class GrantingPermission final : public MediaPermission {
public:
    void requestAudioAccess(std::function<void(bool)> answer) override { answer(true); }
};

// Runs `work` on a thread of its own, as a tool call does, turning the
// main loop until it has answered.
template <typename Work>
auto offMain(Work work) -> decltype(work())
{
    auto result = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(turnUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(120)));
    return result.get();
}

QImage decoded(const Expected<PngImage>& png)
{
    if (!png)
        return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(png->bytes.data()), static_cast<int>(png->bytes.size()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
}

int webViewCount()
{
    int count = 0;
    for (auto* widget : QApplication::allWidgets())
        count += widget->inherits("QWebEngineView") ? 1 : 0;
    return count;
}

// The web engine's renderer processes under this one, from the kernel's
// table: their ids and the processor time each has used.
std::map<pid_t, long> rendererProcesses()
{
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, long> ticks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto stat = base::readFile(entry.path().string() + "/stat").value_or("");
        // The fields after the command's closing parenthesis: state, parent, …, user time (12th), system time (13th).
        std::istringstream fields(stat.substr(stat.rfind(')') + 1 < stat.size() ? stat.rfind(')') + 1 : stat.size()));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        std::string skipped;
        for (int i = 0; i < 9; ++i)
            fields >> skipped;
        long user = 0, system = 0;
        fields >> user >> system;
        const auto pid = static_cast<pid_t>(std::stol(name));
        parents[pid] = parent;
        if (base::readFile(entry.path().string() + "/cmdline").value_or("").find("--type=renderer") != std::string::npos)
            ticks[pid] = user + system;
    }
    std::map<pid_t, long> under;
    for (const auto& [pid, used] : ticks) {
        for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
            if (up == ::getpid()) {
                under[pid] = used;
                break;
            }
        }
    }
    return under;
}

std::string libraryPath()
{
    return canvas::views::webViewModule("Kiv/Art/Web/libKivArtWeb.so");
}

// Evaluates `script` in the view's page and waits for the answer.
QVariant evaluate(QWebEngineView& view, const QString& script)
{
    std::optional<QVariant> answer;
    view.page()->runJavaScript(script, [&](const QVariant& value) { answer = value; });
    EXPECT_TRUE(turnUntil([&] { return answer.has_value(); }));
    return answer.value_or(QVariant());
}

class ArtRenderersDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        program = new ShellProgram([](DesktopOptions& options) { options.mediaPermission = std::make_shared<GrantingPermission>(); });
        ASSERT_TRUE(waitFor([] { return program->app->brainHost().isRunning(); }));
    }
    static void TearDownTestSuite()
    {
        delete program;
        program = nullptr;
    }
    static art::ArtRenderPort& port() { return program->app->art().renderer(); }

    static inline ShellProgram* program = nullptr;
};

TEST_F(ArtRenderersDesktopTest, AnSvgIsSnapshottedAtTheAskedSizeTransparentWhereItDrawsNothing)
{
    const std::string svg = R"(<svg viewBox="0 0 10 10"><rect width="5" height="10" fill="red"/></svg>)";
    auto shot = offMain([&] { return port().snapshotSVG(svg, { 100, 50, "transparent", 10 }); });
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_EQ(shot->width, 100);
    EXPECT_EQ(shot->height, 50);
    auto image = decoded(shot);
    ASSERT_EQ(image.size(), QSize(100, 50));
    // The square view box is centred in the wider view: its left half (x 25…50) is red.
    EXPECT_EQ(image.pixelColor(35, 25), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(65, 25).alpha(), 0);
    EXPECT_EQ(image.pixelColor(90, 25).alpha(), 0);

    // No time to wait, or markup that never shows an svg element: still a picture.
    auto atOnce = offMain([&] { return port().snapshotSVG(svg, { 40, 30, "transparent", 0 }); });
    ASSERT_TRUE(atOnce) << atOnce.error().message;
    EXPECT_EQ(decoded(atOnce).size(), QSize(40, 30));
    auto noSvg = offMain([&] { return port().snapshotSVG("<p>not a drawing</p>", { 40, 30, "#00ff00", 1 }); });
    ASSERT_TRUE(noSvg) << noSvg.error().message;
    EXPECT_EQ(decoded(noSvg).pixelColor(20, 15), QColor(0, 255, 0));

    auto tooWide = offMain([&] { return port().snapshotSVG(svg, { 5000, 50, "transparent", 1 }); });
    ASSERT_FALSE(tooWide);
    EXPECT_NE(tooWide.error().message.find("1…4096"), std::string::npos) << tooWide.error().message;
}

TEST_F(ArtRenderersDesktopTest, ASketchFillsTheViewSettlesBeforeItsSnapshotAndFailsWithoutACanvasReleasingItsView)
{
    // createCanvas() without a size takes the view's; red only from 0.45 s
    // after setup, so only a snapshot taken after the settle is red.
    const std::string sketch = "function setup() { createCanvas(); }\n"
                               "function draw() { background(0, 0, 255); if (millis() > 450) background(255, 0, 0); }";
    auto shot = offMain([&] { return port().snapshotP5(sketch, { 120, 80, 0.5, 30, "#000" }); });
    ASSERT_TRUE(shot) << shot.error().message;
    auto image = decoded(shot);
    ASSERT_EQ(image.size(), QSize(120, 80));
    EXPECT_EQ(image.pixelColor(119, 79), QColor(255, 0, 0));
    // Without a settle the snapshot follows the canvas well before three seconds.
    const std::string later = "function setup() { createCanvas(); }\n"
                              "function draw() { background(0, 0, 255); if (millis() > 3000) background(255, 0, 0); }";
    auto unsettled = decoded(offMain([&] { return port().snapshotP5(later, { 120, 80, 0, 30, "#000" }); }));
    EXPECT_EQ(unsettled.pixelColor(60, 40), QColor(0, 0, 255));

    const int viewsBefore = webViewCount();
    auto noCanvas = offMain([&] { return port().snapshotP5("let nothing = 1;", { 64, 64, 0.5, 1, "#000" }); });
    ASSERT_FALSE(noCanvas);
    EXPECT_EQ(noCanvas.error().message, art::render_errors::kP5NoCanvas);
    auto noTime = offMain([&] { return port().snapshotP5(sketch, { 64, 64, 0.5, 0, "#000" }); });
    ASSERT_FALSE(noTime);
    EXPECT_EQ(noTime.error().message, art::render_errors::kP5NoCanvas);
    EXPECT_TRUE(waitFor([&] { return webViewCount() <= viewsBefore; })) << "a failed snapshot keeps its view";
    auto next = offMain([&] { return port().snapshotP5(sketch, { 32, 32, 0.5, 30, "#000" }); });
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->width, 32);
}

// Four pages whose scripts never return, rendered at once through the port
// the brain's tools use: each fails at its own deadline though its page
// never answers, its view and its renderer process go, and the window goes
// on drawing.
TEST_F(ArtRenderersDesktopTest, PagesThatNeverFinishFailAtTheirDeadlineAndTheirRenderersEnd)
{
    auto renderer = program->app->brainHost().brain()->context().art->renderer;
    ASSERT_NE(program->mainWindow(), nullptr);
    const int viewsBefore = webViewCount();
    // A page that finishes ends as soon as it is drawn: its deadline only
    // guards against a hang.
    ASSERT_TRUE(offMain([&] { return renderer->snapshotSVG("<svg viewBox=\"0 0 4 4\"/>", { 20, 20, "transparent", 30 }); }));
    ASSERT_TRUE(waitFor([&] { return webViewCount() <= viewsBefore; }));
    const auto before = rendererProcesses();

    // How each job says why it ended its page.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    base::KIVLog::SinkScope capture([&](base::LogLevel, std::string_view subsystem, std::string_view message) {
        std::lock_guard lock(linesMutex);
        if (subsystem == "ArtRenderer")
            lines.emplace_back(message);
    });
    // A sketch's page loads p5 before its sketch runs, so a sketch's
    // deadline leaves room for that load on a busy machine; the drawing's
    // script runs at once.
    struct Loop {
        std::string what;
        const char* renderer;
        double limit;
        std::function<Expected<PngImage>(double)> render;
    };
    const std::vector<Loop> loops {
        { "setup", "P5jsRenderer", 5,
            [&](double limit) { return renderer->snapshotP5("function setup() { createCanvas(); for (;;) {} }", { 64, 64, 0.5, limit, "#000" }); } },
        { "draw", "P5jsRenderer", 5,
            [&](double limit) {
                return renderer->snapshotP5("function setup() { createCanvas(); }\nfunction draw() { for (;;) {} }", { 64, 64, 0.5, limit, "#000" });
            } },
        { "before setup", "P5jsRenderer", 5, [&](double limit) { return renderer->snapshotP5("for (;;) {}", { 64, 64, 0.5, limit, "#000" }); } },
        { "svg script", "SVGRenderer", 2,
            [&](double limit) {
                return renderer->snapshotSVG("<svg viewBox=\"0 0 4 4\"><script>for (;;) {}</script></svg>", { 64, 64, "transparent", limit });
            } },
    };
    // All four at once, each with its own deadline by the wall clock from
    // its call, whatever renderer or turn it waits for.
    struct Answer {
        Expected<PngImage> picture;
        std::chrono::steady_clock::duration took;
    };
    std::vector<std::future<Answer>> answers;
    for (const auto& loop : loops)
        answers.push_back(std::async(std::launch::async, [&loop] {
            const auto asked = std::chrono::steady_clock::now();
            auto picture = loop.render(loop.limit);
            return Answer { std::move(picture), std::chrono::steady_clock::now() - asked };
        }));
    EXPECT_TRUE(turnUntil([&] { return rendererProcesses().size() > before.size(); })) << "the looping pages' renderers are counted";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(turnUntil([&] { return answers[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(120)))
            << loops[i].what;
        auto answer = answers[i].get();
        ASSERT_FALSE(answer.picture) << loops[i].what;
        EXPECT_EQ(answer.picture.error().message, fmt::format("the sketch did not finish within {:g} s", loops[i].limit)) << loops[i].what;
        EXPECT_LE(answer.took, std::chrono::duration<double>(loops[i].limit + 5)) << loops[i].what << " answered after "
                                                                                  << std::chrono::duration<double>(answer.took).count() << " s";
    }
    {
        // Each page was ended at its own deadline.
        std::lock_guard lock(linesMutex);
        std::multiset<std::string> ended;
        for (const auto& line : lines) {
            if (line.find("ended a page") != std::string::npos)
                ended.insert(line.substr(0, line.find(':')) + " " + line.substr(line.rfind("its ")));
        }
        std::multiset<std::string> byItsDeadline;
        for (const auto& loop : loops)
            byItsDeadline.insert(fmt::format("{} its {:.1f} s deadline", loop.renderer, loop.limit));
        EXPECT_EQ(ended, byItsDeadline) << fmt::format("{}", fmt::join(lines, "\n"));
    }
    EXPECT_TRUE(waitFor([&] { return webViewCount() <= viewsBefore; }));
    EXPECT_TRUE(turnUntil([&] { return rendererProcesses().size() <= before.size(); })) << rendererProcesses().size() << " renderers, " << before.size() << " before";
    // What is left uses next to no processor time while the window draws.
    const auto idle = rendererProcesses();
    const auto started = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 20; ++frame)
        ASSERT_TRUE(waitForFrame(program->mainWindow())) << "the window stopped drawing";
    const auto elapsedTicks = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& [pid, used] : rendererProcesses()) {
        if (before.contains(pid))
            continue;
        const auto spent = static_cast<double>(used - (idle.contains(pid) ? idle.at(pid) : 0));
        EXPECT_LT(spent, 0.2 * elapsedTicks + 2) << "renderer " << pid << " still runs";
    }
}

TEST_F(ArtRenderersDesktopTest, AnEmptySceneIsBlack)
{
    auto options = art::ThreeRenderOptions::snapshot();
    options.width = 64;
    options.height = 48;
    auto shot = offMain([&] { return port().snapshotThree("", options); });
    if (!shot && shot.error().message == art::render_errors::kThreeNoCanvas)
        GTEST_SKIP() << "this display's web engine has no WebGL (the GPU is off under Xvfb)";
    ASSERT_TRUE(shot) << shot.error().message;
    auto image = decoded(shot);
    ASSERT_EQ(image.size(), QSize(64, 48));
    EXPECT_EQ(image.pixelColor(32, 24), QColor(0, 0, 0));
}

TEST_F(ArtRenderersDesktopTest, APageReachesNoFileAndNoAddressOutsideItsScheme)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const auto port80 = listener.serverPort();
    // Green while the file stays out of reach, red once it was read.
    const std::string sketch = "let state = 'waiting';\n"
                               "fetch('file:///etc/hostname').then(() => { state = 'read'; }).catch(() => { state = 'refused'; });\n"
                               "function setup() { createCanvas(); }\n"
                               "function draw() { background(state === 'read' ? 255 : 0, state === 'refused' ? 255 : 0, 0); }";
    auto shot = offMain([&] { return port().snapshotP5(sketch, { 40, 40, 0.6, 30, "#000" }); });
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_EQ(decoded(shot).pixelColor(20, 20), QColor(0, 255, 0));

    const auto svg = fmt::format(R"(<svg viewBox="0 0 4 4"><image href="http://127.0.0.1:{}/x.png" width="4" height="4"/></svg>)", port80);
    const auto image = fmt::format(R"(<img src="http://127.0.0.1:{}/x.png">)", port80);
    // The drawing finishes as soon as it is drawn; the page without one is
    // drawn once its deadline has passed, its load long done by then.
    ASSERT_TRUE(offMain([&] { return port().snapshotSVG(svg, { 20, 20, "transparent", 30 }); }));
    ASSERT_TRUE(offMain([&] { return port().snapshotSVG(image, { 20, 20, "transparent", 5 }); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.hasPendingConnections()) << "a page reached a listener on the loopback address";
}

TEST_F(ArtRenderersDesktopTest, TheBrainRendersThroughThePortItWasGiven)
{
    auto brain = program->app->brainHost().brain();
    ASSERT_TRUE(brain);
    auto renderer = brain->context().art->renderer;
    auto svg = offMain([&] { return renderer->snapshotSVG(R"(<svg viewBox="0 0 10 10"><rect width="5" height="10" fill="red"/></svg>)", { 100, 50, "transparent", 10 }); });
    ASSERT_TRUE(svg) << svg.error().message;
    EXPECT_EQ(decoded(svg).size(), QSize(100, 50));
    auto sketch = offMain([&] { return renderer->snapshotP5("function setup() { createCanvas(); background(200); }", { 320, 200, 0.5, 30, "#000" }); });
    ASSERT_TRUE(sketch) << sketch.error().message;
    EXPECT_EQ(decoded(sketch).size(), QSize(320, 200));
}

TEST_F(ArtRenderersDesktopTest, ALiveSketchKeepsDrawingAndALiveSceneHearsTheMicrophoneOnlyWithConsent)
{
    auto opened = program->app->art().renderer().loaded();
    ASSERT_TRUE(opened) << opened.error().message;
    auto library = base::SharedLibrary::open(libraryPath());
    ASSERT_TRUE(library) << library.error().message;
    auto* liveP5 = library->function<art::web::LiveP5View>(art::web::kLiveP5ViewSymbol);
    auto* liveThree = library->function<art::web::LiveThreeView>(art::web::kLiveThreeViewSymbol);
    ASSERT_TRUE(liveP5 && liveThree);

    auto view = liveP5(**opened,
        "function setup() { createCanvas(); }\nfunction draw() { background(20); fill(255, 0, 0); noStroke(); circle(width / 2, height / 2, 120); }",
        { 200, 160, 0.5, 30, "#000" });
    ASSERT_TRUE(view) << view.error().message;
    (*view)->show();
    QImage picture;
    ASSERT_TRUE(turnUntil([&] {
        picture = (*view)->grab().toImage();
        return !picture.isNull() && picture.pixelColor(100, 80) == QColor(255, 0, 0);
    }));
    picture.save(QStringLiteral("/tmp/kiv-art-live-p5.png"));
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(20, 20, 20));

    // The scene asks for the microphone and, separately, for the camera.
    const std::string scene = "window.cameraAnswer = 'waiting';\n"
                              "navigator.mediaDevices.getUserMedia({ video: true }).then(() => { cameraAnswer = 'granted'; })"
                              ".catch((e) => { cameraAnswer = e.name; });";
    auto heard = [&](const std::optional<std::string>& consent) {
        auto& settings = program->app->core().settings;
        if (consent)
            (void)settings.setString(MicrophoneConsent::kKey, *consent);
        else
            (void)settings.removeObject(MicrophoneConsent::kKey);
        auto live = liveThree(**opened, scene, { 32, 32, 0.5, 30, "#000", true });
        EXPECT_TRUE(live) << live.error().message;
        QVariant audio;
        EXPECT_TRUE(turnUntil([&] {
            audio = evaluate(**live, "window.kivArt && kivArt.audio && (kivArt.audio.ready || kivArt.audio.error) ? String(kivArt.audio.error) : ''");
            return !audio.toString().isEmpty();
        }));
        QVariant camera;
        EXPECT_TRUE(turnUntil([&] { return (camera = evaluate(**live, "window.cameraAnswer")).toString() != "waiting"; }));
        EXPECT_EQ(camera.toString(), QStringLiteral("NotAllowedError")) << "the camera was not refused";
        return audio.toString().toStdString();
    };
    auto probe = offMain([&] { return port().snapshotThree("", { 16, 16, 0, 5, "#000", false }); });
    if (!probe && probe.error().message == art::render_errors::kThreeNoCanvas)
        GTEST_SKIP() << "this display's web engine has no WebGL, so no scene page runs";
    // Granted, the page opens the device (none here) or has it; refused, it is not allowed.
    EXPECT_EQ(heard("authorized").find("NotAllowedError"), std::string::npos);
    EXPECT_NE(heard("denied").find("NotAllowedError"), std::string::npos);
    EXPECT_NE(heard(std::nullopt).find("NotAllowedError"), std::string::npos);
}

QQuickWindow* shownMicrophoneQuestion()
{
    for (auto* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible() && quick->objectName() == "kiv.art.microphoneQuestion")
            return quick;
    return nullptr;
}

// Only an undecided user is asked, in the desktop's own question; the
// answer (a click on either button, or closing the question) is kept.
TEST_F(ArtRenderersDesktopTest, AnUndecidedUserIsAskedOnceAboutTheMicrophoneAndTheAnswerIsKept)
{
    auto& settings = program->app->core().settings;
    auto& microphone = program->app->art().microphone();
    auto ensure = [&] {
        auto heard = std::make_shared<std::optional<art::MicrophoneStatus>>();
        microphone.ensureMicrophone([heard](art::MicrophoneStatus status) { *heard = status; });
        return heard;
    };
    auto answerWith = [&](const char* button) {
        (void)settings.removeObject(MicrophoneConsent::kKey);
        EXPECT_EQ(microphone.currentStatus(), art::MicrophoneStatus::notDetermined);
        auto heard = ensure();
        QQuickWindow* question = nullptr;
        EXPECT_TRUE(waitFor([&] { return (question = shownMicrophoneQuestion()) != nullptr && question->isExposed(); }));
        EXPECT_FALSE(heard->has_value()) << "answered before the user was";
        if (!question)
            return heard;
        if (!button) {
            question->close();
        } else {
            auto* target = findItem(question, QString::fromLatin1(button));
            EXPECT_TRUE(target);
            if (target) {
                if (std::string_view(button).ends_with("allow")) {
                    QDir().mkpath("screenshots");
                    EXPECT_TRUE(question->grabWindow().save("screenshots/art-microphone-question.png"));
                }
                QTest::mouseClick(question, Qt::LeftButton, {}, target->mapToScene({ target->width() / 2, target->height() / 2 }).toPoint());
            }
        }
        EXPECT_TRUE(waitFor([&] { return heard->has_value() && !shownMicrophoneQuestion(); }));
        return heard;
    };

    EXPECT_EQ(*answerWith("kiv.art.microphoneQuestion.allow"), art::MicrophoneStatus::authorized);
    EXPECT_EQ(settings.stringForKey(MicrophoneConsent::kKey), std::optional<std::string>("authorized"));
    auto again = ensure();
    EXPECT_EQ(*again, art::MicrophoneStatus::authorized) << "a decided user was asked again";
    EXPECT_FALSE(shownMicrophoneQuestion());

    EXPECT_EQ(*answerWith("kiv.art.microphoneQuestion.deny"), art::MicrophoneStatus::denied);
    EXPECT_EQ(settings.stringForKey(MicrophoneConsent::kKey), std::optional<std::string>("denied"));
    EXPECT_EQ(*ensure(), art::MicrophoneStatus::denied);

    EXPECT_EQ(*answerWith(nullptr), art::MicrophoneStatus::denied) << "closing the question allowed the microphone";
    EXPECT_EQ(settings.stringForKey(MicrophoneConsent::kKey), std::optional<std::string>("denied"));
    (void)settings.removeObject(MicrophoneConsent::kKey);
}

// The scripts read from a folder of the test's: with p5.js alone, scenes
// fail at once and sketches render; without it, sketches fail too.
TEST(ArtRenderersScriptsDesktopTest, AMissingScriptIsNamedBeforeAnyViewIsMade)
{
    kiv::test::TempDir scripts;
    auto builtIn = std::filesystem::path(KIV_ART_NPM_DIR) / "node_modules/p5/lib/p5.min.js";
    std::filesystem::copy_file(builtIn, scripts.file("p5.min.js"));
    ShellProgram program([&](DesktopOptions& options) { options.artScriptsFolder = scripts.path(); });
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto& port = program.app->art().renderer();

    auto scene = offMain([&] { return port.snapshotThree("", art::ThreeRenderOptions::snapshot()); });
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().message, art::render_errors::kThreeMissing);
    auto sketch = offMain([&] { return port.snapshotP5("function setup() { createCanvas(); }", { 30, 20, 0, 30, "#000" }); });
    ASSERT_TRUE(sketch) << sketch.error().message;
    EXPECT_EQ(sketch->width, 30);

    std::filesystem::remove(scripts.file("p5.min.js"));
    auto without = offMain([&] { return port.snapshotP5("function setup() { createCanvas(); }", { 30, 20, 0, 30, "#000" }); });
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message, "P5jsRenderer: bundled p5.min.js not found in KivArt resources");
}

} // namespace
} // namespace kiv::desktop::test
