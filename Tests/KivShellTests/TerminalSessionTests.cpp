// The terminal session with a real shell on a real pseudo-terminal: what
// environment the shell gets, window sizes, the bounded buffer, the title,
// the callbacks, and a shell that will not end on its own being reaped.

#include "Collected.h"
#include "KivShell/TerminalSession.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace kiv::shell {
namespace {

struct Terminal {
    explicit Terminal(std::optional<std::string> agentName = std::nullopt, std::optional<std::string> agentID = std::nullopt)
        : session(std::move(agentID), std::move(agentName),
              { .onOutput = [this](std::string_view chunk) { output.add(chunk); },
                  .errorLogger = [this](const std::string& text) { errors.add(text); },
                  .onRegister = [this](const Uuid& id, const auto&, const auto& name) { registered.add(id.text() + "/" + name.value_or("-")); },
                  .onDeregister = [this](const Uuid& id) { deregistered.add(id.text()); },
                  .onChange = [this] { changes.add(session.isRunning()); } })
    {
    }

    // Types a line and waits for what it prints; the marker is split in the
    // typed line so the terminal's echo of it does not count.
    void run(const std::string& line, const std::string& marker = "done")
    {
        session.write(line + "; echo " + marker.substr(0, 1) + "''" + marker.substr(1) + "\n");
        ASSERT_TRUE(output.waitFor(marker + "\r\n")) << output.text();
    }

