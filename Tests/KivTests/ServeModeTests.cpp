// "Kiv" run as the program without a display: it says so, comes up through
// every start-up step, logs the requests it gets among its own lines, then
// ends cleanly on SIGTERM.

#include "KivProgram.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivProcess/ChildProcess.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/LogLineKinds.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

// The start-up lines in the order the brain reaches its steps; the port
// opens last, once everything a request needs has started.
const std::vector<std::string> startupLines = {
    "[MemoryIndex] 0 memories loaded",
    "[RoDIzuduzUverur] 0 facts loaded",
    "[EntityGraph] 0 entities loaded",
    "[StreamStore] 0 entries loaded",
    "[SessionDigester] summarizer registered",
    "[EpisodeTagger] tagger registered",
    "[GoalExtractor] extractor registered",
    "[Drevn] harness dispatcher registered",
    "[TurnEventBus] ChannelRegistry bridge: chats.turn channel live",
    "[ModelPricing] miss-publisher → ImmuneBus wired",
    "[Gateway] Brain online — gateway listening on 127.0.0.1:",
};

constexpr auto runBound = programHangGuard;
constexpr std::string_view onlineLine = "[Gateway] Brain online — gateway listening on 127.0.0.1:";
// The query is left out of the line; the desktop's polls before it write no
// line at the default level (a verbose run shows them as debug lines).
constexpr std::string_view requestLine = "[Brain.INFO] [Gateway] GET /v1/agents from 127.0.0.1";
constexpr std::string_view healthRequestLine = "[Brain.INFO] [Gateway] GET /v1/health";
constexpr std::string_view instancesRequestLine = "[Brain.INFO] [Gateway] GET /v1/mainline/instances";
constexpr std::string_view noDisplayLine = "[Brain.INFO] [Kiv] no display; running the brain without a window.\n";

void ask(int port, std::string_view target) { (void)askFor(port, target); }

