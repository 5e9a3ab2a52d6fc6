/*
 * Drives a module host child process from the parent's side and checks what the parent sees. The
 * tests build a SpawnConfig with configFor, call spawn, exchange calls through invoke, then end
 * the child and compare the recorded Lifecycle and events. The real host program serves the sample
 * module, while a fake host picks its behaviour from a scenario name in its environment. A
 * Lifecycle is compared after spawn has failed or waitForTermination has succeeded, because the
 * end of a child arrives asynchronously.
 */
#include "KivModXPC/ModSubprocess.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivModXPC/SurfaceTransport.h"
#include "KivTestSupport/LoggedLines.h"
#include "KivTestSupport/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kiv;
using namespace kiv::modxpc;
using kiv::test::TempDir;

namespace {

using Kind = Lifecycle::Kind;

SpawnConfig configFor(const std::string& binary, const std::string& logDirectory, const std::string& scenario = {})
{
    SpawnConfig config;
    // The id also names the child's log: with "fixture" the tests read modhost-fixture.log, so a
    // change here must be made there too.
    config.modId = "fixture";
    config.dylibPath = KIV_FIXTURE_MODULE;
    config.entryPoint = "kiv_module_main";
    config.modhostBinary = binary;
    config.logDirectory = logDirectory;
    // A hang guard: the fixtures answer the handshake at once, but a loaded
    // machine can take many seconds to start a sanitized child.
    config.handshakeTimeoutMs = 60000;
    config.shutdownTimeoutMs = 2000;
    // With no scenario the variable stays unset, which is how the real host is started.
    if (!scenario.empty())
        config.extraEnv["KIV_FAKE_MODHOST_SCENARIO"] = scenario;
    return config;
}

std::string readFile(const std::filesystem::path& path)
{
    // Copies until end of file instead of asking for the size, which matters for /proc files
    // because they report a size of 0. A file that cannot be opened gives an empty string and no
    // error.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The own stream's events until it ends.
std::vector<SupervisorEvent> drain(SupervisorEventStream& stream)
{
    std::vector<SupervisorEvent> events;
    // next() waits for an event and comes back empty once the stream has ended, so draining the
    // stream of a host that still runs would block here. The events are consumed on the way.
    while (auto event = stream.next())
        events.push_back(*event);
    return events;
}

Lifecycle lastLifecycle(const std::vector<SupervisorEvent>& events)
{
    // Searches from the back, so a history of handshaking, ready, terminated yields terminated
    // even if events of another kind follow it. Without a lifecycle event the caller gets a
    // default Lifecycle, which the comparison then reports.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (const auto* change = std::get_if<SupervisorEvent::LifecycleChanged>(&it->value))
            return change->lifecycle;
    }
    return {};
}

TerminationReason crashed(int signal)
{
    // The signal number fills the same field that holds the exit code for other kinds.
    // Lifecycle::terminated takes the number as well, so a SIGTERM death is compared as 15 in both
    // places.
    return { TerminationReason::Kind::crashed, signal, {} };
}

} // namespace

