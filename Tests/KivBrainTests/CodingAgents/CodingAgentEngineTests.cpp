// The coding-agent engine against real children: a fake agent script (and a
// fake login shell for the lookups) that records what it was given.

#include "../CapturedBrainLog.h"
#include "FakeCodingAgent.h"
#include "OutcomeText.h"
#include "KivBrain/CodingAgents/Programs/AgentProcessRunner.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/CodingAgents/Programs/PersonaPin.h"
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivImmune/ImmuneBus.h"
#include "KivProcess/ProcessTypes.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Substitution.h"

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <tuple>

namespace kiv::brain::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a test
// that looks for text in it fails on its own expectation.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Collects notices in the order they arrive. The lock covers the appending; the tests read
// `posted` without it, after the run has returned.
struct Notices {
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::json>> posted;

    // The returned function holds `this`, so a Notices object must stay in place and outlive
    // whatever was given its sink.
    ForgeNoticeSink sink()
    {
        return [this](std::string name, nlohmann::json info) {
            std::lock_guard lock(mutex);
            posted.emplace_back(std::move(name), std::move(info));
        };
    }
};

// Tells whether at least one recent event has this kind, not how many; a test that cares about the
// count reads `recent()` itself.
bool hasEvent(const immune::ImmuneBus& bus, std::string_view kind)
{
    for (const auto& event : bus.recent())
        if (event.kind == kind)
            return true;
    return false;
}

// An engine over a home folder of its own, with the fake as claude's
// executable (KIV_CLAUDE_BIN) and the fake shell for lookups.
struct EngineBench {
    // With `withAgent` false both binary variables stay empty and the fake shell has been told of
    // no program, so the launcher finds no agent. That is how the unconfigured case is reached.
    explicit EngineBench(bool withAgent = true)
        : settings(settingsFolder.file("settings.json"))
    {
        // The first permitted root exists before the engine is built. A test about its absence has
        // to remove it again.
        std::filesystem::create_directories(root());
        AgentLookupEnvironment environment;
        if (withAgent) {
            environment.claudeBinary = agent.path();
            environment.zuraziruBinary = agent.path();
        }
        environment.shell = agent.shell();
        // One lookup serves both the launcher and the node probe, so what a test registers with
        // `shellFinds` is seen by the search for agents and for node alike.
        auto lookup = std::make_shared<LoginShellLookup>(environment.shell);
        launcher = std::make_shared<ZuraziruLauncher>(settings, environment, lookup);
        // Both notice sinks append to the same list, so a notice posted through both would show up
        // twice. TERM and the API key are set here to values the child must not receive; a later
        // test has the child print what reached it.
        engine = std::make_unique<ClaudeCodeEngine>(ClaudeCodeEngine::Services {
            .launcher = launcher,
            .nodeProbe = std::make_shared<ZuraziruNodeProbe>(lookup),
            .settings = settings,
            .log = log.log(),
            .immuneBus = &bus,
            .mainThreadNotices = notices.sink(),
            .immediateNotices = notices.sink(),
            .trace = base::DebugTrace(traceFile()),
            .homeDirectory = home(),
            .processEnvironment = { { "PATH", "/usr/bin:/bin" }, { "HOME", home() }, { "TERM", "xterm" }, { "ANTHROPIC_API_KEY", "sk-secret" } },
            .runner = { .immuneBus = &bus },
        });
    }

    std::string home() const { return folder.file("h"); }
    // The first of the two permitted roots, as the refusal texts list them.
    std::string root() const { return home() + "/Documents/Kiv/kiv"; }
    std::string traceFile() const { return folder.file("trace.log"); }
    // Rendered from the same user names and home the engine works with, so argument vectors can be
    // compared with the exact text instead of a pattern.
    std::string pin() const { return personapin::render(UserNames::current(), home()); }

    // Declaration order matters here. `settings` is built from `settingsFolder`, and the engine
    // comes last so that it is destroyed first, while the log, bus and notices it points to still
    // exist.
    kiv::test::TempDir folder;
    kiv::test::TempDir settingsFolder;
    defaults::UserDefaults settings;
    FakeCodingAgent agent;
    CapturedBrainLog log;
    immune::ImmuneBus bus;
    Notices notices;
    std::shared_ptr<ZuraziruLauncher> launcher;
    std::unique_ptr<ClaudeCodeEngine> engine;
};

