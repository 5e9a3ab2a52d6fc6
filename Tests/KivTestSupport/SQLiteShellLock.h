#pragma once

#include "KivProcess/ChildProcess.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::test {

// The sqlite3 shell on one file, as a person's SQLite browser with a write
// open: driven through its standard input, it holds the file's write lock
// from `hold()` until `release()`. Header-only; its users link KivProcess.
class SQLiteShellLock {
public:
    static constexpr std::string_view shell = "/usr/bin/sqlite3";
    // A hang guard for the shell's answer, met only when it hangs.
    static constexpr std::chrono::seconds answerLimit { 30 };

    explicit SQLiteShellLock(const std::string& database)
    {
        process::SpawnOptions options;
        options.program = std::string(shell);
        // The program writes the file now and then (the health check's
        // canary, a backup's marker): the shell's BEGIN IMMEDIATE waits for
        // such a write as a browser's would, and a BEGIN that still fails
        // ends the shell, so `hold()` never says "held" for a lock it lacks.
        options.arguments = { "-bail", "-cmd", ".timeout " + std::to_string(std::chrono::milliseconds(answerLimit).count()), database };
        options.input = process::InputMode::Pipe;
        options.error = process::OutputMode::Null;
        auto spawned = process::ChildProcess::spawn(options);
        if (!spawned) {
            problem = spawned.error().message;
            return;
        }
        m_child.emplace(std::move(*spawned));
    }

    // True once the shell has answered that its BEGIN IMMEDIATE holds.
    bool hold() { return say("BEGIN IMMEDIATE;\nSELECT 'held';\n", "held"); }
    bool release() { return say("COMMIT;\nSELECT 'released';\n", "released"); }

    // Why the shell did not start; empty when it did.
    std::string problem;

private:
    bool say(std::string_view commands, std::string_view reply)
    {
        if (!m_child || ::write(m_child->inputDescriptor(), commands.data(), commands.size()) != static_cast<ssize_t>(commands.size()))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + answerLimit;
        while (m_output.find(std::string(reply) + "\n") == std::string::npos) {
            pollfd ready { m_child->outputDescriptor(), POLLIN, 0 };
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
                return false;
            char chunk[256];
            const auto got = ::read(m_child->outputDescriptor(), chunk, sizeof chunk);
            if (got <= 0)
                return false;
            m_output.append(chunk, static_cast<std::size_t>(got));
        }
        m_output.clear();
        return true;
    }

    std::optional<process::ChildProcess> m_child;
    std::string m_output;
};

enum class ShellAccess { readOnly, write };

// What the sqlite3 shell prints for `query` on `database` (a row a line, its
// columns joined by "|"), or, when the shell failed, what it said on its error
// stream. The program writes its files now and then and opens them at start:
// the shell waits for such a write as any reader does, instead of failing at
// once with "database is locked" and printing nothing a caller could take
// for an empty table.
inline std::string readWithSQLiteShell(const std::string& database, std::string_view query, ShellAccess access = ShellAccess::readOnly)
{
    process::SpawnOptions options;
    options.program = std::string(SQLiteShellLock::shell);
    options.arguments = { "-bail", "-cmd", ".timeout " + std::to_string(std::chrono::milliseconds(SQLiteShellLock::answerLimit).count()), database,
        std::string(query) };
    if (access == ShellAccess::readOnly)
        options.arguments.insert(options.arguments.begin(), "-readonly");
    auto ran = process::run(options, { .timeout = 2 * SQLiteShellLock::answerLimit });
    if (!ran)
        return ran.error().message;
    if (!ran->status.success())
        return "the sqlite3 shell failed: " + ran->standardError;
    return ran->standardOutput;
}

} // namespace kiv::test
