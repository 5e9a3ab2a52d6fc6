#pragma once

// The setup model's runtime folder with fakes of the two llama.cpp
// executables: llama-completion, a script that records its arguments and
// prints what the test gave it, and llama-server, a script that records its
// arguments and starts the fake server program, which speaks the real
// server's HTTP routes on the port it is given.

#include "KivBase/Files.h"
#include "KivText/Split.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kiv::onboarding::test {

class FakeSetupRuntime {
public:
    explicit FakeSetupRuntime(const std::string& folder)
        : bin(folder + "/bin")
        , answers(folder + "/answers")
    {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(answers);
    }

    // A reply run that prints `output` and exits with `exitCode`; with
    // `hang` it never ends on its own.
    void installCompletion(std::string_view output, int exitCode = 0, bool hang = false)
    {
        write(answers + "/completion-output", output);
        std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + answers + "/completion-argv'\n";
        if (hang)
            script += "exec sleep 600\n";
        script += "cat '" + answers + "/completion-output'\nexit " + std::to_string(exitCode) + "\n";
        (void)base::writeFileAtomically(bin + "/llama-completion", script, 0755);
    }

    void installServer()
    {
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + answers + "/server-argv'\necho spawn >> '" + answers
            + "/server-spawns'\nexec '" KIV_FAKE_LLAMA_SERVER "' --answers '" + answers + "' \"$@\"\n";
        (void)base::writeFileAtomically(bin + "/llama-server", script, 0755);
    }

    void answerHealth(std::string_view body) { write(answers + "/health", body); }
    void answerEmbedding(std::string_view body) { write(answers + "/embedding", body); }

    std::vector<std::string> completionArguments() const { return split(read(answers + "/completion-argv"), '\0'); }
    std::vector<std::string> serverArguments() const { return split(read(answers + "/server-argv"), '\n'); }
    int serverSpawns() const { return static_cast<int>(split(read(answers + "/server-spawns"), '\n').size()); }
    std::string lastEmbeddingRequest() const { return read(answers + "/embedding-request"); }

    // The last server's process id, once it has started.
    std::optional<pid_t> serverProcess() const
    {
        auto text = read(answers + "/pid");
        if (text.empty())
            return std::nullopt;
        return static_cast<pid_t>(std::stol(text));
    }

    // No process of that id exists any more: it ended and was reaped.
    static bool isGone(pid_t process) { return ::kill(process, 0) != 0 && errno == ESRCH; }

    const std::string bin;
    const std::string answers;

private:
    static void write(const std::string& path, std::string_view contents) { (void)base::writeFileAtomically(path, contents); }

    static std::string read(const std::string& path) { return base::readFile(path).value_or(""); }

    // The pieces each ended by `separator`, as the scripts write them.
    static std::vector<std::string> split(const std::string& text, char separator)
    {
        auto pieces = text::split(text, separator);
        if (!pieces.empty())
            pieces.pop_back();
        return { pieces.begin(), pieces.end() };
    }
};

} // namespace kiv::onboarding::test