// Walks the sources of a binary path from strongest to weakest: the stored override, the generic
// variable for the selected agent, claude's own variable, then the login shell. The steps share
// one settings store, so each builds on what the earlier ones left there.
TEST(ZuraziruLauncherTest, ResolutionOrderAndSelection)
{
    kiv::test::TempDir folder;
    FakeCodingAgent fakes;
    auto make = [&](const std::string& name, bool executable) {
        auto file = folder.file(name);
        FakeCodingAgent::write(file, "#!/bin/sh\n");
        // The read-only variant exists but has no execute bit, so passing it over later proves a
        // check of permission and not merely of existence.
        std::filesystem::permissions(file, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
        return file;
    };
    auto claudeEnv = make("claude-env", true);
    auto generic = make("generic", true);
    auto chosen = make("chosen", true);
    auto notExecutable = make("plain", false);
    auto gemini = make("gemini-found", true);
    fakes.shellFinds("gemini", gemini);
    // This two-line answer matters only to the last check. Until then claude is settled by an
    // override or a variable before the shell's answer counts.
    fakes.shellFinds("claude", fmt::format("some profile noise\n{}", claudeEnv));

    defaults::UserDefaults settings(folder.file("settings.json"));
    // Positional order: the generic binary, claude's binary, the shell.
    AgentLookupEnvironment environment { generic, claudeEnv, fakes.shell() };
    ZuraziruLauncher launcher(settings, environment, std::make_shared<LoginShellLookup>(fakes.shell()));

    EXPECT_EQ(launcher.selectedAgent(), ZuraziruAgent::claudeCode);
    ASSERT_TRUE(settings.setString(zuraziruDefaultAgentKey, "gemini"));
    EXPECT_EQ(launcher.selectedAgent(), ZuraziruAgent::claudeCode) << "a binary name is not a raw value";
    // The generic variable counts for the selected agent only; KIV_CLAUDE_BIN for claude only.
    EXPECT_EQ(launcher.resolveBinary(ZuraziruAgent::claudeCode), generic);
    // Moving the selection to codex changes the answer for claude too: the same call that gave
    // `generic` above now gives `claudeEnv`, because the generic variable follows the selection.
    ASSERT_TRUE(settings.setString(zuraziruDefaultAgentKey, "codex"));
    EXPECT_EQ(launcher.resolveBinary(ZuraziruAgent::codex), generic);
    EXPECT_EQ(launcher.resolveBinary(ZuraziruAgent::claudeCode), claudeEnv);
    // The shell is asked for "gemini", not "geminiCli"; nothing found is nothing.
    EXPECT_EQ(launcher.resolveBinary(ZuraziruAgent::geminiCli), gemini);
    // Codex is still selected, so the generic variable does not answer for aider, and the fake
    // shell was never told of it.
    EXPECT_EQ(launcher.resolveBinary(ZuraziruAgent::aider), std::nullopt);
    // A set override wins over both variables; one that is not an executable file is passed over.
    ASSERT_TRUE(settings.setString(overrideDefaultsKey(ZuraziruAgent::claudeCode), chosen));
    EXPECT_EQ(launcher.resolveBinary(ZuraziruAgent::claudeCode), chosen);
    ASSERT_TRUE(settings.setString(overrideDefaultsKey(ZuraziruAgent::claudeCode), notExecutable));
    // The fallback is `claudeEnv` and not `generic` because codex is still the selected agent at
    // this point.
    EXPECT_EQ(launcher.resolveBinary(ZuraziruAgent::claudeCode), claudeEnv);

    // A profile that prints more than the path leaves no executable to find.
    ZuraziruLauncher bare(settings, AgentLookupEnvironment { {}, {}, fakes.shell() }, std::make_shared<LoginShellLookup>(fakes.shell()));
    // Selecting claude and dropping its override leaves the shell as the one source `bare` can
    // use, since both of its variables are empty.
    ASSERT_TRUE(settings.setString(zuraziruDefaultAgentKey, "claudeCode"));
    ASSERT_TRUE(settings.removeObject(overrideDefaultsKey(ZuraziruAgent::claudeCode)));
    EXPECT_FALSE(bare.isAvailable());
}

// `argv(n)` is what the fake received on its n-th start, so the runs below must keep their order,
// and a run added between them shifts the numbers after it.
TEST(ClaudeCodeEngineTest, ArgumentVectorsPerAgent)
{
    EngineBench bench;
    // The script prints a result line because a claude run without one counts as a failure. The
    // added newline ends the script's last line, which the raw string leaves open.
    bench.agent.scenario(R"(echo '{"type":"result","result":"ok"}')" "\n");
    // Any program that starts stands in for node, which this run never asks for.
    bench.agent.shellFinds("node", "/bin/true");
    auto sources = bench.root() + "/Sources";
    std::filesystem::create_directories(sources);
    auto mcp = bench.folder.file("kiv-forge.mcp.json");
    FakeCodingAgent::write(mcp, "{}");

    // Every optional switch is on, so the vector below shows the place of each one. The MCP file
    // has to exist already, or its argument would be left out.
    auto answer = bench.engine->run(ClaudeCodeRunRequest { .prompt = "P", .workingDirectory = sources, .continueSession = true, .skipPermissions = true,
        .mcpConfigPath = mcp, .richStream = true });
    EXPECT_EQ(keptText(answer), "ok");
    EXPECT_THAT(bench.agent.argv(1), ElementsAre("-p", "P", "--output-format", "stream-json", "--append-system-prompt", bench.pin(), "--verbose",
                                         "-c", "--dangerously-skip-permissions", "--mcp-config", mcp));
    EXPECT_EQ(bench.agent.cwd(1), sources);

    ASSERT_TRUE(bench.settings.setString(zuraziruDefaultAgentKey, "codex"));
    // Codex gets no argument for a system prompt: the pin follows the prompt after a blank line,
    // in one argument. Skipping permissions turns into two settings here, the bypass flag and the
    // sandbox mode.
    bench.engine->run(ClaudeCodeRunRequest { .prompt = "P", .workingDirectory = sources, .skipPermissions = true, .richStream = true });
    EXPECT_THAT(bench.agent.argv(2), ElementsAre("exec", "--color", "never", "--dangerously-bypass-approvals-and-sandbox", "--sandbox",
                                         "danger-full-access", fmt::format("P\n\n{}", bench.pin())));

    ASSERT_TRUE(bench.settings.setString(zuraziruDefaultAgentKey, "geminiCli"));
    // Continuing the session and skipping permissions are both asked for, yet neither leaves a
    // trace in the gemini arguments.
    bench.engine->run(ClaudeCodeRunRequest { .prompt = "P", .workingDirectory = sources, .continueSession = true, .skipPermissions = true });
    EXPECT_THAT(bench.agent.argv(3), ElementsAre("-p", fmt::format("P\n\n{}", bench.pin())));

    // The tool's run: stream-json output, so a run cut short is seen, a
    // resumed session, never a bypass argument.
    ASSERT_TRUE(bench.settings.setString(zuraziruDefaultAgentKey, "claudeCode"));
    bench.engine->run(CodingAgentRun { .prompt = "P", .workingDirectory = sources });
    EXPECT_THAT(bench.agent.argv(4), ElementsAre("-p", "P", "--output-format", "stream-json", "--append-system-prompt", bench.pin(), "--verbose", "-c"));
}

TEST(ClaudeCodeEngineTest, WorkingDirectoryMustLieInAnAllowedRoot)
{
    EngineBench bench;
    bench.agent.scenario(R"(echo '{"type":"result","result":"ran"}')" "\n");
    auto home = bench.home();
    // This sibling shares the root's leading characters, so a plain comparison of string prefixes
    // would let `kiv-old` in as if it lay inside `kiv`.
    std::filesystem::create_directories(home + "/Documents/Kiv/kiv-old");
    std::filesystem::create_directories(bench.folder.file("elsewhere"));
    // The link lies outside the permitted roots but leads to one. It is accepted, so the place a
    // path resolves to decides, not how it is spelled.
    std::filesystem::create_directory_symlink(bench.root(), bench.folder.file("elsewhere/link"));
    // The refusal names both roots, though the second is never created in this test.
    auto roots = fmt::format("{}/Documents/Kiv/kiv, {}/Documents/Projects/ZuroRE", home, home);

    struct Case {
        std::string directory;
        std::string answer;
    };
    // The rows also fix the order of the checks. `Kivx` does not exist, yet is refused as not
    // permitted, while `missing` lies under a permitted root and so gets as far as the existence
    // check. A tilde is not expanded, and an empty directory is refused instead of replaced by a
    // default.
    for (const auto& [directory, answer] : std::vector<Case> {
             { bench.root(), "ran" },
             { bench.folder.file("elsewhere/link"), "ran" },
             { home + "/Documents/Kiv/kiv-old", fmt::format("Working directory not in allow-list: {}/Documents/Kiv/kiv-old. Permitted roots: {}.", home, roots) },
             { home + "/Documents/Kivx", fmt::format("Working directory not in allow-list: {}/Documents/Kivx. Permitted roots: {}.", home, roots) },
             { bench.root() + "/missing", fmt::format("Working directory does not exist: {}/missing", bench.root()) },
             { "~/Documents/Kiv/kiv", fmt::format("Working directory not in allow-list: ~/Documents/Kiv/kiv. Permitted roots: {}.", roots) },
             { "", fmt::format("Working directory not in allow-list: . Permitted roots: {}.", roots) },
         }) {
        auto outcome = bench.engine->run(CodingAgentRun { .prompt = "go", .workingDirectory = directory });
        EXPECT_EQ(outcome.failed(), answer != "ran") << directory;
        EXPECT_EQ(outcomeText(outcome), answer) << directory;
    }
    // Two of the seven rows answer "ran"; the refused ones must not have started the agent at all.
    EXPECT_EQ(bench.agent.calls(), 2);
}

TEST(ClaudeCodeEngineTest, WithoutTheFirstRootTheChildRunsHereAndLosesTheBypass)
{
    EngineBench bench;
    // The child reports its own environment inside the result text. The quotes are escaped twice,
    // once for C++ and once for the shell, so that the shell expands the variables and still
    // prints valid JSON.
    bench.agent.scenario("echo \"{\\\"type\\\":\\\"result\\\",\\\"result\\\":\\\"term=$TERM key=$ANTHROPIC_API_KEY\\\"}\"\n");
    // Only the second root is left. The child must not move there: it runs in the current
    // directory of the test process.
    std::filesystem::remove_all(bench.home() + "/Documents");
    std::filesystem::create_directories(bench.home() + "/Documents/Projects/ZuroRE");

    // TERM went in as `xterm` and arrives as `dumb`; the key is gone, so the shell expands it to
    // nothing after `key=`.
    EXPECT_EQ(keptText(bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false, .skipPermissions = true })), "term=dumb key=");
    EXPECT_EQ(bench.agent.cwd(1), std::filesystem::current_path().string());
    // No bypass argument although it was asked for, and no `-c` because the session is not
    // continued. The downgrade is told in the log instead of the answer.
    EXPECT_THAT(bench.agent.argv(1), ElementsAre("-p", "go", "--output-format", "stream-json", "--append-system-prompt", bench.pin(), "--verbose"));
    EXPECT_TRUE(bench.log.contains("skipPermissions=true DOWNGRADED to false"));
}

