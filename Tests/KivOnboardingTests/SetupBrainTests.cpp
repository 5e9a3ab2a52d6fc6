/*
 * Tests when the setup model counts as installed, how a reply is requested from the command-line
 * runtime, and how the reply is cut out of its output. No real model runs: a fake llama-completion
 * gives scripted output and records its arguments, and an empty file stretched to the published
 * size takes the place of the model. A reply needs both, the file and the runtime, so tests
 * install each before calling respond().
 */
#include "FakeSetupRuntime.h"

#include "KivBase/KIVLog.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kiv::onboarding {
namespace {

namespace fs = std::filesystem;

// A setup model folder under a temporary home, with the fake runtime beside it.
struct SetupModelPlace {
    // Each member is built from those above it: the fakes live in home, the runtime looks in the
    // fakes' folder, and the brain holds the runtime's address. The reply limit of 300
    // milliseconds keeps the hanging run short.
    kiv::test::TempDir home;
    test::FakeSetupRuntime fakes { home.path() };
    SetupModelRuntime runtime { fakes.bin };
    SetupBrain brain { { .modelDirectory = home.path() + "/Kiv/setup-brain", .runtime = &runtime, .replyLimit = std::chrono::milliseconds(300) },
        SetupModelManifest::published() };

    // Can be called again to change the size: the existing folder is no error, and opening the
    // file empties it. The stream is a temporary and closes at once, before the file is resized.
    void installModel(std::int64_t size)
    {
        fs::create_directories(fs::path(brain.modelDestination()).parent_path());
        { std::ofstream(brain.modelDestination()); }
        fs::resize_file(brain.modelDestination(), static_cast<std::uintmax_t>(size));
    }
};

TEST(SetupBrainTest, InstalledOnlyAtTheExactPublishedSize)
{
    SetupModelPlace place;
    EXPECT_FALSE(place.brain.isModelInstalled());
    // One byte too few, the closest a broken download can come, must already count as not
    // installed.
    place.installModel(SetupModelManifest::kPublishedSize - 1);
    EXPECT_FALSE(place.brain.isModelInstalled());
    EXPECT_FALSE(place.brain.modelPath());
    // A sparse file: the size counts, not the blocks on disk.
    place.installModel(SetupModelManifest::kPublishedSize);
    EXPECT_TRUE(place.brain.isModelInstalled());
    EXPECT_EQ(place.brain.modelPath(), place.home.path() + "/Kiv/setup-brain/gemma-3n-E2B-it-Q4_K_M.gguf");
}

TEST(SetupBrainTest, ReplyRunsLlamaCompletionWithTheGemmaTurn)
{
    SetupModelPlace place;
    place.installModel(SetupModelManifest::kPublishedSize);
    // The scripted output repeats the prompt before the answer, so the test also shows that the
    // user's turn does not leak into the reply.
    place.fakes.installCompletion("<start_of_turn>user\nBe brief.\n\nHi!<end_of_turn>\n<start_of_turn>model\nHello there!<end_of_turn>\n");

    EXPECT_EQ(place.brain.respond("Hi, who are you?", "Be brief."), "Hello there!");
    // The arguments are compared one by one: the prompt, with its line breaks, must arrive as a
    // single argument, and the system text stands inside the user's turn, a blank line before the
    // question.
    EXPECT_EQ(place.fakes.completionArguments(),
        (std::vector<std::string> { "-m", place.brain.modelDestination(), "-p",
            "<start_of_turn>user\nBe brief.\n\nHi, who are you?<end_of_turn>\n<start_of_turn>model\n", "-n", "80", "-t", "4", "--temp", "0.5",
            "-no-cnv" }));
    // An empty system text stays empty: the caller chooses the default.
    EXPECT_EQ(SetupBrain::promptText("", "Hello"), "<start_of_turn>user\n\n\nHello<end_of_turn>\n<start_of_turn>model\n");
}

TEST(SetupBrainTest, NoReplyWhenTheRunFailsTimesOutOrSaysNothing)
{
    SetupModelPlace place;
    // The runtime is ready and would answer well, so only the missing model can prevent a reply.
    place.fakes.installCompletion("model\nHello there!");
    EXPECT_EQ(place.brain.respond("Hello, are you there?", "Be brief."), std::nullopt) << "no model installed";
    EXPECT_FALSE(fs::exists(place.fakes.answers + "/completion-argv")) << "nothing may run without the model";

    place.installModel(SetupModelManifest::kPublishedSize);
    // The first two cases print a perfectly good answer, so the exit code or the time-out alone
    // must discard it. The third ends normally, but its reply is blank, which has to give nullopt
    // and not an empty string.
    struct Case {
        const char* name;
        std::string output;
        int exitCode;
        bool hang;
    };
    for (const auto& run : std::vector<Case> {
             { "exit code 1", "model\nHello there!", 1, false },
             { "time-out", "model\nHello there!", 0, true },
             { "only blanks after the marker", "model\n  \n\t<end_of_turn>", 0, false },
         }) {
        place.fakes.installCompletion(run.output, run.exitCode, run.hang);
        EXPECT_EQ(place.brain.respond("Hello, are you there?", "Be brief."), std::nullopt) << run.name;
    }
}

TEST(SetupBrainTest, ReplyIsTheTextOfTheModelTurn)
{
    struct Case {
        std::string output;
        std::string reply;
    };
    // The reply begins after the last "model" line and ends at the first end marker behind it,
    // with blanks trimmed: in the first case "first" and "more" both fall away. Without a marker
    // it begins at the start of the output. Of the control characters, newline and tab stay while
    // bell and escape are dropped, which leaves the "[0m" of a colour code as plain text.
    for (const auto& [output, reply] : std::vector<Case> {
             { "user\nmodel\nfirst\nmodel\n  Hello there!  <end_of_turn>\nmore<end_of_turn>", "Hello there!" },
             { "No marker at all<end_of_turn>trailing", "No marker at all" },
             { "model\nDone. [end of text]\n", "Done." },
             { "model\nTwo\nlines\twith a tab\x07\x1b[0m and a bell", "Two\nlines\twith a tab[0m and a bell" },
             { "model\n\r\n", "" },
         })
        EXPECT_EQ(SetupBrain::replyIn(output), reply) << output;
}

TEST(SetupBrainTest, MissingRuntimeIsSaidOnceAndRunsNothing)
{
    kiv::test::TempDir home;
    SetupModelRuntime runtime(home.path() + "/absent");
    std::vector<std::string> lines;
    // The sink writes into lines, which is declared before it and so outlives it.
    base::KIVLog::SinkScope capture([&](base::LogLevel, std::string_view, std::string_view message) { lines.emplace_back(message); });
    EXPECT_FALSE(runtime.completionPath());
    EXPECT_FALSE(runtime.serverPath());
    // Two lookups have failed by now, one for each program, but the line may be logged only once.
    EXPECT_EQ(std::ranges::count(lines, std::string(SetupModelRuntime::kNotInstalledLine)), 1);

    // A file that is there but may not be run is no runtime either.
    test::FakeSetupRuntime fakes(home.path());
    fakes.installCompletion("model\nHi");
    // Takes away the right to execute and leaves the file readable, so a check for mere existence
    // would wrongly accept it.
    fs::permissions(fakes.bin + "/llama-completion", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(SetupModelRuntime(fakes.bin).completionPath());
}

} // namespace
} // namespace kiv::onboarding