// Once started, it is asked for its health; the request's line comes on the
// same stream as the brain's own lines, and then the program is stopped.
TEST(ServeModeTest, StartsThroughEveryStepInOrderLogsRequestsBesideItsOwnLinesAndStopsOnSigterm)
{
    test::TempDir home;
    auto options = programOptions(home, "0");
    // The steps' own lines are debug lines: a verbose run shows them.
    options.environment["KIV_LOG_VERBOSE"] = "1";
    auto child = process::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    pid_t pid = child->pid();
    std::vector<std::string> lines;
    size_t nextExpected = 0;
    int port = 0;
    std::jthread asker;
    bool sawRequest = false;
    bool sentStop = false;
    process::RunOptions run;
    run.timeout = runBound;
    run.onOutputLine = [&](std::string_view line) {
        lines.emplace_back(line);
        if (auto online = line.find(onlineLine); online != std::string_view::npos)
            port = std::atoi(std::string(line.substr(online + onlineLine.size())).c_str());
        if (nextExpected < startupLines.size() && line.find(startupLines[nextExpected]) != std::string_view::npos)
            ++nextExpected;
        if (nextExpected == startupLines.size() && !asker.joinable())
            asker = std::jthread([port] {
                ask(port, "/v1/health");
                ask(port, "/v1/mainline/instances");
                ask(port, "/v1/agents?q=private-words");
            });
        sawRequest = sawRequest || line.find(requestLine) != std::string_view::npos;
        if (sawRequest && !sentStop) {
            sentStop = true;
            ::kill(pid, SIGTERM);
        }
    };
    auto result = child->collect(run);
    ASSERT_TRUE(result) << result.error().message;
    std::string output;
    for (const auto& line : lines)
        output += line + "\n";
    EXPECT_TRUE(result->standardError.starts_with(noDisplayLine)) << result->standardError;
    EXPECT_EQ(nextExpected, startupLines.size()) << "missing or out of order: "
                                                 << (nextExpected < startupLines.size() ? startupLines[nextExpected] : "") << "\n"
                                                 << output << result->standardError;
    EXPECT_TRUE(sawRequest) << output << result->standardError;
    // Without the desktop's token a caller is not the desktop, whatever it asks.
    EXPECT_NE(output.find(healthRequestLine), std::string::npos) << output;
    EXPECT_NE(output.find(instancesRequestLine), std::string::npos) << output;
    EXPECT_EQ(output.find("private-words"), std::string::npos) << output;
    EXPECT_FALSE(result->timedOut) << output << result->standardError;
    EXPECT_EQ(result->status, process::ExitStatus::exited(0)) << output << result->standardError;
    ASSERT_FALSE(lines.empty());
    // The ordered shutdown ran, the brain went offline and ended, and the
    // quit's line with its time came last, then a farewell.
    auto lineWith = [&](std::string_view text) {
        return std::ranges::find_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; }) - lines.begin();
    };
    const auto last = static_cast<std::ptrdiff_t>(lines.size()) - 1;
    const auto offline = lineWith("[Brain] offline");
    const auto elapsed = lineWith("[Shutdown] Graceful shutdown complete in ");
    EXPECT_LT(lineWith("[Shutdown] Initiating graceful shutdown of "), offline) << output;
    ASSERT_LT(offline, elapsed) << output;
    EXPECT_NE(lines[static_cast<std::size_t>(elapsed)].find("ms, from the quit to the process's last step (timeout: 10s). Until next time."),
        std::string::npos)
        << output;
    EXPECT_EQ(lineWith("[Shutdown] \""), last) << output;
    EXPECT_EQ(elapsed, last - 1) << output;
    // The canvas opens in the data folder KIV_DATA_DIR names.
    EXPECT_NE((output + result->standardError).find("[CanvasStore] loaded 0 history entries from " + home.path() + "/kiv/canvas/entries"),
        std::string::npos)
        << output << result->standardError;
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/kiv/canvas/schema.json"));
    // One style for every line, before the brain starts and after.
    std::vector<std::string> allLines = lines;
    for (std::size_t begin = 0, end = 0; begin < result->standardError.size(); begin = end + 1) {
        end = result->standardError.find('\n', begin);
        if (end == std::string::npos)
            end = result->standardError.size();
        allLines.push_back(result->standardError.substr(begin, end - begin));
    }
    for (const auto& line : allLines)
        EXPECT_TRUE(line.starts_with("[Brain.")) << line;
}