// Told by its exit status and cut to length: an agent without claude's
// stream-json lines (codex here); claude's own ends are the next test's.
TEST(ClaudeCodeEngineTest, ResultTexts)
{
    EngineBench bench;
    ASSERT_TRUE(bench.settings.setString(zuraziruDefaultAgentKey, "codex"));
    std::filesystem::create_directories(bench.root());
    // One character above the limit: 4000 `h`, then 501 `x`, then 3500 `t`. The cut keeps the head
    // and the tail, so the `x` run is what disappears.
    std::string long8001(8001, 'x');
    long8001.replace(0, 4000, std::string(4000, 'h'));
    long8001.replace(8001 - 3500, 3500, std::string(3500, 't'));

    struct Case {
        std::string prompt;
        std::string scenario;
        std::string answer;
    };
    // The blank prompt is refused before the script can print "never". On a non-zero exit, error
    // output joins the sentence after a colon while ordinary output follows below a blank line. A
    // silent exit with 0 is an empty answer, not a failure. 8000 characters come back whole, where
    // 8001 were cut.
    for (const auto& [prompt, scenario, answer] : std::vector<Case> {
             { " \n ", "echo never\n", "⚠️ The coding agent was given an empty prompt.\nNext step: Say what the agent should build or change, then ask again." },
             { "go", "exit 2\n", "⚠️ Claude Code exited with code 2.\nNext step: Ask again in a while; if it keeps failing, run the coding agent in a terminal to see why." },
             { "go", "echo oops >&2; exit 2\n", "⚠️ Claude Code exited with code 2: oops\nNext step: Ask again in a while; if it keeps failing, run the coding agent in a terminal to see why." },
             { "go", "echo partial; exit 1\n", "⚠️ Claude Code exited with code 1.\nNext step: Ask again in a while; if it keeps failing, run the coding agent in a terminal to see why.\n\npartial" },
             { "go", "exit 0\n", "" },
             { "go", fmt::format("printf '%s' \"{}\"\n", long8001), fmt::format("{}\n\n[... output truncated ...]\n\n{}", std::string(4000, 'h'), std::string(3500, 't')) },
             { "go", fmt::format("printf '%s' \"{}\"\n", std::string(8000, 'y')), std::string(8000, 'y') },
         }) {
        bench.agent.scenario(scenario);
        // The label is shortened because two of the scripts carry about 8000 characters.
        EXPECT_EQ(keptText(bench.engine->run(ClaudeCodeRunRequest { .prompt = prompt, .continueSession = false })), answer) << scenario.substr(0, 40);
    }

    // No agent anywhere: the unconfigured failure wins over an empty prompt.
    EngineBench bare(false);
    // The prompt is blank as well, so both failures apply and the answer shows which is checked
    // first.
    EXPECT_EQ(keptText(bare.engine->run(ClaudeCodeRunRequest { .prompt = " " })),
        "⚠️ Zuraziru is not configured.\nNext step: Set the binary path in Settings → Zuraziru. Until then, creation requests are handled by the local model.");
    EXPECT_EQ(bare.engine->programPath(), "");
}

