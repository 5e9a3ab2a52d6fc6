#pragma once

// A stand-in for an outside coding agent: a real shell script that records
// each call's arguments and working directory and then runs the scenario a
// test wrote for that call (print lines, wait for a file, exit with a code).
// Beside it a fake login shell answers "command -v <name>" from a table.

#include "KivTestSupport/TempDir.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::brain::test {

class FakeCodingAgent {
public:
    FakeCodingAgent()
    {
        writeExecutable(path(), R"(#!/bin/sh
dir=$(dirname "$0")
n=$(cat "$dir/calls" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$dir/calls"
printf '%s\0' "$@" > "$dir/argv.$n"
pwd > "$dir/cwd.$n"
if [ -f "$dir/scenario.$n" ]; then . "$dir/scenario.$n"; elif [ -f "$dir/scenario" ]; then . "$dir/scenario"; fi
)");
        // "command -v <name>" answers from files named found.<name>; any
        // other command runs in the machine's /bin/sh, as in a login shell.
        writeExecutable(shell(), R"(#!/bin/sh
case "$3" in "command -v "*) ;; *) exec /bin/sh "$@" ;; esac
name=${3#command -v }
dir=$(dirname "$0")
if [ -f "$dir/found.$name" ]; then cat "$dir/found.$name"; exit 0; fi
exit 1
)");
    }

    std::string path() const { return m_folder.file("agent.sh"); }
    std::string shell() const { return m_folder.file("login-shell.sh"); }
    std::string folder() const { return m_folder.path(); }

    // What every call runs after recording itself, unless it has its own.
    void scenario(const std::string& body) { write(m_folder.file("scenario"), body); }
    void scenario(int call, const std::string& body) { write(m_folder.file(fmt::format("scenario.{}", call)), body); }

    // The login shell finds `name` at `where`.
    void shellFinds(const std::string& name, const std::string& where) { write(m_folder.file(fmt::format("found.{}", name)), where + "\n"); }

    int calls() const
    {
        std::ifstream in(m_folder.file("calls"));
        int count = 0;
        in >> count;
        return count;
    }

    std::vector<std::string> argv(int call) const
    {
        std::ifstream in(m_folder.file(fmt::format("argv.{}", call)), std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        while (std::getline(in, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }

    std::string cwd(int call) const
    {
        std::ifstream in(m_folder.file(fmt::format("cwd.{}", call)));
        std::string line;
        std::getline(in, line);
        return line;
    }

    static void writeExecutable(const std::string& file, const std::string& text)
    {
        write(file, text);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    static void write(const std::string& file, const std::string& text)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    kiv::test::TempDir m_folder;
};

// The environment the program starts in: the fake as claude, a login shell
// that finds nothing else, a home folder of its own.
struct AgentEnvironment {
    explicit AgentEnvironment(bool withAgent = true)
        : home("HOME", folder.file("h"))
        , shell("SHELL", agent.shell())
        , claude("KIV_CLAUDE_BIN", withAgent ? agent.path() : std::string())
        , generic("KIV_ZURAZIRU_BIN", "")
        , token("KIV_GATEWAY_TOKEN", "gateway-secret")
        , trace("KIV_DEBUG_TRACE_FILE", folder.file("trace.log"))
    {
        std::filesystem::create_directories(folder.file("h"));
        // The agent's module builds run node, which the catalogue asks of the
        // login shell: it finds this machine's own. Node is offered only
        // once it starts, so the agent cannot stand in for it: that start
        // would be the agent's first call.
        for (const auto* where : { "/usr/bin/node", "/usr/local/bin/node" })
            if (std::filesystem::exists(where)) {
                agent.shellFinds("node", where);
                break;
            }
    }

    kiv::test::TempDir folder;
    FakeCodingAgent agent;
    kiv::test::ScopedEnv home;
    kiv::test::ScopedEnv shell;
    kiv::test::ScopedEnv claude;
    kiv::test::ScopedEnv generic;
    kiv::test::ScopedEnv token;
    kiv::test::ScopedEnv trace;
};

} // namespace kiv::brain::test
