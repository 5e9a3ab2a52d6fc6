#include "FakeAudioBackend.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace kiv::voice::testing {

Expected<void> FakeAudioBackend::start()
{
    ++startCount;
    if (!startFailure.empty())
        return fail(startFailure);
    m_running = true;
    return {};
}

void FakeAudioBackend::playerStop()
{
    m_playing = false;
    auto dropped = std::move(m_scheduled);
    m_scheduled.clear();
    for (auto& entry : dropped) {
        if (entry.completion)
            entry.completion();
    }
}

void FakeAudioBackend::scheduleBuffer(PCMBuffer buffer, Completion completion)
{
    m_scheduled.push_back({ std::move(buffer), std::move(completion) });
}

void FakeAudioBackend::feed(PCMBuffer& buffer)
{
    if (!m_inputTap)
        return;
    m_inputTap(buffer, AudioTime { m_sampleTime });
    m_sampleTime += static_cast<std::int64_t>(buffer.frameLength());
}

int FakeAudioBackend::feedWAV(const std::string& path, std::size_t frames)
{
    auto wav = readWAV(path);
    if (!wav || wav->format.channelCount <= 0)
        return 0;
    auto channels = static_cast<std::size_t>(wav->format.channelCount);
    auto total = wav->samples.size() / channels;
    int blocks = 0;
    for (std::size_t start = 0; start < total; start += frames) {
        auto count = std::min(frames, total - start);
        auto block = PCMBuffer::fromInterleaved(wav->format,
            std::span<const float>(wav->samples).subspan(start * channels, count * channels));
        feed(block);
        ++blocks;
    }
    return blocks;
}

void FakeAudioBackend::finishNext()
{
    if (m_scheduled.empty())
        return;
    auto entry = std::move(m_scheduled.front());
    m_scheduled.pop_front();
    if (m_outputTap)
        m_outputTap(entry.buffer, AudioTime {});
    played.push_back(entry.buffer);
    if (entry.completion)
        entry.completion();
}

namespace {

template <typename T>
T readLE(const std::string& bytes, std::size_t offset)
{
    T value {};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

} // namespace

Expected<WAVFile> readWAV(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail("cannot open the WAV file " + path);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return fail(path + " is not a RIFF WAVE file");
    WAVFile wav;
    int bits = 0;
    int encoding = 0;
    for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
        auto id = bytes.substr(offset, 4);
        auto size = static_cast<std::size_t>(readLE<std::uint32_t>(bytes, offset + 4));
        auto body = offset + 8;
        // espeak-ng writes 0xFFFFFFFF as the data size when it streams.
        size = std::min(size, bytes.size() - body);
        if (id == "fmt " && size >= 16) {
            encoding = readLE<std::uint16_t>(bytes, body);
            wav.format.channelCount = readLE<std::uint16_t>(bytes, body + 2);
            wav.format.sampleRate = readLE<std::uint32_t>(bytes, body + 4);
            bits = readLE<std::uint16_t>(bytes, body + 14);
        } else if (id == "data") {
            if (encoding == 1 && bits == 16) {
                for (std::size_t i = 0; i + 2 <= size; i += 2)
                    wav.samples.push_back(static_cast<float>(readLE<std::int16_t>(bytes, body + i)) / 32768.0f);
            } else if (encoding == 3 && bits == 32) {
                for (std::size_t i = 0; i + 4 <= size; i += 4)
                    wav.samples.push_back(readLE<float>(bytes, body + i));
            } else {
                return fail(path + " holds neither 16-bit nor float PCM");
            }
            return wav;
        }
        offset = body + size + (size & 1);
    }
    return fail(path + " has no data chunk");
}

PCMBuffer sine(double sampleRate, double frequency, float amplitude, std::size_t frames)
{
    auto buffer = PCMBuffer::silence({ sampleRate, 1 }, frames);
    for (std::size_t n = 0; n < frames; ++n)
        buffer.channels[0][n] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / sampleRate));
    return buffer;
}

} // namespace kiv::voice::testing