// A stream-json run that ends badly is told in the agent's own words, with
// a next step; one that never wrote its result line stopped part-way.
TEST(ClaudeCodeEngineTest, AStreamJsonRunEndingBadlyIsAFailureInTheAgentsOwnWords)
{
    EngineBench bench;
    // An assistant line with no result after it. Its text is kept and shown below the failure, so
    // work already reported is not lost.
    const std::string said = R"({"type":"assistant","message":{"content":[{"type":"text","text":"I started"}]}})";
    struct Case {
        std::string scenario;
        std::string failure;
    };
    // The cause is taken from the result line's `errors` or `result`, else from error output, else
    // from a sentence for the subtype; the subtype also picks the next step. A result line broken
    // off in the middle counts as none. The doubled braces in that row are fmt's escape for single
    // ones.
    for (const auto& [scenario, failure] : std::vector<Case> {
             { R"sh(echo '{"type":"result","subtype":"error_max_turns","is_error":true,"errors":["Reached maximum number of turns (3)"]}'; exit 1)sh",
                 "⚠️ Claude Code ended with an error: Reached maximum number of turns (3)\nNext step: Ask again with a smaller task, or raise the "
                 "agent's turn limit." },
             { R"(echo '{"type":"result","subtype":"error_during_execution","is_error":true,"result":"API Error: 529 overloaded"}')",
                 "⚠️ Claude Code ended with an error: API Error: 529 overloaded\nNext step: Ask again; if it fails the same way, run the coding agent in a "
                 "terminal to see why." },
             { R"(echo 'budget spent' >&2; echo '{"type":"result","subtype":"error_max_budget_usd","is_error":true}')",
                 "⚠️ Claude Code ended with an error: budget spent\nNext step: Raise the agent's spending limit, or ask again with a smaller task." },
             { R"(echo '{"type":"result","subtype":"error_max_budget_usd","is_error":true}')",
                 "⚠️ Claude Code reached its spending limit before it finished.\nNext step: Raise the agent's spending limit, or ask again with a "
                 "smaller task." },
             { fmt::format("echo '{}'; exit 0", said),
                 "⚠️ The agent stopped before it finished: Claude Code ended without its result line.\nNext step: Ask again to run the task "
                 "anew.\n\nI started" },
             { fmt::format("echo '{}'; printf '%s' '{{\"type\":\"result\",\"resu'; exit 0", said),
                 "⚠️ The agent stopped before it finished: Claude Code ended without its result line.\nNext step: Ask again to run the task "
                 "anew.\n\nI started" },
             { "echo 'partial'; exit 1",
                 "⚠️ Claude Code exited with code 1: partial\nNext step: Ask again in a while; if it keeps failing, run the coding "
                 "agent in a terminal to see why." },
             { "echo 'API Error: 529 Overloaded'; exit 1",
                 "⚠️ Claude Code exited with code 1: API Error: 529 Overloaded\nNext step: Ask again in a while; if it keeps failing, run the coding "
                 "agent in a terminal to see why." },
         }) {
        // The scripts in the table have no final newline, so it is added here for each.
        bench.agent.scenario(scenario + "\n");
        auto answer = bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false, .richStream = true });
        EXPECT_TRUE(answer.failed()) << scenario;
        EXPECT_EQ(keptText(answer), failure) << scenario;
    }
}