// With the mesh switched on in the settings, the program brings this node's
// identity up at start, its status route names the node and its port, and
// another node that is told them dials it and delivers a signed ping; with
// two nodes' channels open it still ends cleanly on SIGTERM.
TEST(ServeModeTest, WithTheMeshOnThePeersOfTheNodeItNamesCanReachIt)
{
    test::TempDir home;
    switchMeshOn(home);
    auto options = programOptions(home, "0");
    // The node's id is a developer's line.
    options.environment["KIV_LOG_VERBOSE"] = "1";
    auto child = process::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    pid_t pid = child->pid();
    int port = 0;
    std::string loggedNode;
    std::string status;
    std::jthread asker;
    int meshPort = 0;
    constexpr std::string_view generated = "[Mesh] Generated Mesh identity: ";
    constexpr std::string_view listening = "[Mesh] Mesh listening on 127.0.0.1:";
    kiv::test::TempDir peerFolder;
    auto peerKeys = keychain::Keychain::forDataDirectory(peerFolder.path());
    notify::NotificationCenter peerNotices;
    mesh::MeshRuntime peer(*peerKeys, peerFolder.path() + "/mesh", peerNotices, nullptr);
    peer.identity().initialize();
    // A second node holds a channel too while the program is told to stop.
    kiv::test::TempDir otherFolder;
    auto otherKeys = keychain::Keychain::forDataDirectory(otherFolder.path());
    mesh::MeshRuntime other(*otherKeys, otherFolder.path() + "/mesh", peerNotices, nullptr);
    other.identity().initialize();
    const std::string ping = R"({"kind":"ping","body":"hello from the other desk"})";
    // The node trusts nobody: the ping is read and dropped, said once.
    const std::string receivedLine = "dropping messages from untrusted node " + peer.identity().nodeID();
    std::promise<void> received;
    std::optional<std::string> dialedNode;
    bool secondOpened = false;
    bool sawPing = false;
    process::RunOptions run;
    run.timeout = runBound;
    run.onOutputLine = [&](std::string_view line) {
        if (auto online = line.find(onlineLine); online != std::string_view::npos)
            port = std::atoi(std::string(line.substr(online + onlineLine.size())).c_str());
        if (auto at = line.find(generated); at != std::string_view::npos)
            loggedNode = std::string(line.substr(at + generated.size()));
        if (auto at = line.find(listening); at != std::string_view::npos)
            meshPort = std::atoi(std::string(line.substr(at + listening.size())).c_str());
        // The gateway's line and the mesh's can come in either order.
        if (port != 0 && meshPort != 0 && !asker.joinable()) {
            asker = std::jthread([&, port, meshPort] {
                auto channel = mesh::MeshAuthenticatedChannel::connect(
                    peer.io(), "127.0.0.1", static_cast<std::uint16_t>(meshPort), peer.identity(), "other desk", {});
                auto second = mesh::MeshAuthenticatedChannel::connect(
                    other.io(), "127.0.0.1", static_cast<std::uint16_t>(meshPort), other.identity(), "second desk", {});
                secondOpened = second.has_value();
                if (channel) {
                    dialedNode = (*channel)->peerNodeID();
                    if ((*channel)->sendSigned(ping))
                        received.get_future().wait_for(programHangGuard);
                }
                // The node listens a little before its runtime reports running;
                // a ping it has received was read by the running runtime.
                status = askFor(port, "/v1/mesh/status");
                ::kill(pid, SIGTERM);
            });
        }
        if (line.find(receivedLine) != std::string_view::npos && !sawPing) {
            sawPing = true;
            received.set_value();
        }
    };
    auto result = child->collect(run);
    if (asker.joinable())
        asker.join();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(loggedNode.size(), 32u) << result->standardOutput << result->standardError;
    EXPECT_NE(status.find("\"nodeID\":\"" + loggedNode + "\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"listenPort\":" + std::to_string(meshPort)), std::string::npos) << status;
    EXPECT_EQ(dialedNode, loggedNode);
    EXPECT_TRUE(secondOpened);
    EXPECT_NE(result->standardOutput.find(receivedLine), std::string::npos) << result->standardOutput;
    EXPECT_EQ(result->status, process::ExitStatus::exited(0)) << result->standardError;
    // The stopped program let go of its mesh port.
    ASSERT_GT(meshPort, 0);
    EXPECT_TRUE(canListenOn(meshPort));
}

// Only the exact word selects the import: in capitals it is an option Kiv
// does not take, named as such, and nothing starts.
TEST(ServeModeTest, UpperCaseMigrateDoesNotImport)
{
    test::TempDir home;
    auto child = process::ChildProcess::spawn(programOptions(home, "0", { "--MIGRATE" }));
    ASSERT_TRUE(child) << child.error().message;
    pid_t pid = child->pid();
    process::RunOptions run;
    run.timeout = runBound;
    run.onOutputLine = [pid](std::string_view line) {
        if (line.find(onlineLine) != std::string_view::npos)
            ::kill(pid, SIGTERM);
    };
    auto result = child->collect(run);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_NE(result->standardError.find("unknown option '--MIGRATE'"), std::string::npos) << result->standardError;
    EXPECT_EQ(result->standardOutput.find(onlineLine), std::string::npos) << result->standardOutput;
    // The import's report, or its complaint about the missing databases.
    EXPECT_EQ(result->standardOutput.find("Migration complete:"), std::string::npos) << result->standardOutput;
    EXPECT_EQ(result->standardError.find("QuorlBase"), std::string::npos) << result->standardError;
    EXPECT_EQ(result->status, process::ExitStatus::exited(2)) << result->standardError;
}

