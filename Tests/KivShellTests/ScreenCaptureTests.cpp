// The screen-capture contract against a stand-in capture program run as a
// real child: bytes handed back, the private temporary file gone after every
// call, and the interval judged on a clock the test moves.

#include "KivShell/ScreenCapture.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace kiv::shell {
namespace {

using namespace std::chrono_literals;
using Error = ScreenCapture::CaptureError;

// A capture program that checks its switch, notes the path it was given and
// does what `body` says with it ($2).
class CaptureProgram {
public:
    explicit CaptureProgram(const std::string& body)
    {
        EXPECT_TRUE(base::writeFileAtomically(path(),
            "#!/bin/sh\n[ \"$1\" = \"-x\" ] || exit 2\necho \"$2\" >> \"" + folder.file("paths") + "\"\n" + body + "\n", 0755));
    }
    std::string path() const { return folder.file("capture"); }
    std::vector<std::string> pathsGiven() const
    {
        std::vector<std::string> paths;
        std::istringstream lines(base::readFile(folder.file("paths")).value_or(""));
        for (std::string line; std::getline(lines, line);)
            paths.push_back(line);
        return paths;
    }

    kiv::test::TempDir folder;
};

TEST(ScreenCaptureTest, ACaptureHandsBackTheBytesAndTheIntervalHoldsOffTheNextCall)
{
    CaptureProgram program("printf 'PNGBYTES' > \"$2\"");
    ManualScheduler clock;
    ScreenCapture capture(ScreenCapture::Configuration::make(program.path(), 2, "kiv-test-shot", 5), clock);

    EXPECT_EQ(capture.capture(), "PNGBYTES");
    clock.advance(500ms);
    EXPECT_EQ(capture.capture(), std::unexpected(Error::rateLimited(1.5)));
    EXPECT_EQ(capture.captureOptional(), std::nullopt);
    clock.advance(1500ms);
    EXPECT_EQ(capture.captureOptional(), "PNGBYTES");
    capture.resetRateLimit();
    EXPECT_EQ(capture.capture(), "PNGBYTES");

    auto paths = program.pathsGiven();
    ASSERT_EQ(paths.size(), 3u);
    for (const auto& path : paths) {
        EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("kiv-test-shot")) << path;
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

TEST(ScreenCaptureTest, EachFailureIsNamedLeavesNoFileAndStillHoldsOffTheNextCall)
{
    struct Case {
        const char* body;
        Error error;
    };
    for (const auto& [body, error] : { Case { "exit 3", Error::launchFailed(3) }, Case { "true", Error { Error::Kind::missingOutput } },
             Case { "rm -f \"$2\"", Error { Error::Kind::missingOutput } } }) {
        CaptureProgram program(body);
        ManualScheduler clock;
        ScreenCapture capture(ScreenCapture::Configuration::make(program.path(), 2, "kiv-test-shot", 5), clock);
        EXPECT_EQ(capture.capture(), std::unexpected(error)) << body;
        clock.advance(1s);
        EXPECT_EQ(capture.capture(), std::unexpected(Error::rateLimited(1.0))) << body;
        ASSERT_EQ(program.pathsGiven().size(), 1u) << body;
        EXPECT_FALSE(std::filesystem::exists(program.pathsGiven().front())) << body;
    }

    ManualScheduler clock;
    kiv::test::TempDir nowhere;
    ScreenCapture missing(ScreenCapture::Configuration::make(nowhere.file("absent"), 0, "kiv-test-shot", 5), clock);
    EXPECT_EQ(missing.capture(), std::unexpected(Error::launchFailed(-1)));
}

TEST(ScreenCaptureTest, TheConfigurationClampsItsLimitsAndAZeroIntervalRunsEveryCall)
{
    auto clamped = ScreenCapture::Configuration::make("x", -1, "p", 0);
    EXPECT_EQ(clamped.minimumInterval, 0.0);
    EXPECT_EQ(clamped.timeout, 1);
    EXPECT_TRUE(ScreenCapture::Configuration::defaults().executable.ends_with("/kiv-screencapture"));

    CaptureProgram program("printf 'PNG' > \"$2\"");
    ManualScheduler clock;
    ScreenCapture capture(ScreenCapture::Configuration::make(program.path(), 0, "kiv-test-shot", 5), clock);
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(capture.capture(), "PNG");
    EXPECT_EQ(program.pathsGiven().size(), 3u);
}

} // namespace
} // namespace kiv::shell