// A run that said its success result has answered, whatever it exits with
// after it; the answer is the result, never marked as cut.
TEST(ClaudeCodeEngineTest, ASuccessResultFollowedByANonZeroExitIsTheAnswer)
{
    EngineBench bench;
    // The success line comes first, then error output and exit code 1. Neither may reach the
    // answer: the text on stderr is dropped and the code does not turn the run into a failure.
    bench.agent.scenario(R"(echo '{"type":"result","subtype":"success","is_error":false,"result":"The clock module is built."}'
echo 'a stop hook failed' >&2
exit 1
)");
    auto answer = bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false, .richStream = true });
    EXPECT_FALSE(answer.failed()) << keptText(answer);
    EXPECT_EQ(keptText(answer), "The clock module is built.");
}

// The agent's own sentence and Kiv's next step read as two sentences.
TEST(ClaudeCodeEngineTest, TheAgentsSentenceAndTheNextStepAreJoinedWithAFullStop)
{
    // A full stop is added only where the cause lacks an end mark: `(3)` becomes `(3).`, while a
    // cause ending in `.` or `?` stays as it is. An empty step adds neither a mark nor a trailing
    // space.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases {
        { "Please run /login", "Ask again once you are logged in.", "Please run /login. Ask again once you are logged in." },
        { "Reached maximum number of turns (3)", "Ask again.", "Reached maximum number of turns (3). Ask again." },
        { "Claude Code exited with code 1.", "Ask again.", "Claude Code exited with code 1. Ask again." },
        { "Is it running?", "Start it.", "Is it running? Start it." },
        { "Stopped.", "", "Stopped." },
    };
    // The extra parentheses around the braced value keep its commas from being read as separators
    // of the macro's arguments.
    for (const auto& [cause, step, joined] : cases)
        EXPECT_EQ((AgentFailure { cause, step, {} }.sentence()), joined) << cause;
}

// A node the login shell finds but that cannot start is told as that node,
// at its path, never as a node that is not installed.
TEST(ClaudeCodeEngineTest, ANodeThatDoesNotStartIsNamedAtItsPathNotAsMissing)
{
    EngineBench bench;
    bench.agent.scenario("echo ran\n");
    const auto blank = bench.folder.file("node");
    // An empty file with the execute bit is found like a real program, but the system cannot
    // execute it. That separates "found but does not start" from "not found".
    FakeCodingAgent::writeExecutable(blank, "");
    bench.agent.shellFinds("node", blank);
    const auto mcp = bench.folder.file("mcp.json");
    // The file must exist, because a missing one is skipped and node would then not be needed.
    FakeCodingAgent::write(mcp, "{}");
    auto refused = bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false, .mcpConfigPath = mcp });
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(outcomeText(refused), ZuraziruNodeProbe::unstartableNodeMessage(blank));
    EXPECT_FALSE(outcomeText(refused).contains("was not found")) << outcomeText(refused);
    // The refusal comes before the agent is started, not after a failed run.
    EXPECT_EQ(bench.agent.calls(), 0);
}

TEST(ClaudeCodeEngineTest, TimeoutsBelowHalfAMinuteAreRaised)
{
    // Values from 1 to 29 rise to 30, so 5 becomes 30, and larger ones pass unchanged, 31 staying
    // 31. Zero is not raised, and a negative value becomes zero.
    for (auto [requested, effective] : std::vector<std::pair<int, int>> { { 5, 30 }, { 1, 30 }, { 30, 30 }, { 31, 31 }, { 0, 0 }, { -3, 0 } })
        EXPECT_EQ(ClaudeCodeEngine::effectiveTimeout(requested), effective) << requested;
}

TEST(ClaudeCodeEngineTest, MCPFileNeedsNodeAndAMissingFileIsSkipped)
{
    EngineBench bench;
    bench.agent.scenario("echo ran\n");
    auto mcp = bench.folder.file("mcp.json");

    // The path is given but nothing has been written there yet. The run goes ahead without the
    // argument, and node is not required although the shell knows of none.
    bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false, .mcpConfigPath = mcp });
    EXPECT_THAT(bench.agent.argv(1), ::testing::Not(::testing::Contains("--mcp-config")));

    // Once the file exists the same request needs node, so it is now refused.
    FakeCodingAgent::write(mcp, "{}");
    auto refused = bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false, .mcpConfigPath = mcp });
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(outcomeText(refused), ZuraziruNodeProbe::missingNodeMessage());
    EXPECT_THAT(outcomeText(refused), HasSubstr("sudo apt install nodejs"));
    // Still the one call from the first run: the refusal started no agent.
    EXPECT_EQ(bench.agent.calls(), 1);
    EXPECT_TRUE(hasEvent(bench.bus, "node_missing"));
    // Exactly one notice, though both sinks feed this list, so the failure is posted through one
    // of them and not both.
    ASSERT_EQ(bench.notices.posted.size(), 1u);
    EXPECT_EQ(bench.notices.posted[0].first, "kiv.forge.failed");
    EXPECT_EQ(bench.notices.posted[0].second["reason"], "node_missing");
}

