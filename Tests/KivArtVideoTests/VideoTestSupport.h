#pragma once

// Clips made by the real ffmpeg, small scripts standing in for ffmpeg or
// EbSynth that record how they were called, and PNGs of one colour.

#include "KivArtVideo/VideoAnimationManager.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::art::test {

inline constexpr std::string_view kSystemFFmpeg = "/usr/bin/ffmpeg";

// Runs the real ffmpeg; the test fails when it does.
inline void ffmpeg(const std::vector<std::string>& arguments)
{
    auto arguments_ = arguments;
    arguments_.insert(arguments_.begin(), { "-v", "error", "-y" });
    auto run = process::run({ .program = std::string(kSystemFFmpeg), .arguments = arguments_ });
    ASSERT_TRUE(run && run->status.success()) << (run ? run->standardError : run.error().message);
}

// A clip of the test pattern at 24 frames a second, `frames` long, or one
// second with a tone.
inline std::string makeClip(const std::string& path, int width = 64, int height = 48, int frames = 24, bool withAudio = false)
{
    std::vector<std::string> arguments { "-f", "lavfi", "-i", "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=24" };
    if (withAudio)
        arguments.insert(arguments.end(), { "-f", "lavfi", "-i", "sine=frequency=440:duration=1" });
    // Counting frames would cut the tone short; the tone lasts the second.
    if (withAudio)
        arguments.insert(arguments.end(), { "-t", "1" });
    else
        arguments.insert(arguments.end(), { "-frames:v", std::to_string(frames) });
    arguments.insert(arguments.end(), { "-pix_fmt", "yuv420p" });
    arguments.push_back(path);
    ffmpeg(arguments);
    return path;
}

inline std::string writeScript(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Each call's arguments, one call a line, separated by single spaces.
inline std::vector<std::string> recordedCalls(const std::string& log)
{
    std::ifstream file(log);
    std::vector<std::string> calls;
    for (std::string line; std::getline(file, line);)
        calls.push_back(line);
    return calls;
}

// An EbSynth stand-in: records its arguments and copies the guide target
// frame to the output, as the real program writes a styled frame there.
inline std::string fakeEbSynth(const std::string& folder)
{
    return writeScript(folder + "/ebsynth",
        "echo \"$*\" >> \"$(dirname \"$0\")/ebsynth.log\"\n"
        "cp \"$5\" \"$7\"\n");
}

inline std::vector<std::string> words(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> found;
    for (std::string word; stream >> word;)
        found.push_back(word);
    return found;
}

// The frame numbers the recorded EbSynth runs synthesised, from -output.
inline std::vector<int> synthesisedFrames(const std::string& log)
{
    std::vector<int> frames;
    for (const auto& call : recordedCalls(log)) {
        auto parts = words(call);
        auto output = parts.at(6);
        frames.push_back(std::stoi(output.substr(output.size() - 9, 5)));
    }
    return frames;
}

inline void writeSolidPNG(const std::string& path, int width, int height, std::array<unsigned char, 4> rgba)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t at = 0; at < pixels.size(); at += 4)
        std::copy(rgba.begin(), rgba.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at));
    ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4));
}

struct Pixels {
    int width { 0 };
    int height { 0 };
    std::vector<unsigned char> rgba;
    std::array<int, 4> at(int x, int y) const
    {
        auto offset = (static_cast<std::size_t>(y) * width + x) * 4;
        return { rgba[offset], rgba[offset + 1], rgba[offset + 2], rgba[offset + 3] };
    }
};

inline Pixels readPNG(const std::string& path)
{
    Pixels pixels;
    int channels = 0;
    auto* data = stbi_load(path.c_str(), &pixels.width, &pixels.height, &channels, 4);
    if (!data)
        return pixels;
    pixels.rgba.assign(data, data + static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    stbi_image_free(data);
    return pixels;
}

inline std::string fileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

} // namespace kiv::art::test