    test::CollectedText output;
    test::Collected<std::string> errors;
    test::Collected<std::string> registered;
    test::Collected<std::string> deregistered;
    test::Collected<bool> changes;
    TerminalSession session;
};

std::string executable(const kiv::test::TempDir& folder, const std::string& name, const std::string& body)
{
    auto path = folder.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(TerminalSessionTest, TheShellGetsOnlyTheListedVariablesAndTheTerminalOnes)
{
    kiv::test::TempDir folder;
    kiv::test::ScopedEnv shell("SHELL", "/bin/zsh");
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    kiv::test::ScopedEnv key("OPENAI_API_KEY", "sk-secret");
    kiv::test::ScopedEnv term("TERM", "dumb");
    Terminal terminal("Builder");
    terminal.session.start();
    terminal.run("env > " + folder.file("env.txt"));
    std::map<std::string, std::string> variables;
    std::ifstream listing(folder.file("env.txt"));
    for (std::string line; std::getline(listing, line);)
        variables[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    const std::set<std::string> allowed { "PATH", "HOME", "TERM", "LANG", "USER", "SHELL", "TMPDIR", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LOGNAME",
        "DISPLAY", "SSH_AUTH_SOCK", "EDITOR", "VISUAL", "PAGER", "LESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
        "COLORTERM", "CLICOLOR", "CLICOLOR_FORCE", "LSCOLORS", "KIV_AGENT",
        // What zsh itself sets.
        "PWD", "OLDPWD", "SHLVL", "_" };
    for (const auto& [name, value] : variables)
        EXPECT_TRUE(allowed.contains(name)) << name << "=" << value;
    EXPECT_EQ(variables["TERM"], "xterm-256color");
    EXPECT_EQ(variables["COLORTERM"], "truecolor");
    EXPECT_EQ(variables["KIV_AGENT"], "Builder");
    EXPECT_EQ(variables["HOME"], std::getenv("HOME"));
}

TEST(TerminalSessionTest, TheTitleNamesTheAgentOrTheShell)
{
    struct Case {
        std::string shell;
        std::optional<std::string> agent;
        std::string title;
        std::string loginName;
    };
    for (const auto& [shell, agent, title, loginName] :
        { Case { "", std::nullopt, "zsh", "-zsh" }, Case { "/bin/sh", std::nullopt, "sh", "-sh" }, Case { "/bin/sh", "Reviewer", "Reviewer", "-sh" } }) {
        kiv::test::ScopedEnv variable("SHELL", shell);
        Terminal terminal(agent);
        EXPECT_EQ(terminal.session.title(), "zsh");
        terminal.session.start();
        // What the shell printed and any start error say why it is not running.
        EXPECT_TRUE(terminal.session.isRunning()) << shell << ": " << (terminal.errors.items().empty() ? "" : terminal.errors.items().front()) << " | " << terminal.output.text();
        EXPECT_EQ(terminal.session.title(), title) << shell;
        // A login shell, started as login(1) starts one, that stays up.
        terminal.run("echo shell=$0");
        EXPECT_NE(terminal.output.text().find("shell=" + loginName + "\r\n"), std::string::npos) << terminal.output.text();
        EXPECT_TRUE(terminal.session.isRunning()) << shell;
        terminal.session.stop();
        EXPECT_FALSE(terminal.session.isRunning());
    }
}

TEST(TerminalSessionTest, TheBufferKeepsOneMebibyteAndThenItsLastHalf)
{
    kiv::test::TempDir folder;
    for (auto [written, kept] : { std::pair<std::size_t, std::size_t> { 1'048'576, 1'048'576 }, std::pair<std::size_t, std::size_t> { 1'048'577, 524'288 } }) {
        kiv::test::ScopedEnv shell("SHELL", executable(folder, "writer", "exec head -c " + std::to_string(written) + " /dev/zero"));
        Terminal terminal;
        terminal.session.start();
        ASSERT_TRUE(terminal.output.waitUntil([&](const std::string& text) { return text.size() >= written; })) << terminal.output.text().size();
        EXPECT_EQ(terminal.session.outputBuffer().size(), kept) << written;
        EXPECT_EQ(terminal.output.text().size(), written);
    }
}

TEST(TerminalSessionTest, TheShellStartsAtEightyByTwentyFourAndFollowsResizes)
{
    kiv::test::ScopedEnv shell("SHELL", "/bin/zsh");
    Terminal terminal;
    terminal.session.resize(120, 40);
    EXPECT_EQ(terminal.session.lastCols(), 80);
    EXPECT_EQ(terminal.session.lastRows(), 24);
    terminal.session.start();
    terminal.run("echo size=$(stty size)", "first");
    EXPECT_NE(terminal.output.text().find("size=24 80\r\n"), std::string::npos) << terminal.output.text();
    terminal.session.resize(120, 40);
    EXPECT_EQ(terminal.session.lastCols(), 120);
    EXPECT_EQ(terminal.session.lastRows(), 40);
    terminal.run("echo size=$(stty size)", "second");
    EXPECT_NE(terminal.output.text().find("size=40 120\r\n"), std::string::npos) << terminal.output.text();

    // A redraw is a size change the shell hears, ending at the size it had.
    // zsh drops a WINCH that comes while its trap for the first one runs, so
    // the trap may see the nudged width; the size afterwards is the old one.
    terminal.run("TRAPWINCH() { print -r -- \"win$(stty size)ch\" }", "trapped");
    terminal.session.forceRedraw();
    const std::regex heard("win40 1(19|20)ch\r\n");
    ASSERT_TRUE(terminal.output.waitUntil([&](const std::string& text) { return std::regex_search(text, heard); })) << terminal.output.text();
    const auto heardAt = terminal.output.text().size();
    terminal.run("echo size=$(stty size)", "third");
    EXPECT_NE(terminal.output.text().find("size=40 120\r\n", heardAt), std::string::npos) << terminal.output.text();
    EXPECT_EQ(terminal.session.lastCols(), 120);
}

TEST(TerminalSessionTest, AShellIgnoringHangupAndTerminateIsKilledAndReapedByStop)
{
    kiv::test::ScopedEnv shell("SHELL", "/bin/zsh");
    Terminal terminal("Builder", "agent-7");
    terminal.session.start();
    terminal.session.start();
    // The shell becomes a program that ignores both signals, as does its
    // child, and that does not end when reading the terminal fails.
    terminal.session.write("exec sh -c \"trap '' TERM HUP; echo pid=\\$\\$; sleep 1000\"\n");
    const std::regex pidLine("pid=([0-9]+)\r\n");
    ASSERT_TRUE(terminal.output.waitUntil([&](const std::string& text) { return std::regex_search(text, pidLine); })) << terminal.output.text();
    std::smatch found;
    auto text = terminal.output.text();
    ASSERT_TRUE(std::regex_search(text, found, pidLine));
    pid_t pid = std::stoi(found[1]);
    terminal.session.stop();
    EXPECT_FALSE(terminal.session.isRunning());
    // Gone, not a zombie: the pid no longer names any process.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(terminal.registered.items(), std::vector<std::string> { terminal.session.id().text() + "/Builder" });
    EXPECT_EQ(terminal.deregistered.items(), std::vector<std::string> { terminal.session.id().text() });
    EXPECT_TRUE(terminal.errors.items().empty());
    // Input and sizes on a stopped session do nothing.
    terminal.session.write("echo after\n");
    terminal.session.resize(10, 10);
    terminal.session.forceRedraw();
    EXPECT_EQ(terminal.session.lastCols(), 80);
}

TEST(TerminalSessionTest, AShellThatExitsByItselfOnlyClearsTheRunningFlag)
{
    kiv::test::ScopedEnv shell("SHELL", "/bin/zsh");
    Terminal terminal;
    terminal.session.start();
    terminal.session.write("exit\n");
    ASSERT_TRUE(terminal.changes.waitUntil([](const std::vector<bool>& got) { return !got.empty() && !got.back(); }));
    EXPECT_FALSE(terminal.session.isRunning());
    EXPECT_TRUE(terminal.deregistered.items().empty());
    terminal.session.stop();
    EXPECT_EQ(terminal.deregistered.items().size(), 1u);
    // Started again, it keeps its id and what the first shell wrote.
    auto before = terminal.session.outputBuffer().size();
    terminal.session.start();
    EXPECT_TRUE(terminal.session.isRunning());
    EXPECT_GE(terminal.session.outputBuffer().size(), before);
    EXPECT_EQ(terminal.registered.items().size(), 2u);
}

TEST(TerminalSessionTest, AShellThatCannotStartIsReported)
{
    kiv::test::ScopedEnv shell("SHELL", "/nonexistent/shell");
    Terminal terminal;
    terminal.session.start();
    EXPECT_FALSE(terminal.session.isRunning());
    EXPECT_EQ(terminal.errors.items(), std::vector<std::string> { "Failed to start shell: /nonexistent/shell: No such file or directory" });
    EXPECT_TRUE(terminal.registered.items().empty());
}

} // namespace
} // namespace kiv::shell
