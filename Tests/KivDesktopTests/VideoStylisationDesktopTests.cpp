// Whole-clip stylisation in the running desktop: art code rendered by the
// desktop's own web-view renderer becomes the keyframe a clip the real
// ffmpeg made is stylised from, with a script standing in for EbSynth.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivBrain/HostedBrainServices.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivConfig/AppConfig.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view systemFFmpeg = "/usr/bin/ffmpeg";

std::string ffmpegRun(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "-v", "error", "-y" });
    auto run = process::run({ .program = std::string(systemFFmpeg), .arguments = arguments });
    if (!run)
        return run.error().message;
    return run->status.success() ? std::string() : run->standardError;
}

int countedFrames(const std::string& path)
{
    auto run = process::run({ .program = "/usr/bin/ffprobe",
        .arguments = { "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "json", path } });
    if (!run || !run->status.success())
        return -1;
    auto streams = nlohmann::json::parse(run->standardOutput, nullptr, false).value("streams", nlohmann::json::array());
    return streams.empty() ? -1 : std::stoi(streams[0].value("nb_read_frames", "-1"));
}

// The desktop brain's video tool, called from a thread of its own as a
// model's tool call is, while the main loop serves the web views.
nlohmann::json callTool(ShellProgram& program, const std::string& name, const nlohmann::json& args)
{
    auto& tools = program.app->brainHost().brain()->hostedServices().toolHost->currentDispatcher();
    auto answer = std::async(std::launch::async, [&] { return tools.dispatch(name, args).text; });
    EXPECT_TRUE(waitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(180)));
    auto text = answer.get();
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << text;
    return parsed;
}

TEST(VideoStylisationDesktopTest, AnSvgOfTwoHalvesBecomesTheStyleOfAWholeClip)
{
    kiv::test::TempDir sandbox;
    kiv::test::TempDir tools;
    // An EbSynth that carries the style image unchanged into every frame it is asked for.
    const auto ebsynth = tools.file("ebsynth");
    std::ofstream(ebsynth) << "#!/bin/sh\ncp \"$2\" \"$7\"\n";
    std::filesystem::permissions(ebsynth, std::filesystem::perms::owner_all);
    kiv::test::ScopedEnv ebsynthBinary("KIV_EBSYNTH_BIN", ebsynth);

    ShellProgram program;
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    ASSERT_TRUE(program.app->core().shared->appConfig->setSandboxPaths({ sandbox.path() }));
    const auto clip = sandbox.file("walk.mp4");
    ASSERT_EQ(ffmpegRun({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=24", "-frames:v", "24", "-pix_fmt", "yuv420p", clip }), "");

    const std::string halves = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 48\" preserveAspectRatio=\"none\">"
                               "<rect width=\"32\" height=\"48\" fill=\"red\"/><rect x=\"32\" width=\"32\" height=\"48\" fill=\"blue\"/></svg>";
    const auto output = sandbox.file("styled.mp4");
    auto answer = callTool(program, "video_animate_generative", { { "video_path", clip }, { "code", halves }, { "output_path", output } });
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["backend"], "svg");
    EXPECT_EQ(answer["keyframe_index"], 12);
    EXPECT_EQ(countedFrames(output), 24);

    const auto first = sandbox.file("first.png");
    ASSERT_EQ(ffmpegRun({ "-i", output, "-frames:v", "1", first }), "");
    QImage frame(QString::fromStdString(first));
    ASSERT_EQ(frame.size(), QSize(64, 48));
    const QColor left = frame.pixelColor(12, 24);
    const QColor right = frame.pixelColor(52, 24);
    EXPECT_GT(left.red(), 200) << left.name().toStdString();
    EXPECT_LT(left.blue(), 60) << left.name().toStdString();
    EXPECT_GT(right.blue(), 200) << right.name().toStdString();
    EXPECT_LT(right.red(), 60) << right.name().toStdString();
}

} // namespace
} // namespace kiv::desktop::test