// The file watcher and the terminal session exist for a terminal view to
// use; the brain alone, with no coding task running, opens neither.
TEST(ServeModeTest, TheRunningBrainHoldsNoFileWatchAndNoTerminal)
{
    test::TempDir home;
    auto child = process::ChildProcess::spawn(programOptions(home, "0"));
    ASSERT_TRUE(child) << child.error().message;
    pid_t pid = child->pid();
    std::vector<std::string> held;
    process::RunOptions run;
    run.timeout = runBound;
    run.onOutputLine = [&](std::string_view line) {
        if (line.find(startupLines.back()) == std::string_view::npos)
            return;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
            held.push_back(std::filesystem::read_symlink(entry.path(), error).string());
        ::kill(pid, SIGTERM);
    };
    auto result = child->collect(run);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_FALSE(held.empty()) << result->standardOutput << result->standardError;
    for (const auto& target : held) {
        EXPECT_NE(target, "anon_inode:inotify");
        EXPECT_NE(target, "/dev/ptmx");
        EXPECT_FALSE(target.starts_with("/dev/pts/")) << target;
    }
}

TEST(ServeModeTest, ABadPortSettingIsNamedAndNothingStarts)
{
    test::TempDir home;
    for (const std::string port : { "70000", "12ab", "-1" }) {
        auto child = process::ChildProcess::spawn(programOptions(home, port));
        ASSERT_TRUE(child) << child.error().message;
        process::RunOptions run;
        run.timeout = runBound;
        auto result = child->collect(run);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->status, process::ExitStatus::exited(2)) << port;
        EXPECT_NE(result->standardError.find("KIV_PORT is \"" + port + "\", not a port number"), std::string::npos) << result->standardError;
        EXPECT_EQ(result->standardOutput.find("Brain online"), std::string::npos) << port;
    }
}

// A listener on 127.0.0.1 at `port` (0: any free one); -1 when it cannot be
// had (another program holds that port).
struct LoopbackListener {
    explicit LoopbackListener(std::uint16_t wanted)
        : descriptor(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(wanted);
        socklen_t length = sizeof address;
        if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(descriptor, 1) != 0
            || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int descriptor;
    int port { -1 };
};

std::string thisProcessAsHolder()
{
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return "another program (" + name + ", process " + std::to_string(::getpid()) + ")";
}

// A gateway port another program listens on: the start ends with status 1
// and says so in the one style, naming where this run got the port: the
// variable, or, on a fresh profile, the default.
TEST(ServeModeTest, AGatewayPortInUseIsNamedInTheOneStyleWithWhereThePortCameFromAndTheStartEnds)
{
    LoopbackListener anyPort(0);
    ASSERT_GT(anyPort.port, 0);
    // 1984 may be held by another program already; the line names that one.
    LoopbackListener usualPort(1984);
    struct Case {
        std::string portVariable;
        std::string said;
    };
    const std::vector<Case> cases {
        { std::to_string(anyPort.port),
            "[Brain.ERROR] [Gateway] Kiv cannot start: port " + std::to_string(anyPort.port) + " (set by KIV_PORT) is held by " + thisProcessAsHolder()
                + "; quit it, or set KIV_PORT to a free port (0 takes any free one)\n" },
        { "",
            "[Brain.ERROR] [Gateway] Kiv cannot start: port 1984 (the default) is held by "
                + (usualPort.port == 1984 ? thisProcessAsHolder() + "; quit it, or choose another port in Settings > General or with KIV_PORT\n" : "") },
    };
    for (const auto& asked : cases) {
        test::TempDir home;
        auto child = process::ChildProcess::spawn(programOptions(home, asked.portVariable));
        ASSERT_TRUE(child) << child.error().message;
        process::RunOptions run;
        run.timeout = runBound;
        auto result = child->collect(run);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->status, process::ExitStatus::exited(1)) << result->standardOutput << result->standardError;
        const auto everyLine = result->standardOutput + result->standardError;
        EXPECT_NE(everyLine.find(asked.said), std::string::npos) << everyLine;
        EXPECT_EQ(everyLine.find("Settings > General)"), std::string::npos) << "a port the settings did not choose: " << everyLine;
        EXPECT_EQ(everyLine.find(" in use"), everyLine.rfind(" in use")) << "said once: " << everyLine;
        std::istringstream lines(everyLine);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                EXPECT_TRUE(test::readsInTheOneStyle(line)) << "not \"[Brain.LEVEL] [Area] text\": " << line;
            }
        }
    }
}

