/*
 * Acts as a sound device in memory for tests. Buffers go in through the input tap, stamped with a
 * running sample clock, and scheduled buffers leave in order through the output tap into a list of
 * played buffers. Completions run inside the call that finishes a buffer or stops the player, and
 * nothing is locked, so one thread must drive it all. The WAV reader and the sine generator supply
 * input.
 */
#include "FakeAudioBackend.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace kiv::voice::testing {

Expected<void> FakeAudioBackend::start()
{
    // Failed attempts count too.
    ++startCount;
    if (!startFailure.empty())
        return fail(startFailure);
    m_running = true;
    return {};
}

void FakeAudioBackend::playerStop()
{
    m_playing = false;
    // The queue is moved out before any completion runs, so a completion that schedules another
    // buffer adds to the new queue and does not disturb this loop. Dropped buffers reach neither
    // the output tap nor `played`.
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
    // `frames` must not be zero, or the loop would never advance. The last block may be short:
    // 2500 frames in blocks of 1024 go out as 1024, 1024 and 452, and the answer is 3.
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
    // Taken off the queue first, so a completion that schedules or stops cannot meet this entry
    // again.
    auto entry = std::move(m_scheduled.front());
    m_scheduled.pop_front();
    if (m_outputTap)
        m_outputTap(entry.buffer, AudioTime {});
    played.push_back(entry.buffer);
    if (entry.completion)
        entry.completion();
}

Expected<WAVFile> readWAV(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail("cannot open the WAV file " + path);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto decoded = decodeWAV(bytes);
    if (!decoded)
        return fail(path + ": " + decoded.error().message);
    return *decoded;
}

PCMBuffer sine(double sampleRate, double frequency, float amplitude, std::size_t frames)
{
    auto buffer = PCMBuffer::silence({ sampleRate, 1 }, frames);
    for (std::size_t n = 0; n < frames; ++n)
        buffer.channels[0][n] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / sampleRate));
    return buffer;
}

} // namespace kiv::voice::testing