TEST(ModSubprocessTest, TheRealHostServesTheSampleModuleWithAScrubbedEnvironment)
{
    TempDir home;
    const std::filesystem::path logs = std::filesystem::path(home.path()) / "logs";
    // Made here because the test plants an old log before the child starts. The other tests leave
    // the directory to spawn().
    std::filesystem::create_directories(logs);
    auto logFile = logs / "modhost-fixture.log";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // spawn() opens the log.
    std::ofstream(logFile) << "left from an earlier run\n";
    ::setenv("ANTHROPIC_API_KEY", "sk-parent-secret", 1);
    ::setenv("KIV_GATEWAY_TOKEN", "parent-token", 1);

    // The two variables set above are in this process's environment before the child starts, so a
    // child that simply inherited it would show them.
    auto config = configFor(KIV_MODHOST_PROGRAM, logs.string());
    // An entry that is not accepted is logged and left out; it does not make spawn() fail.
    config.extraEnv["EXTRA_SECRET"] = "refused";
    ModSubprocess host(config);
    // Capturing starts before spawn() because the refusal and the first two dispatch lines are
    // written during it; the invokeResult line comes from the echo call.
    auto logged = std::make_unique<kiv::test::LoggedLines>();
    auto spawned = host.spawn();
    ASSERT_TRUE(spawned) << spawned.error().description();
    EXPECT_EQ(host.lifecycle().kind, Kind::ready);
    auto echoed = host.invoke("echo", "hi");
    auto dispatchLines = logged->text();
    logged.reset();
    ::unsetenv("ANTHROPIC_API_KEY");
    ::unsetenv("KIV_GATEWAY_TOKEN");
    ASSERT_TRUE(echoed) << echoed.error().description();
    EXPECT_EQ(*echoed, "hi");
    for (auto label : { "handshake", "loadModResult", "invokeResult" })
        EXPECT_NE(dispatchLines.find(std::string("[Brain.DEBUG] [ModSubprocess] dispatch ") + label + "\n"), std::string::npos) << dispatchLines;
    EXPECT_NE(dispatchLines.find("refused environment entry EXTRA_SECRET"), std::string::npos);

    // /proc shows the environment the child was started with, and it has to be read while the
    // child lives: processID() is empty after termination.
    auto environment = readFile(fmt::format("/proc/{}/environ", *host.processID()));
    EXPECT_EQ(environment.find("sk-parent-secret"), std::string::npos);
    EXPECT_EQ(environment.find("parent-token"), std::string::npos);
    EXPECT_EQ(environment.find("EXTRA_SECRET"), std::string::npos);
    // Entries end in a NUL byte, and the explicit length keeps it in the search text: 15 for the
    // name, 1 for the equals sign, 9 for the value and 1 for the NUL make 26. This match also
    // proves that the file was really read, without which the three absence checks above would
    // mean nothing.
    EXPECT_NE(environment.find(std::string("QT_QPA_PLATFORM=offscreen\0", 26)), std::string::npos);
    EXPECT_EQ(readFile(logFile).find("left from an earlier run"), std::string::npos);

    // A module error comes back with the module's own text behind "channel: ", and the host goes
    // on serving, as the next call shows.
    auto failed = host.invoke("fail", "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "channel: intentional failure");

    // The host's surfaces go with it.
    auto surfaceName = host.invoke("make-surface", "");
    // Finding the surface now gives the failed lookup after termination its meaning.
    ASSERT_TRUE(surfaceName && surfacetransport::lookup(*surfaceName));

    // An acknowledged shutdown returns after the ack; a host still running
    // then also gets SIGTERM, so it ends by its own exit or by that signal.
    host.terminate();
    ASSERT_TRUE(host.waitForTermination(std::chrono::seconds(10)));
    auto ended = host.lifecycle();
    EXPECT_TRUE(ended == Lifecycle::terminated(0, { TerminationReason::Kind::requested, 0, {} })
        || ended == Lifecycle::terminated(SIGTERM, crashed(SIGTERM)))
        << ended.description();
    EXPECT_FALSE(host.processID());
    auto gone = surfacetransport::lookup(*surfaceName);
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().message.find(*surfaceName), std::string::npos) << gone.error().message;
}