TEST(ClaudeCodeEngineTest, RichRunStreamsProgressAndNoticesAndAnswersTheResult)
{
    EngineBench bench;
    // One assistant message with two parts: a text with spaces around it, to show trimming, and a
    // file write whose path has a folder, to show what is shortened and what is not.
    nlohmann::json write { { "type", "assistant" },
        { "message", { { "content", nlohmann::json::array({ { { "type", "text" }, { "text", "  working  " } },
                                                             { { "type", "tool_use" }, { "name", "Write" },
                                                                 { "input", { { "file_path", "notes/plan.md" }, { "content", "x" } } } } }) } } } };
    nlohmann::json result { { "type", "result" }, { "result", "all done" } };
    // The quoted `EOF` keeps the shell from expanding anything in the JSON. The child prints three
    // lines: the message, a plain line and the result.
    bench.agent.scenario(fmt::format("cat <<'EOF'\n{}\nplain line\n{}\nEOF\n", write.dump(), result.dump()));
    std::vector<std::string> lines;

    auto answer = bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false, .richStream = true,
        .streamHandler = [&lines](const std::string& line) { lines.push_back(line); } });

    EXPECT_EQ(keptText(answer), "all done");
    // The progress line shows the file's name alone, while the notice below carries the full path
    // and the content. The plain line is streamed but posts no notice, and the result line is not
    // streamed.
    EXPECT_THAT(lines, ElementsAre("working", "✎ Write plan.md", "plain line"));
    ASSERT_EQ(bench.notices.posted.size(), 2u);
    EXPECT_EQ(bench.notices.posted[0], (std::pair<std::string, nlohmann::json>("kiv.forge.thinking", { { "text", "working" } })));
    EXPECT_EQ(bench.notices.posted[1],
        (std::pair<std::string, nlohmann::json>("kiv.forge.fileWrote", { { "path", "notes/plan.md" }, { "content", "x" } })));
}

TEST(ClaudeCodeEngineTest, PoisonedResumedSessionIsRetriedOnceFresh)
{
    EngineBench bench;
    // The number ties a script to the n-th start of the agent, so the first run fails and the
    // retry finds a different script.
    bench.agent.scenario(1, "echo 'messages.1: redacted_thinking blocks cannot be modified' >&2; exit 1\n");
    bench.agent.scenario(2, R"(echo '{"type":"result","result":"healed"}')" "\n");

    EXPECT_EQ(keptText(bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = true })), "healed");
    EXPECT_EQ(bench.agent.calls(), 2);
    EXPECT_THAT(bench.agent.argv(1), ::testing::Contains("-c"));
    // The retry drops `-c`: resuming the same session would bring the same refused blocks back.
    EXPECT_THAT(bench.agent.argv(2), ::testing::Not(::testing::Contains("-c")));
    EXPECT_THAT(readFile(bench.traceFile()), HasSubstr("] [ClaudeCode] poison heal FIRED — retried fresh; recovered=true\n"));

    // Still poisoned: the retry's answer is returned and there is no third run.
    bench.agent.scenario(3, "echo redacted_thinking; exit 1\n");
    // The two scripts differ by the word "again", so the answer tells which run it came from. Here
    // the marker is on standard output, where the first case had it on standard error; both set
    // off the retry.
    bench.agent.scenario(4, "echo redacted_thinking again; exit 1\n");
    EXPECT_EQ(keptText(bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = true })), "⚠️ Claude Code exited with code 1: redacted_thinking again\nNext step: Ask again in a while; if it keeps failing, run the coding agent in a terminal to see why.");
    // Two calls from the healed run and two from this one. A further retry would have made it
    // five.
    EXPECT_EQ(bench.agent.calls(), 4);
    EXPECT_THAT(readFile(bench.traceFile()), HasSubstr("recovered=false"));

    // Without "-c" a poisoned run is not retried.
    bench.agent.scenario(5, "echo redacted_thinking; exit 1\n");
    // The call count rises by one alone, as there was no resumed session to drop.
    bench.engine->run(ClaudeCodeRunRequest { .prompt = "go", .continueSession = false });
    EXPECT_EQ(bench.agent.calls(), 5);
}

// Drives the runner without an engine. The bus is declared before the runner that points to it.
// With `keptHalf` at 64 a few dozen short lines are enough to force a cut, and the 200 ms grace
// bounds the wait for a child that ignores SIGTERM.
struct RunnerBench {
    immune::ImmuneBus bus;
    AgentProcessRunner runner { { .immuneBus = &bus, .killGrace = std::chrono::milliseconds(200), .keptHalf = 64 } };
    FakeCodingAgent agent;
    std::vector<std::string> lines;

    // `lines` grows over successive calls, so a test that runs twice clears it in between. The
    // empty stop token passed last can never ask for a stop.
    ProcessResult run(const std::string& scenario, int timeout = 0, AgentPidHandler pid = {})
    {
        agent.scenario(scenario);
        return runner.run(agent.path(), {}, agent.folder(), { { "PATH", "/usr/bin:/bin" } }, timeout,
            [this](const std::string& line) { lines.push_back(line); }, pid, {});
    }
};

