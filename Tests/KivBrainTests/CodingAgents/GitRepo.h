/*
 * Gives tests a throwaway repository driven through the real git program. The constructor makes
 * the folder, initialises it and sets its configuration, after which write() and commitAll() build
 * up history and head() names the latest commit. Every command goes through git(), which records a
 * test failure when the command fails.
 */
#pragma once

// A real git repository in a folder of the test's choosing, with a user set
// so commits work without the machine's configuration.

#include "KivProcess/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kiv::brain::test {

class GitRepo {
public:
    explicit GitRepo(std::string folder)
        : m_folder(std::move(folder))
    {
        std::filesystem::create_directories(m_folder);
        // Naming the branch keeps the machine's default branch setting out of the tests.
        git({ "init", "-q", "-b", "main" });
        git({ "config", "user.name", "Kiv Test" });
        git({ "config", "user.email", "test@kiv.invalid" });
        git({ "config", "commit.gpgsign", "false" });
    }

    const std::string& folder() const { return m_folder; }
    std::string file(const std::string& relative) const { return m_folder + "/" + relative; }

    void write(const std::string& relative, const std::string& text) const
    {
        auto path = std::filesystem::path(file(relative));
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so a git command that follows
        // sees the whole text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    void commitAll(const std::string& message = "initial") const
    {
        git({ "add", "-A" });
        git({ "commit", "-q", "-m", message });
    }

    // A failure does not stop the test: the caller carries on with whatever was printed, or with
    // an empty string if git could not be run.
    std::string git(std::vector<std::string> arguments) const
    {
        auto result = process::run({ .program = "/usr/bin/git", .arguments = std::move(arguments), .workingDirectory = m_folder });
        EXPECT_TRUE(result && result->status.success()) << (result ? result->standardError : result.error().message);
        return result ? result->standardOutput : std::string();
    }

    std::string head() const
    {
        auto sha = git({ "rev-parse", "--short", "HEAD" });
        while (!sha.empty() && sha.back() == '\n')
            sha.pop_back();
        return sha;
    }

private:
    std::string m_folder;
};

} // namespace kiv::brain::test