TEST(ModSubprocessTest, SpawnFailsWithThePartsTextsAndLeavesNothingBehind)
{
    TempDir home;
    const std::filesystem::path logs = std::filesystem::path(home.path()) / "logs";
    // A module id that would name a file elsewhere never makes one.
    auto badID = configFor(KIV_MODHOST_PROGRAM, logs.string());
    // The id is checked before anything touches the disk, so even the log directory is not
    // created.
    badID.modId = "../x";
    ModSubprocess escaping(badID);
    auto refused = escaping.spawn();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SpawnError::Kind::spawnIO);
    EXPECT_FALSE(std::filesystem::exists(logs));

    auto plainFile = home.file("kiv-modhost");
    // The file exists but has no execute permission. The caller is told "not found", while the
    // lifecycle reason says "not executable".
    std::ofstream(plainFile) << "not a program\n";
    ModSubprocess missing(configFor(plainFile, logs.string()));
    auto notFound = missing.spawn();
    ASSERT_FALSE(notFound);
    EXPECT_EQ(notFound.error().description(), fmt::format("modhost not found at {}", plainFile));
    // Draining returns because a failed spawn also ends the event stream. A subscriber that comes
    // later gets a stream that has already ended.
    EXPECT_EQ(lastLifecycle(drain(missing.events())), Lifecycle::terminated(-1, { TerminationReason::Kind::spawnFailed, 0, "not executable" }));
    EXPECT_TRUE(missing.subscribe()->ended());

    struct Case {
        const char* scenario;
        std::string description;
    };
    const Case cases[] = {
        { "kit2", "spawn IO: child rejected: kit-major mismatch host=1 child=2" },
        { "loadfail", "spawn IO: child rejected: loadMod: ?" },
        { "silent", "spawn IO: timeout: handshake" },
    };
    // A refused kit version, a failed module load and a missing handshake all end as
    // handshakeFailed, so loading counts as part of the handshake.
    for (const auto& c : cases) {
        auto config = configFor(KIV_FAKE_MODHOST_PROGRAM, logs.string(), c.scenario);
        // Only the silent child waits the time-out out; the others answer
        // at once, however slowly a loaded machine starts them.
        bool silent = std::string(c.scenario) == "silent";
        config.handshakeTimeoutMs = silent ? 300 : 30000;
        {
            ModSubprocess host(config);
            auto spawned = host.spawn();
            ASSERT_FALSE(spawned) << c.scenario;
            EXPECT_EQ(spawned.error().description(), c.description) << c.scenario;
            EXPECT_EQ(host.lifecycle().reason.kind, TerminationReason::Kind::handshakeFailed) << c.scenario;
        }
        // The three cases write to the same log name, so this one is checked before the next child
        // starts.
        if (std::string(c.scenario) == "kit2") {
            // The refusal was sent and no load followed it (the host has gone,
            // so its log is complete).
            auto received = readFile(logs / "modhost-fixture.log");
            EXPECT_NE(received.find(R"("accepted":false,"reason":"kit-major mismatch host=1 child=2")"), std::string::npos) << received;
            EXPECT_EQ(received.find("loadMod"), std::string::npos) << received;
        }
    }
}

TEST(ModSubprocessTest, CallsWhileHandshakingAndAfterTheChildEnds)
{
    TempDir home;
    const std::filesystem::path logs = std::filesystem::path(home.path()) / "logs";
    {
        auto config = configFor(KIV_FAKE_MODHOST_PROGRAM, logs.string(), "silent");
        config.handshakeTimeoutMs = 300;
        ModSubprocess host(config);
        // spawn() blocks until the handshake time-out, so it needs its own thread. The thread is
        // declared after the host and is therefore joined before the host is destroyed.
        std::jthread spawning([&] { EXPECT_FALSE(host.spawn()); });
        // Waiting for this event ensures that spawn() has got as far as handshaking. That state
        // lasts 300 ms, and the call below has to fall within it; the call is refused and does not
        // wait for readiness.
        auto first = host.events().next();
        ASSERT_TRUE(first);
        EXPECT_EQ(std::get<SupervisorEvent::LifecycleChanged>(first->value).lifecycle.kind, Kind::handshaking);
        auto early = host.invoke("echo", "");
        ASSERT_FALSE(early);
        EXPECT_EQ(early.error().description(), "not ready (state: handshaking)");
    }

    // Three calls wait on a child that crashes at the third.
    auto config = configFor(KIV_FAKE_MODHOST_PROGRAM, logs.string(), "collect");
    ModSubprocess host(config);
    auto hostSpawned = host.spawn();
    ASSERT_TRUE(hostSpawned) << hostSpawned.error().description();
    // Sized in advance so that each caller writes its own element and no lock is needed.
    std::vector<std::string> errors(3);
    {
        // Leaving this scope joins the callers, so the errors are read after the last write.
        std::vector<std::jthread> callers;
        for (int i = 0; i < 3; ++i) {
            callers.emplace_back([&, i] {
                auto result = host.invoke("wait", "");
                errors[i] = result ? "answered" : result.error().description();
            });
        }
    }
    // The exit of the process and the closing of the channel are noticed separately, so either
    // text may reach a caller.
    for (const auto& error : errors)
        EXPECT_TRUE(error == "channel: subprocess exited" || error == "channel: connection closed") << error;
    ASSERT_TRUE(host.waitForTermination(std::chrono::seconds(10)));
    EXPECT_EQ(host.lifecycle(), Lifecycle::terminated(SIGABRT, crashed(SIGABRT)));
    EXPECT_TRUE(host.subscribe()->ended());
}