TEST(AgentProcessRunnerTest, LinesKeepTheirBytesAndDropOnlyLineEnds)
{
    RunnerBench bench;
    // The kept output has its `\r\n` untouched while the streamed lines lose it, and the last line
    // arrives although no newline ends it.
    auto result = bench.run("printf 'a\\r\\nb'\n");
    EXPECT_THAT(bench.lines, ElementsAre("a", "b"));
    EXPECT_EQ(result.standardOutput, "a\r\nb");
    EXPECT_EQ(result.exitCode, 0);

    bench.lines.clear();
    // Empty lines are dropped, but a line of two spaces is kept. The two bytes of `é` are written
    // 0.1 s apart, so a line must not be decoded before it is complete. The unfinished blank rest
    // at the end is dropped.
    bench.run("printf '\\n\\n  \\n'; printf '\\303'; sleep 0.1; printf '\\251\\n   '\n");
    EXPECT_THAT(bench.lines, ElementsAre("  ", "é"));

    bench.lines.clear();
    // The byte `\377` is never valid UTF-8. Its line is not streamed, and the kept output becomes
    // empty as a whole, even though "ok" had already been passed on.
    result = bench.run("printf 'ok\\n\\377\\n'\n");
    EXPECT_THAT(bench.lines, ElementsAre("ok"));
    EXPECT_EQ(result.standardOutput, "");
}

TEST(AgentProcessRunnerTest, KeptOutputIsHeadAndTailWhileEveryLineStreams)
{
    RunnerBench bench;
    // Forty lines make 310 bytes (ten of 7, thirty of 8), well over the 128 that are kept, yet
    // each one still reaches the handler.
    auto result = bench.run("i=0; while [ $i -lt 40 ]; do echo \"line $i\"; i=$((i + 1)); done\n");
    EXPECT_EQ(bench.lines.size(), 40u);
    EXPECT_THAT(result.standardOutput, StartsWith("line 0\nline 1\n"));
    EXPECT_THAT(result.standardOutput, HasSubstr(std::string(process::kCutMarker)));
    EXPECT_THAT(result.standardOutput, ::testing::EndsWith("line 39\n"));
    // At most 64 bytes of head, 64 of tail and the marker between them.
    EXPECT_LT(result.standardOutput.size(), 64u * 2 + process::kCutMarker.size() + 1);
}

TEST(AgentProcessRunnerTest, DeadlineEndsEvenAChildThatIgnoresSIGTERM)
{
    RunnerBench bench;
    std::int32_t pid = 0;
    // The child ignores SIGTERM and loops for ever, so after the one-second deadline and the grace
    // period nothing short of SIGKILL ends it.
    auto result = bench.run("trap '' TERM; echo started; while :; do sleep 0.05; done\n", 1, [&pid](std::int32_t started) { pid = started; });
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.standardError, "Process timeout");
    // What the child had printed ("started") is not handed back after a timeout, and the error
    // text is the runner's own.
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitCode, -1);
    // This has to come before the probe: `kill` with pid 0 would address the test's own process
    // group and succeed.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and just asks whether the process exists. A child that had died but
    // not been waited for would still answer 0, so -1 with ESRCH shows that it was reaped as well.
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is gone and reaped";
    EXPECT_EQ(errno, ESRCH);
    auto events = bench.bus.recent();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "harness_timeout");
    EXPECT_EQ(events[0].context.at("timeout_s"), "1");
}

TEST(AgentProcessRunnerTest, ACancelledRunEndsItsChild)
{
    RunnerBench bench;
    std::stop_source cancel;
    // The stop is requested before the run begins. The child is started all the same and its pid
    // reported, and the request then ends it.
    cancel.request_stop();
    std::int32_t pid = 0;
    bench.agent.scenario("while :; do sleep 0.05; done\n");
    auto result = bench.runner.run(bench.agent.path(), {}, bench.agent.folder(), { { "PATH", "/usr/bin:/bin" } }, 0, {},
        [&pid](std::int32_t started) { pid = started; }, cancel.get_token());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.exitCode, -1);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    // It started well: no launch failure, and the engine tells the quit that stopped it, not a missing program.
    EXPECT_FALSE(hasEvent(bench.bus, "process_launch_failed"));
    // The runner's result is handed straight to the function that words failures, so no engine has
    // to be built.
    auto failure = ClaudeCodeEngine::failureOfRun(result, std::nullopt, 0);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause, "Kiv stopped the coding agent as it quit, before the agent finished.");
    EXPECT_FALSE(failure->nextStep.contains("installed")) << failure->nextStep;
}

TEST(AgentProcessRunnerTest, AProgramThatCannotStartIsAResult)
{
    RunnerBench bench;
    bool pidSeen = false;
    // The failure to start comes back as a result instead of an exception, and the pid handler is
    // not called since there was no child.
    auto result = bench.runner.run("/nonexistent/claude", {}, "/", {}, 0, {}, [&pidSeen](std::int32_t) { pidSeen = true; }, {});
    EXPECT_THAT(result.standardError, StartsWith("Failed to run process: "));
    // The same -1 also marks timed-out and cancelled runs, so the flags and the bus event are what
    // tell the three apart.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(pidSeen);
    EXPECT_TRUE(hasEvent(bench.bus, "process_launch_failed"));
}

