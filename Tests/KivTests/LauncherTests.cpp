// The launcher without the program's library beside it.

#include "KivProcess/ChildProcess.h"
#include "KivProcess/ProcessExchange.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv {
namespace {

// Runs a copy of the launcher from a folder that holds nothing else, then expects exit status 127
// and an error giving the full path of the absent library.
TEST(LauncherTest, ALauncherWithoutItsLibraryNamesItAndStops)
{
    test::TempDir folder;
    const std::string launcher = folder.file("Kiv");
    std::filesystem::copy_file(KIV_PROGRAM_PATH, launcher);
    process::SpawnOptions options;
    options.program = launcher;
    auto child = process::ChildProcess::spawn(options);
    // Stops here on a failed spawn, because `*child` is dereferenced below.
    ASSERT_TRUE(child) << child.error().message;
    process::RunOptions run;
    run.timeout = std::chrono::minutes(5); // a hang guard
    auto result = process::ProcessExchange(*child, run).run();
    ASSERT_TRUE(result) << result.error().message;
    // The system's dynamic loader also exits with 127 when a library is missing, so the status
    // alone does not show who refused; the two text checks below do.
    EXPECT_EQ(result->status, process::ExitStatus::exited(127)) << result->standardError;
    EXPECT_NE(result->standardError.find("Kiv cannot start: " + folder.file("libKivProgram.so")), std::string::npos) << result->standardError;
    EXPECT_NE(result->standardError.find("build the program again"), std::string::npos) << result->standardError;
}

} // namespace
} // namespace kiv
