// The Kiv executable itself under Xvfb, started a few times: with a display
// it is the desktop (no headless line, the trace appended by each launch),
// with KIV_HEADLESS set it runs the brain alone; SIGTERM ends both with 0
// and no sanitizer report. Its first frame needs no web engine. The bar's
// model label follows a model that curl sets over the gateway.

#include "KivProgramRun.h"
#include "ProcessTree.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivCanvasQt/WebSandbox.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

// Kiv started as this user (root, on the machines these tests run on),
// without the tests' own QTWEBENGINE_DISABLE_SANDBOX and with `extra`, on a
// free port; what it says on either stream is kept as it comes.
class UnswitchedProgram {
public:
    UnswitchedProgram(const kiv::test::TempDir& home, std::vector<std::pair<std::string, std::string>> extra)
        : port(freePort())
    {
        auto options = programLaunch(home, port, std::move(extra));
        auto environment = base::environmentVariables([](std::string_view name) { return name != "QTWEBENGINE_DISABLE_SANDBOX"; });
        for (auto& [name, value] : options.environment)
            environment.insert_or_assign(name, value);
        options.environment = std::move(environment);
        options.environmentMode = process::EnvironmentMode::Replace;
        auto child = process::ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error().message;
        if (!child)
            return;
        m_child = std::make_unique<process::ChildProcess>(std::move(*child));
        pid = m_child->pid();
        m_collect.timeout = std::chrono::seconds(300);
        m_collect.onOutputLine = [this](std::string_view line) { keep(line); };
        m_collect.onErrorLine = [this](std::string_view line) { keep(line); };
        m_exchange = std::async(std::launch::async, [this] { return process::ProcessExchange(*m_child, m_collect).run(); });
    }
    ~UnswitchedProgram()
    {
        if (m_exchange.valid())
            (void)stop();
    }

    bool ended() const { return !m_exchange.valid() || m_exchange.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    bool said(std::string_view part) const
    {
        std::lock_guard lock(m_mutex);
        return m_said.find(part) != std::string::npos;
    }
    // Until the program says `part`, or ends.
    bool waitToHear(std::string_view part, std::chrono::seconds limit = std::chrono::seconds(300)) const
    {
        return waitFor([&] { return said(part) || ended(); }, limit) && said(part);
    }
    bool answersHealth() const
    {
        auto health = http::HttpClient().sendReadingRefusals({ .url = localURL(port, "/v1/health") });
        return health && health->status == 200;
    }
    bool maps(std::string_view library) const
    {
        return base::readFile("/proc/" + std::to_string(pid) + "/maps").value_or("").find(library) != std::string::npos;
    }
    void photograph(const std::string& path) const
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        auto shot = process::run({ .program = KIV_SCREENCAPTURE_PATH, .arguments = { path } }, { .timeout = std::chrono::seconds(60) });
        EXPECT_TRUE(shot && shot->status == process::ExitStatus::exited(0)) << (shot ? shot->standardError : shot.error().message);
    }
    // Sends SIGTERM and collects the run.
    process::RunResult stop()
    {
        ::kill(pid, SIGTERM);
        auto result = m_exchange.get();
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : process::RunResult {};
    }

    std::uint16_t port;
    pid_t pid { 0 };

private:
    void keep(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        m_said.append(line).append("\n");
    }

    std::unique_ptr<process::ChildProcess> m_child;
    process::RunOptions m_collect;
    mutable std::mutex m_mutex;
    std::string m_said;
    std::future<Expected<process::RunResult>> m_exchange;
};

