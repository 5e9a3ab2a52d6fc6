// System audio capture with a fake sound source that the test plays samples
// into, a scheduler the test moves, and the real WAV file in a private
// temporary folder; beside it the source this system really has.

#include "KivBase/Files.h"
#include "KivShell/SystemAudioCapture.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace kiv::shell {
namespace {

using namespace std::chrono_literals;
using CaptureLevel = SystemAudioCaptureLogLevel;

class FakeSource final : public SystemAudioSource {
public:
    struct Shared {
        SampleSink sink;
        int starts { 0 };
        int stops { 0 };
    };

    class Stream final : public SystemAudioStream {
    public:
        explicit Stream(std::shared_ptr<Shared> shared)
            : m_shared(std::move(shared))
        {
        }
        Expected<void> stop() override
        {
            ++m_shared->stops;
            m_shared->sink = {};
            return {};
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    Expected<std::unique_ptr<SystemAudioStream>> start(SampleSink sink) override
    {
        ++shared->starts;
        shared->sink = std::move(sink);
        return std::make_unique<Stream>(shared);
    }
    void play(std::size_t samples, float value = 0.25f)
    {
        std::vector<float> block(samples, value);
        shared->sink(block);
    }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

struct CaptureFixture {
    CaptureFixture()
        : capture(source, scheduler, [this](CaptureLevel level, const std::string& text) { logged.push_back({ level, text }); })
    {
    }
    std::string onlyRecording() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
            files.push_back(entry.path().string());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : files[0];
    }

    kiv::test::TempDir temporary;
    kiv::test::ScopedEnv tmpdir { "TMPDIR", temporary.path() };
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::vector<std::pair<CaptureLevel, std::string>> logged;
    SystemAudioCapture capture;
};

template <typename T>
T field(const std::string& bytes, std::size_t offset)
{
    T value {};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST(SystemAudioCaptureTest, TheToolDefinitionsAreExact)
{
    EXPECT_EQ(json::dump(SystemAudioCapture::startToolDefinition()),
        R"({"function":{"description":"Start capturing system audio output (e.g., Zoom calls, Teams meetings, YouTube). Records all sound playing through the system speakers. Call stop_system_audio to stop and get the transcription. Requires Full Access level.","name":"listen_system_audio","parameters":{"properties":{"duration_seconds":{"description":"Maximum recording duration in seconds. Recording stops automatically after this time. Default: 300 (5 minutes). Max: 3600 (1 hour).","type":"integer"}},"required":[],"type":"object"}},"type":"function"})");
    EXPECT_EQ(json::dump(SystemAudioCapture::stopToolDefinition()),
        R"({"function":{"description":"Stop the system audio capture that was started with listen_system_audio. Returns the file path to the recorded audio and its duration.","name":"stop_system_audio","parameters":{"properties":{},"required":[],"type":"object"}},"type":"function"})");
}

TEST(SystemAudioCaptureTest, TheMaximumDurationIsHeldBetweenTenSecondsAndAnHour)
{
    for (auto [given, held] : { std::pair { 0, 10 }, std::pair { 5, 10 }, std::pair { 300, 300 }, std::pair { 7200, 3600 } }) {
        CaptureFixture fixture;
        auto text = fixture.capture.startCapture(given);
        auto path = fixture.onlyRecording();
        EXPECT_EQ(text, "System audio capture started. Recording system output (Zoom, music, etc.) to " + path + ". Max duration: " + std::to_string(held)
                + "s. Call stop_system_audio when done.");
        EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("kiv_system_audio_"));
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(fixture.capture.startCapture(60), "System audio capture is already running. Call stop_system_audio to stop it.");
        EXPECT_EQ(fixture.source->shared->starts, 1);
        // The auto-stop fires at the held duration, not before.
        fixture.scheduler->advance(std::chrono::seconds(held) - 1ms);
        EXPECT_TRUE(fixture.capture.capturing());
        fixture.scheduler->advance(1ms);
        EXPECT_FALSE(fixture.capture.capturing());
        EXPECT_EQ(fixture.logged.back(), (std::pair<CaptureLevel, std::string> { CaptureLevel::info, "System audio capture auto-stopped after " + std::to_string(held) + "s" }));
    }
}

TEST(SystemAudioCaptureTest, StopReportsTheWholeSecondsAndKilobytesOrThatNothingWasRecorded)
{
    struct Case {
        std::size_t samples;
        std::chrono::milliseconds length;
        std::string expected;
    };
    // The file is the 44-byte header and four bytes a sample.
    for (const auto& [samples, length, expected] : {
             Case { 238, 2000ms, "System audio capture stopped but no audio was recorded (file is empty). Make sure audio was actually playing during the capture and a PulseAudio or PipeWire monitor source was recording it." },
             Case { 239, 2000ms, "Duration: 2 seconds. File: {} (0 KB)." },
             Case { (2'097'152 - 44) / 4, 90'700ms, "Duration: 90 seconds. File: {} (2048 KB)." },
         }) {
        CaptureFixture fixture;
        EXPECT_EQ(fixture.capture.stopCapture(), "No system audio capture is running.");
        fixture.capture.startCapture(300);
        auto path = fixture.onlyRecording();
        fixture.source->play(samples);
        fixture.scheduler->advance(length);
        EXPECT_NEAR(fixture.capture.elapsed(), std::chrono::duration<double>(length).count(), 1e-9);
        auto text = fixture.capture.stopCapture();
        auto wanted = expected;
        if (auto slot = wanted.find("{}"); slot != std::string::npos)
            wanted = "System audio capture stopped. " + wanted.replace(slot, 2, path) + " You can now transcribe this file to document the meeting.";
        EXPECT_EQ(text, wanted);
        EXPECT_EQ(fixture.source->shared->stops, 1);
        EXPECT_EQ(fixture.capture.elapsed(), 0);
        EXPECT_EQ(fixture.capture.stopCapture(), "No system audio capture is running.");
    }
}

TEST(SystemAudioCaptureTest, OneSecondOfToneIsAFloatWavAtSixteenKilohertzMono)
{
    CaptureFixture fixture;
    fixture.capture.startCapture(60);
    std::vector<float> tone(16'000);
    for (std::size_t frame = 0; frame < tone.size(); ++frame)
        tone[frame] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(frame) / 16'000));
    // Played in blocks, as a source hands them over.
    for (std::size_t begin = 0; begin < tone.size(); begin += 1600)
        fixture.source->shared->sink(std::span<const float>(tone).subspan(begin, 1600));
    auto path = fixture.onlyRecording();
    fixture.capture.stopCapture();
    auto bytes = *base::readFile(path);
    ASSERT_EQ(bytes.size(), 44u + 16'000 * 4);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(field<std::uint32_t>(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(field<std::uint16_t>(bytes, 20), 3); // IEEE float
    EXPECT_EQ(field<std::uint16_t>(bytes, 22), 1);
    EXPECT_EQ(field<std::uint32_t>(bytes, 24), 16'000u);
    EXPECT_EQ(field<std::uint32_t>(bytes, 28), 64'000u);
    EXPECT_EQ(field<std::uint16_t>(bytes, 32), 4);
    EXPECT_EQ(field<std::uint16_t>(bytes, 34), 32);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(field<std::uint32_t>(bytes, 40) / 4, 16'000u);
    EXPECT_EQ(field<float>(bytes, 44 + 4 * 100), tone[100]);
}

TEST(SystemAudioCaptureTest, AnAutoStopEndsOnlyTheCaptureThatSetIt)
{
    CaptureFixture fixture;
    fixture.capture.startCapture(10);
    fixture.scheduler->advance(5s);
    fixture.capture.stopCapture();
    fixture.capture.startCapture(60);
    fixture.scheduler->advance(6s);
    EXPECT_TRUE(fixture.capture.capturing());
    fixture.scheduler->advance(54s);
    EXPECT_FALSE(fixture.capture.capturing());
    EXPECT_EQ(fixture.source->shared->starts, 2);
}

TEST(SystemAudioCaptureTest, ThisSystemsSourceRefusesWithTheHintAndLeavesNoFile)
{
    kiv::test::TempDir temporary;
    kiv::test::ScopedEnv tmpdir("TMPDIR", temporary.path());
    // A recording of an earlier run, a day old, goes; a fresh one stays.
    std::ofstream(temporary.file("kiv_system_audio_old.wav")) << "x";
    std::ofstream(temporary.file("kiv_system_audio_new.wav")) << "x";
    std::filesystem::last_write_time(temporary.file("kiv_system_audio_old.wav"), std::filesystem::file_time_type::clock::now() - 25h);
    std::vector<std::pair<CaptureLevel, std::string>> logged;
    SystemAudioCapture capture(std::make_shared<UnavailableSystemAudioSource>(), std::make_shared<ManualScheduler>(),
        [&](CaptureLevel level, const std::string& text) { logged.push_back({ level, text }); });
    EXPECT_EQ(capture.startCapture(60),
        "Error starting system audio capture: System audio capture is not available on this system. Capturing what this computer plays needs a "
        "PulseAudio or PipeWire monitor source.");
    EXPECT_FALSE(capture.capturing());
    EXPECT_EQ(logged, (std::vector<std::pair<CaptureLevel, std::string>> { { CaptureLevel::error, "Failed to start system audio capture: System audio capture is not available on this system" } }));
    EXPECT_EQ(capture.stopCapture(), "No system audio capture is running.");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "kiv_system_audio_new.wav" });
}

} // namespace
} // namespace kiv::shell
