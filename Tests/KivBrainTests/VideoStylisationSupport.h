#pragma once

// The running brain's video stylisation tools under test: clips the real
// ffmpeg makes under a sandbox folder the tools may use, ffmpeg behind a
// script that records each call, and a script standing in for EbSynth.

#include "KivArt/ArtRenderPort.h"
#include "KivArtVideo/VideoAnimationTools.h"
#include "KivConfig/AppConfig.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace kiv::brain::test {

inline constexpr std::string_view systemFFmpeg = "/usr/bin/ffmpeg";

inline void runFFmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "-v", "error", "-y" });
    auto run = process::run({ .program = std::string(systemFFmpeg), .arguments = arguments });
    ASSERT_TRUE(run && run->status.success()) << (run ? run->standardError : run.error().message);
}

// One second of the test pattern at 24 frames a second, optionally with a tone.
inline std::string makeClip(const std::string& path, int frames = 24, bool withAudio = false, std::string size = "64x48")
{
    std::vector<std::string> arguments { "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=24" };
    if (withAudio)
        arguments.insert(arguments.end(), { "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-t", "1" });
    else
        arguments.insert(arguments.end(), { "-frames:v", std::to_string(frames) });
    arguments.insert(arguments.end(), { "-pix_fmt", "yuv420p", path });
    runFFmpeg(arguments);
    return path;
}

inline std::string writeScript(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

inline std::vector<std::string> lines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> found;
    for (std::string line; std::getline(file, line);)
        found.push_back(line);
    return found;
}

struct Probed {
    int width { 0 };
    int height { 0 };
    int frames { 0 };
};

inline Probed probeClip(const std::string& path)
{
    auto run = process::run({ .program = "/usr/bin/ffprobe",
        .arguments = { "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries", "stream=width,height,nb_read_frames", "-of",
            "json", path } });
    if (!run || !run->status.success())
        return {};
    auto stream = nlohmann::json::parse(run->standardOutput, nullptr, false)["streams"][0];
    return { stream.value("width", 0), stream.value("height", 0), std::stoi(stream.value("nb_read_frames", "0")) };
}

// The brain with a sandbox folder the video tools may use, the gateway
// token set, and ffmpeg and EbSynth where the test puts them.
class VideoStylisationWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeScript(tools.file("ffmpeg"), "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.log\"\nexec /usr/bin/ffmpeg \"$@\"\n");
        writeScript(tools.file("ffprobe"), "exec /usr/bin/ffprobe \"$@\"\n");
    }

    void start(RunningBrain::Setup setup = {})
    {
        running = std::make_unique<RunningBrain>(std::move(setup));
        ASSERT_TRUE(running->brain->context().shared->appConfig->setSandboxPaths({ sandbox.path() }));
    }

    nlohmann::json post(const std::string& target, const nlohmann::json& body)
    {
        auto answer = running->request("POST", target, body.dump(), bearer);
        EXPECT_EQ(answer.status, 200) << target << " " << answer.body;
        return nlohmann::json::parse(answer.body, nullptr, false);
    }

    std::vector<std::string> ffmpegCalls() { return lines(tools.file("ffmpeg.log")); }

    kiv::test::TempDir sandbox;
    kiv::test::TempDir tools;
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", "gateway-secret" };
    kiv::test::ScopedEnv ffmpeg { "KIV_FFMPEG_BIN", tools.file("ffmpeg") };
    kiv::test::ScopedEnv ebsynth { "KIV_EBSYNTH_BIN", tools.file("ebsynth") };
    std::unique_ptr<RunningBrain> running;
};

// An EbSynth stand-in that records its arguments beside itself and copies
// the guide target frame to the output, as the real program writes a
// styled frame there.
inline std::string writeFakeEbSynth(const std::string& path)
{
    return writeScript(path, "echo \"$*\" >> \"$(dirname \"$0\")/ebsynth.log\"\ncp \"$5\" \"$7\"\n");
}

// The frame numbers the recorded EbSynth runs wrote, from each -output.
inline std::vector<int> synthesisedFrames(const std::string& log)
{
    std::vector<int> frames;
    for (const auto& call : lines(log)) {
        auto output = call.substr(call.find(" -output ") + 9);
        output = output.substr(0, output.find(' '));
        frames.push_back(std::stoi(output.substr(output.size() - 9, 5)));
    }
    return frames;
}

// A picture of one colour, or of a red left half and a blue right half,
// as the real ffmpeg writes it.
inline std::string makePNG(const std::string& path, int width, int height, std::string_view color = "red")
{
    runFFmpeg({ "-f", "lavfi", "-i", fmt::format("color=c={}:size={}x{}", color, width, height), "-frames:v", "1", path });
    return path;
}

// The art renderers' port as the desktop fills it, standing in for its web
// views: it records the sizes asked for and answers a PNG of that size, or
// of the size a test makes it answer.
class RecordingRenderPort : public art::ArtRenderPort {
public:
    explicit RecordingRenderPort(std::string folder)
        : m_folder(std::move(folder))
    {
    }

    Expected<art::PngImage> snapshotSVG(const std::string&, const art::SVGRenderOptions& options) override
    {
        return answer(options.width, options.height);
    }
    Expected<art::PngImage> snapshotP5(const std::string&, const art::P5RenderOptions& options) override
    {
        return answer(options.width, options.height);
    }
    Expected<art::PngImage> snapshotThree(const std::string&, const art::ThreeRenderOptions&) override { return fail("no scenes here"); }

    std::vector<std::pair<std::int64_t, std::int64_t>> sizes() const
    {
        std::lock_guard lock(m_mutex);
        return m_sizes;
    }
    void answerSize(int width, int height)
    {
        std::lock_guard lock(m_mutex);
        m_answered = { width, height };
    }

private:
    Expected<art::PngImage> answer(std::int64_t width, std::int64_t height)
    {
        std::lock_guard lock(m_mutex);
        m_sizes.emplace_back(width, height);
        auto [w, h] = m_answered.first ? m_answered : std::pair { static_cast<int>(width), static_cast<int>(height) };
        auto path = makePNG(m_folder + "/render.png", w, h);
        std::ifstream file(path, std::ios::binary);
        return art::PngImage { { std::istreambuf_iterator<char>(file), {} }, w, h };
    }

    std::string m_folder;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_sizes;
    std::pair<int, int> m_answered { 0, 0 };
};

} // namespace kiv::brain::test