// The pairing TLS port is the gateway's plus one: held, its line says so,
// and where the gateway's came from, and where its own setting lives.
TEST(ServeModeTest, APairingPortInUseIsNamedAsTheGatewaysPortPlusOne)
{
    LoopbackListener tlsPort(0);
    ASSERT_GT(tlsPort.port, 1);
    const int gatewayPort = tlsPort.port - 1;
    LoopbackListener probe(static_cast<std::uint16_t>(gatewayPort));
    if (probe.port != gatewayPort)
        GTEST_SKIP() << "port " << gatewayPort << " is held by another program";
    ::close(probe.descriptor);
    probe.descriptor = -1;
    test::TempDir home;
    auto child = process::ChildProcess::spawn(programOptions(home, std::to_string(gatewayPort)));
    ASSERT_TRUE(child) << child.error().message;
    std::string pairingLine;
    process::RunOptions run;
    run.timeout = runBound;
    run.onOutputLine = [&](std::string_view line) {
        if (line.find("cannot pair with Kiv") != std::string_view::npos)
            pairingLine = std::string(line);
        if (line.find(RunningProgram::gatewayLine) != std::string_view::npos)
            ::kill(child->pid(), SIGTERM);
    };
    auto result = child->collect(run);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(pairingLine,
        "[Brain.WARN] [Pairing] phones and other computers cannot pair with Kiv or reach it over TLS: port " + std::to_string(tlsPort.port)
            + " (the gateway's port " + std::to_string(gatewayPort) + ", set by KIV_PORT, plus one) is held by " + thisProcessAsHolder()
            + "; free it, or set kiv.pairing.tlsPort in " + home.path()
            + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json to another port (0 takes any free one) and start Kiv again")
        << result->standardOutput << result->standardError;
}

// Two Kivs without a window on one data folder: the second says which Kiv
// holds the folder and ends with status 1 before it opens a store, the first
// keeps serving, and once the first has ended a new start on the folder
// serves it.
TEST(ServeModeTest, ASecondKivOnADataFolderAnotherHoldsSaysSoAndEnds)
{
    RunningProgram first({}, {}, "{}");
    ASSERT_EQ(first.port.wait_for(runBound), std::future_status::ready) << first.problem;

    auto second = process::ChildProcess::spawn(programOptions(first.home, "0"));
    ASSERT_TRUE(second) << second.error().message;
    process::RunOptions run;
    run.timeout = runBound;
    auto ended = second->collect(run);
    ASSERT_TRUE(ended) << ended.error().message;
    const auto everyLine = ended->standardOutput + ended->standardError;
    EXPECT_EQ(ended->status, process::ExitStatus::exited(1)) << everyLine;
    const auto said = "[Brain.ERROR] [Kiv] Another Kiv (process " + std::to_string(first.pid) + ") is running on the data folder " + first.home.path()
        + "/kiv; quit it before starting Kiv again, or set KIV_DATA_DIR to a folder of this Kiv's own.";
    EXPECT_NE(everyLine.find(said), std::string::npos) << everyLine;
    EXPECT_EQ(everyLine.find("Brain online"), std::string::npos) << everyLine;
    EXPECT_EQ(::kill(first.pid, 0), 0) << "the first Kiv ended";
    first.stop();
    EXPECT_TRUE(first.exitedCleanly);

    auto third = process::ChildProcess::spawn(programOptions(first.home, "0"));
    ASSERT_TRUE(third) << third.error().message;
    bool served = false;
    process::RunOptions serving;
    serving.timeout = runBound;
    serving.onOutputLine = [&](std::string_view line) {
        if (line.find(RunningProgram::gatewayLine) == std::string_view::npos)
            return;
        served = true;
        ::kill(third->pid(), SIGTERM);
    };
    auto thirdEnded = third->collect(serving);
    ASSERT_TRUE(thirdEnded) << thirdEnded.error().message;
    EXPECT_TRUE(served) << thirdEnded->standardOutput << thirdEnded->standardError;
}

// The folder itself is what a running Kiv holds: a plain file put where its
// run folder goes before the start, or the run folder removed while it
// runs, lets no second Kiv serve the same files; the second says another
// Kiv holds the folder and ends with status 1. An import (`--migrate`) beside
// the running Kiv is refused the same way, and imports nothing.
TEST(ServeModeTest, NoFileInTheWayAndNoRemovedRunFolderLetsASecondKivOrAnImportOnAHeldFolder)
{
    enum class Way { plainFileAtRun, runRemovedWhileRunning };
    for (auto way : { Way::plainFileAtRun, Way::runRemovedWhileRunning }) {
        SCOPED_TRACE(way == Way::plainFileAtRun ? "a plain file at run" : "run/ removed while the first runs");
        RunningProgram first({}, {}, "{}", [way](const test::TempDir& home) {
            if (way != Way::plainFileAtRun)
                return;
            std::filesystem::create_directories(home.path() + "/kiv");
            std::ofstream(home.path() + "/kiv/run") << "not a folder";
        });
        ASSERT_EQ(first.port.wait_for(runBound), std::future_status::ready) << first.problem;
        if (way == Way::runRemovedWhileRunning)
            std::filesystem::remove_all(first.home.path() + "/kiv/run");

        for (std::vector<std::string> arguments : { std::vector<std::string> {}, std::vector<std::string> { "--migrate" } }) {
            if (!arguments.empty()) {
                // Something for the import to bring over, so it gets as far as the folder.
                std::filesystem::create_directories(first.home.path() + "/share/Kiv/memory");
                auto legacy = sqlite::Database::open(first.home.path() + "/share/Kiv/memory/vectors.db");
                ASSERT_TRUE(legacy) << legacy.error().message;
                ASSERT_TRUE((*legacy)->execute("CREATE TABLE memories (id INTEGER PRIMARY KEY, text TEXT, category TEXT, source TEXT, timestamp TEXT, "
                                               "importance REAL); INSERT INTO memories (text) VALUES ('Keeps bees');"));
            }
            auto second = process::ChildProcess::spawn(programOptions(first.home, "0", arguments));
            ASSERT_TRUE(second) << second.error().message;
            process::RunOptions run;
            run.timeout = runBound;
            auto ended = second->collect(run);
            ASSERT_TRUE(ended) << ended.error().message;
            const auto everyLine = ended->standardOutput + ended->standardError;
            EXPECT_EQ(ended->status, process::ExitStatus::exited(1)) << everyLine;
            EXPECT_NE(everyLine.find("is running on the data folder " + first.home.path() + "/kiv"), std::string::npos) << everyLine;
            EXPECT_EQ(everyLine.find("Brain online"), std::string::npos) << everyLine;
            EXPECT_EQ(everyLine.find("Migration complete"), std::string::npos) << everyLine;
        }
        EXPECT_EQ(::kill(first.pid, 0), 0) << "the first Kiv ended";
        first.stop();
        EXPECT_TRUE(first.exitedCleanly);
    }
}

} // namespace
} // namespace kiv