TEST(RichForgeStreamCollectorTest, StreamJsonBecomesProgressNoticesAndAResult)
{
    Notices notices;
    RichForgeStreamCollector collector(notices.sink());
    std::vector<std::string> forwarded;
    AgentLineHandler forward = [&forwarded](const std::string& line) { forwarded.push_back(line); };
    // Builds one assistant line holding a single tool call, dumped without line breaks because the
    // collector takes one line at a time.
    auto toolUse = [](std::string name, nlohmann::json input) {
        return nlohmann::json { { "type", "assistant" },
            { "message", { { "content", nlohmann::json::array({ { { "type", "tool_use" }, { "name", name }, { "input", input } } }) } } } }
            .dump();
    };
    // Broken JSON and blank thinking leave no trace. A tool's `mcp__…__` prefix is dropped,
    // `file_path` wins over `path`, and MultiEdit joins the `new_string` values it finds with
    // newlines, skipping an edit without one. A write without a path is called `canvas`, Bash
    // makes a progress line but no notice, and an Edit with empty input makes neither.
    for (const auto& line : std::vector<std::string> {
             "  plain  ",
             "{not json",
             R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"   "},{"type":"thinking","thinking":" hmm "}]}})",
             toolUse("mcp__kiv-forge__forge_file_write", { { "path", "notes/plan.md" }, { "content", "x" } }),
             toolUse("Write", { { "path", "ignored" }, { "file_path", "a/b.txt" }, { "content", "y" } }),
             toolUse("MultiEdit", { { "file_path", "m.txt" }, { "edits", nlohmann::json::array({ { { "new_string", "a" } }, { { "old" , 1 } }, { { "new_string", "b" } } }) } }),
             toolUse("canvas_write", { { "content", "c" } }),
             toolUse("Bash", { { "command", "ls" } }),
             toolUse("Edit", nlohmann::json::object()),
             R"({"type":"result","result":"first"})",
             R"({"type":"result","result":"second"})",
         })
        collector.ingest(line, forward);

    // The thinking text is missing here: it goes out as a notice but is not forwarded as progress.
    EXPECT_THAT(forwarded, ElementsAre("plain", "✎ forge_file_write plan.md", "✎ Write b.txt", "✎ MultiEdit m.txt", "✎ canvas_write canvas", "• Bash"));
    std::vector<std::string> posted;
    for (const auto& [name, info] : notices.posted)
        posted.push_back(name + " " + info.dump());
    // `dump` writes the keys in sorted order, which is why `content` stands before `path` whatever
    // order they were set in.
    EXPECT_THAT(posted, ElementsAre(R"(kiv.forge.thinking {"text":"hmm"})", R"(kiv.forge.fileWrote {"content":"x","path":"notes/plan.md"})",
                            R"(kiv.forge.fileWrote {"content":"y","path":"a/b.txt"})", R"(kiv.forge.fileWrote {"content":"a\nb","path":"m.txt"})",
                            R"(kiv.forge.fileWrote {"content":"c","path":"canvas"})"));
    // A later result line replaces an earlier one.
    EXPECT_EQ(collector.finalResult(), "second");
}

TEST(PersonaPinTest, NamesMarkerAndAddendum)
{
    kiv::test::TempDir folder;
    // The space in the folder's name is deliberate input for the memory path below, where it must
    // survive.
    auto home = folder.file("my home");
    std::filesystem::create_directories(home);

    // The full name is trimmed before use. When it is blank the login name takes its place, and
    // when both are empty the text says "the user".
    auto plain = personapin::render({ "  Ann Example ", "ann" }, home);
    EXPECT_THAT(plain, StartsWith("You are CC — Claude Code embedded in Kiv's harness on Ann Example's computer."));
    EXPECT_THAT(plain, ::testing::EndsWith("If you don't know, search before asking."));
    EXPECT_THAT(personapin::render({ " ", "ann" }, home), HasSubstr("on ann's computer"));
    EXPECT_THAT(personapin::render({ "", "" }, home), HasSubstr("on the user's computer"));

    // The mere presence of this file in the home folder adds the second part of the text; it is
    // empty here.
    FakeCodingAgent::write(home + "/.kiv-dev-unlock", "");
    auto developer = personapin::render({ "Ann", "ann" }, home);
    auto memory = personapin::memoryFolder(home);
    // Each slash of the home path becomes a dash and the space stays, so a home of `/tmp/x/my
    // home` gives the folder `-tmp-x-my home`.
    EXPECT_EQ(memory, fmt::format("{}/.claude/projects/{}/memory", home, text::replacingEvery(home, "/", "-")));
    EXPECT_THAT(memory, HasSubstr("-my home/memory"));
    // Rendering against the parent folder, which holds no marker, gives the plain text. The longer
    // version must be exactly that, a blank line and then the addition.
    EXPECT_THAT(developer, StartsWith(personapin::render({ "Ann", "ann" }, folder.path()) + "\n\nRIVER STATE"));
    EXPECT_THAT(developer, HasSubstr(fmt::format("`{}/session_river.md`", memory)));
    EXPECT_THAT(developer, HasSubstr(fmt::format("`{}/session_river_live.md`", memory)));
    EXPECT_THAT(developer, HasSubstr(fmt::format("`{}/MEMORY.md`", memory)));
    // No template placeholder may be left unfilled.
    EXPECT_THAT(developer, ::testing::Not(HasSubstr("{{")));

    const auto& definition = personapin::toolDefinition();
    EXPECT_EQ(definition["function"]["name"], "zuraziru");
    // The prompt is the one argument the model has to give.
    EXPECT_EQ(definition["function"]["parameters"]["required"], nlohmann::json::array({ "prompt" }));
}

} // namespace
} // namespace kiv::brain::test