TEST(ModSubprocessTest, TerminationEventsAndLimits)
{
    TempDir home;
    const std::filesystem::path logs = std::filesystem::path(home.path()) / "logs";
    auto config = configFor(KIV_FAKE_MODHOST_PROGRAM, logs.string(), "noack");
    // Both limits are short because this test waits each of them out in full.
    config.shutdownTimeoutMs = 200;
    config.invokeTimeoutMs = 200;
    ModSubprocess host(config);
    auto hostSpawned = host.spawn();
    ASSERT_TRUE(hostSpawned) << hostSpawned.error().description();

    // A call the module never answers fails after the invoke limit; the host runs on.
    auto hung = host.invoke("wait", "");
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().description(), "channel: timeout: invoke");
    EXPECT_EQ(host.lifecycle().kind, Kind::ready);

    // The layer context the module sent after loading reaches a late subscriber first.
    while (auto event = host.events().next()) {
        // Reading up to this event proves that the context has arrived before the new subscriber
        // registers, so what the subscriber sees first is a replay and not a live event.
        if (std::holds_alternative<SupervisorEvent::LayerHostContext>(event->value))
            break;
    }
    auto subscriber = host.subscribe();
    auto first = subscriber->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (SupervisorEvent { SupervisorEvent::LayerHostContext { 7, 640, 480, 2.0 } }));

    // No acknowledgement: SIGTERM after the shutdown limit.
    host.terminate();
    ASSERT_TRUE(host.waitForTermination(std::chrono::seconds(10)));
    EXPECT_EQ(host.lifecycle(), Lifecycle::terminated(SIGTERM, crashed(SIGTERM)));
    auto rest = drain(*subscriber);
    EXPECT_EQ(lastLifecycle(rest), Lifecycle::terminated(SIGTERM, crashed(SIGTERM)));

    ModSubprocess exiting(configFor(KIV_FAKE_MODHOST_PROGRAM, logs.string(), "plain"));
    auto exitingSpawned = exiting.spawn();
    ASSERT_TRUE(exitingSpawned) << exitingSpawned.error().description();
    // The child exits instead of answering, so the call fails. A nonzero exit is recorded as
    // exitedAbnormal with 76 both as status and in the reason.
    EXPECT_FALSE(exiting.invoke("exit76", ""));
    ASSERT_TRUE(exiting.waitForTermination(std::chrono::seconds(10)));
    EXPECT_EQ(exiting.lifecycle(), Lifecycle::terminated(76, { TerminationReason::Kind::exitedAbnormal, 76, {} }));
}

TEST(ModuleHostsTest, StoppingEndsEveryHostAtOnce)
{
    TempDir home;
    const std::filesystem::path logs = std::filesystem::path(home.path()) / "logs";
    ModuleHosts hosts({ KIV_MODHOST_PROGRAM, logs.string() });
    auto first = hosts.start("first", KIV_FIXTURE_MODULE);
    auto second = hosts.start("second", KIV_FIXTURE_MODULE);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(hosts.count(), 2u);
    // The dereferences unwrap the start result, then the host handle, then the invoke result.
    EXPECT_EQ(*(*first)->invoke("upper", "abc"), "ABC");
    hosts.stopAll();
    // The handles obtained from start() stay usable after stopAll(). There is no wait here, so
    // stopAll() must not return before the children have ended.
    for (const auto& host : { *first, *second }) {
        EXPECT_EQ(host->lifecycle().kind, Kind::terminated);
        EXPECT_FALSE(host->processID());
    }
    // Stopping is final: a start after stopAll() is refused.
    EXPECT_FALSE(hosts.start("late", KIV_FIXTURE_MODULE));
    EXPECT_EQ(ModuleHosts::locateBinary(std::string("/opt/kiv/kiv-modhost")), "/opt/kiv/kiv-modhost");
}