std::size_t occurrences(const std::string& text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(DesktopProgramTest, WithADisplayItIsTheDesktopAndEachLaunchAppendsToTheTrace)
{
    kiv::test::TempDir home;
    // An app the user installed while the registry's files lived in the
    // shared folder, before KIV_DATA_DIR moved them into the data folder.
    const std::string earlierInstalled = R"(["com.example.kept","kiv.chats"])";
    ASSERT_TRUE(base::createDirectories(home.path() + "/share/kiv"));
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/share/kiv/installed_apps.json", earlierInstalled));
    for (int launch = 1; launch <= 2; ++launch) {
        // Verbose: what the autonomy host started are debug lines.
        auto run = runUntilHealthy(home, { { "KIV_LOG_VERBOSE", "1" } });
        const auto& errors = run.result.standardError;
        EXPECT_TRUE(run.answeredHealth) << errors;
        const auto& said = run.result.standardOutput;
        EXPECT_EQ(run.result.status, process::ExitStatus::exited(0))
            << "online after " << run.onlineAfter << " s, ended " << run.endedAfter << " s later; " << errors << "\nthe end of what it printed:\n"
            << said.substr(said.size() - std::min<std::size_t>(said.size(), 4000));
        EXPECT_EQ(errors.find("running the brain without a window"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        EXPECT_NE(run.result.standardOutput.find("[Brain] offline"), std::string::npos) << run.result.standardOutput;
        // No autonomy switch is set: the research schedule and the
        // distillation job start, one line names the three switched services
        // and how to turn them on. The lines reach standard error, or the
        // brain's log once a brain runs.
        auto output = run.result.standardError + run.result.standardOutput;
        for (const auto* line : { "[Autonomy] Autonomy host booting", "[Autonomy] AutoResearcher scheduler online",
                 "[Autonomy] ZuZ distillation cron registered", "[Brain.INFO] [Autonomy] Off until switched on: the proactive agent (\"proactiveAgentEnabled\")",
                 "the module improver (\"modResearcherEnabled\")", "the Immune triage loop (\"drevnEnabled\"). Set its key to true in " })
            EXPECT_NE(output.find(line), std::string::npos) << line << " missing from " << output;
        EXPECT_EQ(output.find("ModResearcher scheduler online"), std::string::npos) << output;
        // Without a sound server the missing microphone is said once and
        // the program runs on.
        std::size_t missing = 0;
        for (auto at = output.find("[AudioEngine] No audio capture device found"); at != std::string::npos;
             at = output.find("[AudioEngine] No audio capture device found", at + 1))
            ++missing;
        EXPECT_EQ(missing, 1u) << output;
    }
    auto trace = base::readFile(home.path() + "/state/ai.qavo.Kiv/logs/kiv-debug.log").value_or("");
    std::size_t launches = 0;
    for (auto at = trace.find("[Delegate] launch finished"); at != std::string::npos;
         at = trace.find("[Delegate] launch finished", at + 1))
        ++launches;
    EXPECT_EQ(launches, 2u) << trace;
    // Each launch registered the built-in apps and put the canvas in front.
    std::size_t refreshes = 0;
    for (auto at = trace.find("[BootGate] refresh() set activeAppID=ai.qavo.apps.canvas"); at != std::string::npos;
         at = trace.find("[BootGate] refresh() set activeAppID=ai.qavo.apps.canvas", at + 1))
        ++refreshes;
    EXPECT_EQ(refreshes, 2u) << trace;
    auto installed = base::readFile(home.path() + "/kiv/kiv/installed_apps.json").value_or("");
    EXPECT_NE(installed.find("\"ai.qavo.apps.knowledge-wiki\""), std::string::npos) << installed;
    EXPECT_NE(installed.find("\"com.example.kept\""), std::string::npos) << installed;
    EXPECT_TRUE(base::fileExists(home.path() + "/kiv/kiv/dock_order.json"));
    EXPECT_EQ(base::readFile(home.path() + "/share/kiv/installed_apps.json").value_or(""), earlierInstalled) << "the earlier file is left alone";
    EXPECT_FALSE(base::fileExists(home.path() + "/share/kiv/dock_order.json"));
}

// Qt WebEngine comes with the web view modules, which the program opens
// when a view first shows a page (WebViewsOnDemandTest), not at launch.
// The large optional frameworks belong in modules loaded on first use.
TEST(DesktopProgramTest, ItsFirstFrameIsShownWithoutTheLargeOptionalFrameworks)
{
    kiv::test::TempDir home;
    auto run = runUntilFirstFrame(home);
    ASSERT_NE(run.maps.find("libQt6Quick.so"), std::string::npos) << run.result.standardError;
    for (const auto* library : { "libQt6WebEngineCore.so", "libQt6WebEngineQuick.so", "libQt6WebEngineWidgets.so", "libQt6Quick3D",
             "libQt6Positioning", "libKivCanvasWeb", "libKivCreationsWeb", "libKivForgingWeb", "libKivVovuvirodiWeb", "libKivWebDesignerWeb", "libKivWebSchemes", "libKivArtWeb", "libKivAvatarsWeb",
             "libKivWorldGlobe" })
        EXPECT_EQ(run.maps.find(library), std::string::npos) << library << " is mapped at the first frame";
}

// The first window reads its pictures as the PNGs they are and makes its
// menus when they first open, so no image-format plugin (nor the image
// libraries they bring) is loaded for its first frame.
TEST(DesktopProgramTest, ItsFirstFrameLoadsNoImageFormatPlugin)
{
    kiv::test::TempDir home;
    auto run = runUntilFirstFrame(home);
    ASSERT_NE(run.maps.find("libQt6Quick.so"), std::string::npos) << run.result.standardError;
    std::string plugins;
    for (size_t at = run.maps.find("/imageformats/"); at != std::string::npos; at = run.maps.find("/imageformats/", at + 1))
        plugins += run.maps.substr(at, run.maps.find('\n', at) - at) + "\n";
    EXPECT_EQ(plugins, "");
}

// What the first frame does not show (the title bar's wordmark and
// accessories, the menus, the sheets and prompts) is made after it, so the
// frame is drawn before any Qt Quick Controls module or font is loaded. The
// toolkit's own lines in the launch trace tell the order: each import as it
// is resolved, each glyph cache filled, each frame drawn.
TEST(DesktopProgramTest, ItsFirstFrameIsDrawnBeforeAnyControlsModuleOrFontIsLoaded)
{
    kiv::test::TempDir home;
    auto run = runUntilFirstFrame(home,
        { { "QSG_RENDER_LOOP", "" }, { "QML_IMPORT_TRACE", "1" },
            { "QT_LOGGING_RULES", "qt.scenegraph.time.renderloop=true;qt.scenegraph.time.glyph=true" } });
    auto trace = base::readFile(home.path() + "/state/ai.qavo.Kiv/logs/kiv-debug.log");
    ASSERT_TRUE(trace) << run.result.standardError;
    const auto frame = trace->find("frame rendered");
    ASSERT_NE(frame, std::string::npos) << *trace;
    const std::string beforeFrame = trace->substr(0, frame);
    ASSERT_NE(beforeFrame.find("qrc:/Kiv/Desktop/MainWindow.qml \"QtQuick\""), std::string::npos) << "no import was traced\n" << beforeFrame;
    for (const auto* loaded : { "\"QtQuick.Controls", "\"QtQuick.Templates", "\"QtQuick.Layouts", "glyphs prepared" })
        EXPECT_EQ(beforeFrame.find(loaded), std::string::npos) << loaded << " before the first frame\n" << beforeFrame;
}

// Mesa's software rasteriser, the one under Xvfb, ends the process when the
// render threads of several windows draw at once, so there the program
// draws every window on its main thread; a render loop the user names stands.
// It rasterises with at most four threads, or as many as LP_NUM_THREADS names.
TEST(DesktopProgramTest, OnASoftwareRasteriserEveryWindowIsDrawnOnTheMainThreadUnlessTheUserNamesALoop)
{
    kiv::test::TempDir home;
    // Empty is no choice; the shards' own environment may name a loop.
    // The render loop's choice is a debug line, written with KIV_LOG_VERBOSE set.
    auto chosen = runUntilFirstFrame(home, { { "QSG_RENDER_LOOP", "" }, { "LP_NUM_THREADS", "" }, { "KIV_LOG_VERBOSE", "1" } });
    auto said = chosen.result.standardOutput + chosen.result.standardError;
    ASSERT_NE(chosen.maps.find("/dri/swrast_dri.so"), std::string::npos) << "this display does not draw in software\n" << said;
    EXPECT_EQ(chosen.threads.find("QSGRenderThread"), std::string::npos) << chosen.threads;
    EXPECT_GE(occurrences(chosen.threads, "llvmpipe-"), 1u) << chosen.threads;
    EXPECT_LE(occurrences(chosen.threads, "llvmpipe-"), 4u) << chosen.threads;
    auto line = said.find("[Brain.DEBUG] [RenderLoop] Qt Quick draws every window on the main thread (the basic render loop): the GL renderer \"");
    EXPECT_NE(line, std::string::npos) << said;
    EXPECT_LT(said.find("\" is a software rasteriser, ", line), said.find('\n', line)) << said;
    EXPECT_EQ(chosen.result.status, process::ExitStatus::exited(0)) << said;

    auto named = runUntilFirstFrame(home, { { "QSG_RENDER_LOOP", "threaded" }, { "LP_NUM_THREADS", "6" }, { "KIV_LOG_VERBOSE", "1" } });
    said = named.result.standardOutput + named.result.standardError;
    EXPECT_NE(named.threads.find("QSGRenderThread\n"), std::string::npos) << named.threads;
    EXPECT_EQ(occurrences(named.threads, "llvmpipe-"), 6u) << named.threads;
    EXPECT_NE(said.find("[Brain.DEBUG] [RenderLoop] Qt Quick uses the render loop QSG_RENDER_LOOP names (\"threaded\").\n"), std::string::npos) << said;
    EXPECT_EQ(named.result.status, process::ExitStatus::exited(0)) << said;
}

TEST(DesktopProgramTest, KivHeadlessUnderADisplayRunsTheBrainAlone)
{
    kiv::test::TempDir home;
    auto run = runUntilHealthy(home, { { "KIV_HEADLESS", "1" } });
    const auto& errors = run.result.standardError;
    EXPECT_NE(errors.find("[Brain.INFO] [Kiv] KIV_HEADLESS is set; running the brain without a window.\n"), std::string::npos) << errors;
    EXPECT_TRUE(run.answeredHealth) << errors;
    EXPECT_EQ(run.result.status, process::ExitStatus::exited(0)) << errors;
    EXPECT_FALSE(base::readFile(home.path() + "/state/ai.qavo.Kiv/logs/kiv-debug.log")) << "no desktop, no launch trace";
}

// Chromium ends the whole process when it starts as root with its sandbox
// on. As root the program keeps the web engine out and says why once (the
// brain's off-screen art renderer answers with the same line); with
// KIV_WEB_SANDBOX=off its pages run without the sandbox, which it says once.
TEST(DesktopProgramTest, AsRootWebPagesStayOffUntilTheSandboxIsSwitchedOff)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root meets Chromium's refusal";
    constexpr std::string_view kOffLine = "[Brain.WARN] [WebSandbox] Web pages are off: Kiv is running as root, where Chromium's sandbox cannot "
                                          "run. Run Kiv as your own user, or start it with KIV_WEB_SANDBOX=off to show web pages without the "
                                          "sandbox.\n";
    constexpr std::string_view kUnsandboxedLine = "[Brain.WARN] [WebSandbox] Web pages run without Chromium's sandbox (KIV_WEB_SANDBOX=off).\n";
    {
        kiv::test::TempDir home;
        UnswitchedProgram program(home, { { "KIV_GATEWAY_TOKEN", "root-run-token" } });
        ASSERT_TRUE(program.waitToHear(kOnlineLine));
        EXPECT_TRUE(program.answersHealth());
        http::HttpRequest art { .method = "POST", .url = localURL(program.port, "/v1/art/render"), .body = R"({"code":"<svg viewBox=\"0 0 4 4\"/>"})" };
        art.headers.add("Content-Type", "application/json");
        art.headers.add("Authorization", "Bearer root-run-token");
        // The gateway listens before the brain's tool families are in.
        http::HttpResult<http::HttpResponse> rendered = http::HttpClient().sendReadingRefusals(art);
        ASSERT_TRUE(waitFor([&] {
            rendered = http::HttpClient().sendReadingRefusals(art);
            return !rendered || rendered->body.find("the art tools are not available") == std::string::npos;
        }));
        // The art routes answer 200 with whatever the tool says; the tool
        // says its render failed, and why.
        ASSERT_TRUE(rendered);
        EXPECT_EQ(rendered->status, 200);
        auto answer = nlohmann::json::parse(rendered->body, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << rendered->body;
        EXPECT_EQ(answer.value("ok", true), false) << rendered->body;
        EXPECT_EQ(answer.value("error", ""), "render failed: " + std::string(canvas::views::WebSandbox::kOffLine)) << rendered->body;
        program.photograph("screenshots/program-as-root-web-pages-off.png");
        EXPECT_FALSE(program.ended());
        EXPECT_FALSE(program.maps("libQt6WebEngineCore.so")) << "the core orb's page started the web engine";
        auto run = program.stop();
        const auto& errors = run.standardError;
        EXPECT_EQ(run.status, process::ExitStatus::exited(0)) << errors;
        const auto said = run.standardOutput + errors;
        EXPECT_EQ(occurrences(said, kOffLine), 1u) << said;
        EXPECT_EQ(said.find("zygote"), std::string::npos) << said;
    }
    {
        kiv::test::TempDir home;
        // The web engine's own objects outlive its process's end.
        UnswitchedProgram program(home,
            { { "KIV_WEB_SANDBOX", "off" }, { "ASAN_OPTIONS", "detect_leaks=0:new_delete_type_mismatch=0" } });
        ASSERT_TRUE(program.waitToHear(kOnlineLine));
        EXPECT_TRUE(program.answersHealth());
        // The core orb on the canvas shows its page.
        std::vector<pid_t> renderers;
        ASSERT_TRUE(waitFor([&] { return !(renderers = descendantsRunning(program.pid, "--type=renderer")).empty() || program.ended(); }, std::chrono::seconds(120)));
        ASSERT_FALSE(renderers.empty());
        EXPECT_TRUE(program.maps("libQt6WebEngineCore.so"));
        program.photograph("screenshots/program-as-root-without-sandbox.png");
        EXPECT_TRUE(program.answersHealth());
        EXPECT_FALSE(program.ended());
        auto run = program.stop();
        const auto& errors = run.standardError;
        EXPECT_EQ(run.status, process::ExitStatus::exited(0)) << errors;
        const auto said = run.standardOutput + errors;
        EXPECT_EQ(occurrences(said, kUnsandboxedLine), 1u) << said;
        EXPECT_EQ(said.find("Web pages are off"), std::string::npos) << said;
    }
}

// The workbench is the program's narrower window on the X screen (its
// drawer's room reaches up over the main window), its strip of message row
// and bar along the window's bottom edge; empty while no window shows.
QRect workbenchStripOnX(pid_t pid)
{
    auto found = process::run(
        { .program = "xdotool", .arguments = { "search", "--onlyvisible", "--pid", std::to_string(pid) }, .pathSearch = process::PathSearch::Yes },
        { .timeout = std::chrono::seconds(30) });
    std::optional<QRect> narrowest;
    std::istringstream ids(found ? found->standardOutput : std::string());
    for (std::string id; ids >> id;) {
        auto geometry = process::run({ .program = "xdotool", .arguments = { "getwindowgeometry", "--shell", id }, .pathSearch = process::PathSearch::Yes },
            { .timeout = std::chrono::seconds(30) });
        std::map<std::string, int> values;
        std::istringstream lines(geometry ? geometry->standardOutput : std::string());
        for (std::string line; std::getline(lines, line);)
            if (auto equals = line.find('='); equals != std::string::npos)
                values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        const QRect window(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
        if (window.width() > 200 && window.height() > 40 && (!narrowest || window.width() < narrowest->width()))
            narrowest = window;
    }
    if (!narrowest)
        return {};
    return QRect(narrowest->left(), narrowest->bottom() - 120, narrowest->width(), 120);
}

// The window's bar names the lead agent's model; curl, another client of
// the running program's gateway, sets it to mistral:7b, and the X screen
// shows the new name there without a click. The model server the program
// asks is the test's own and has both models, so the bar names the one each
// agent's turn runs on: a server another suite holds there would name its own.
TEST(DesktopProgramTest, TheBarsModelLabelFollowsAModelAnotherClientSetsOverHTTP)
{
    constexpr std::string_view kToken = "bar-label-program-token";
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ "gemma4:26b", "mistral:7b" }));
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    UnswitchedProgram program(home, { { "KIV_GATEWAY_TOKEN", std::string(kToken) } });
    ASSERT_TRUE(program.waitToHear(kOnlineLine));
    auto screenReads = [&program](std::string_view word) {
        std::string read;
        QImage shot;
        const bool found = waitFor([&] {
            const auto area = workbenchStripOnX(program.pid);
            if (area.isEmpty())
                return false;
            shot = grabXScreen();
            read = readText(shot, area.intersected(shot.rect()));
            return lettersOf(read).find(word) != std::string::npos;
        }, std::chrono::seconds(120));
        keepXScreen(shot, QString("program-bar-label-%1").arg(QString::fromUtf8(word.data(), static_cast<int>(word.size()))));
        EXPECT_TRUE(found) << word << " is not on the workbench strip of the X screen; tesseract read: " << read;
        return found;
    };
    ASSERT_TRUE(screenReads("gemma")) << "the bar names the lead agent's model";

    auto put = process::run({ .program = "curl",
                                .arguments = { "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "PUT", "-H", "Content-Type: application/json", "-H",
                                    "Authorization: Bearer " + std::string(kToken), "--data", R"({"preferredModel":"mistral:7b"})",
                                    localURL(program.port, "/v1/agents/vello") },
                                .pathSearch = process::PathSearch::Yes },
        { .timeout = std::chrono::seconds(60) });
    ASSERT_TRUE(put && put->standardOutput == "200") << (put ? put->standardOutput + put->standardError : put.error().message);
    EXPECT_TRUE(screenReads("mistral"));
    EXPECT_EQ(program.stop().status, process::ExitStatus::exited(0));
}

} // namespace
} // namespace kiv::desktop::test
