/*
 * Connects the audio engine to Qt's default microphone and speaker, using interleaved float
 * samples on the device side. Captured bytes pass through a BlockCutter, which hands the input tap
 * blocks of a fixed length. Playback buffers wait in m_queue, move to m_written once the sink has
 * taken all their samples, and complete when the sink has played past their last frame. pump()
 * drives both steps, called directly on play or schedule and then by a timer while buffers are
 * outstanding.
 */
#include "KivVoiceQt/QtAudioBackend.h"

#include "KivBase/KIVLog.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace kiv::voice {

namespace {

constexpr std::string_view kLogSubsystem = "AudioEngine";

QAudioFormat floatFormat(const AudioFormat& format)
{
    QAudioFormat qt;
    qt.setSampleRate(static_cast<int>(format.sampleRate));
    qt.setChannelCount(format.channelCount);
    qt.setSampleFormat(QAudioFormat::Float);
    return qt;
}

AudioFormat preferredFormat(const QAudioDevice& device)
{
    if (device.isNull())
        return {};
    auto preferred = device.preferredFormat();
    return { static_cast<double>(preferred.sampleRate()), preferred.channelCount() };
}

} // namespace

// Takes samples, not frames, and keeps the remainder for the next call. With 4 frames of 2
// channels a block is 8 samples, so pushing 20 delivers two blocks at sample times 0 and 4 and
// leaves 4 pending.
void QtAudioBackend::BlockCutter::push(const float* samples, std::size_t count)
{
    // A block length of zero would keep the loop below running forever.
    if (!block || frames == 0 || format.channelCount <= 0)
        return;
    auto channels = static_cast<std::size_t>(format.channelCount);
    pending.insert(pending.end(), samples, samples + count);
    auto blockSamples = frames * channels;
    std::size_t offset = 0;
    while (pending.size() - offset >= blockSamples) {
        // The buffer is reused from block to block and replaced only when the format or length
        // changes.
        if (buffer.format != format || buffer.frameLength() != frames)
            buffer = PCMBuffer::silence(format, frames);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < channels; ++channel)
                buffer.channels[channel][frame] = pending[offset + frame * channels + channel];
        }
        block(buffer, AudioTime { sampleTime });
        sampleTime += static_cast<std::int64_t>(frames);
        offset += blockSamples;
    }
    // Erased once after the loop, so the remainder is moved a single time however many blocks were
    // cut.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
}

QtAudioBackend::QtAudioBackend(QObject* parent)
    : QObject(parent)
{
    m_pumpTimer.setInterval(kPumpInterval);
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] { pump(); });
}

QtAudioBackend::~QtAudioBackend()
{
    stopCapture();
    closeSink();
}

std::string QtAudioBackend::captureDeviceName() const
{
    auto device = QMediaDevices::defaultAudioInput();
    return device.isNull() ? std::string() : device.description().toStdString();
}

AudioFormat QtAudioBackend::inputFormat()
{
    return preferredFormat(QMediaDevices::defaultAudioInput());
}

AudioFormat QtAudioBackend::outputFormat()
{
    // Without a speaker the result is the default format, even if a player format is set.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return {};
    return m_playerFormat.value_or(preferredFormat(QMediaDevices::defaultAudioOutput()));
}

Expected<void> QtAudioBackend::start()
{
    // One device is enough to start: a missing microphone only makes startCapture return quietly.
    if (QMediaDevices::defaultAudioInput().isNull() && QMediaDevices::defaultAudioOutput().isNull())
        return fail("no sound device: neither a microphone nor a speaker was found; start a sound server (PulseAudio or PipeWire) or connect a device");
    m_running = true;
    if (m_input.block)
        startCapture();
    return {};
}

void QtAudioBackend::stop()
{
    stopCapture();
    closeSink();
    m_running = false;
}

void QtAudioBackend::installInputTap(std::size_t frames, AudioFormat format, TapBlock block)
{
    // An open source keeps its old format, so capture is closed first. If the backend is not
    // running yet, start() opens it for the stored tap.
    stopCapture();
    m_input = BlockCutter { .frames = frames, .format = format, .block = std::move(block) };
    if (m_running)
        startCapture();
}

void QtAudioBackend::removeInputTap()
{
    stopCapture();
    m_input.block = nullptr;
    // stopCapture returns early when no source is open, so leftovers are cleared here as well.
    m_input.clear();
}

void QtAudioBackend::startCapture()
{
    if (m_source)
        return;
    auto device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return;
    m_source = std::make_unique<QAudioSource>(device, floatFormat(m_input.format));
    m_sourceIO = m_source->start();
    if (!m_sourceIO) {
        base::KIVLog::error(fmt::format("Microphone '{}' could not be opened (error {})", device.description().toStdString(),
                                static_cast<int>(m_source->error())),
            kLogSubsystem);
        m_source.reset();
        return;
    }
    connect(m_sourceIO, &QIODevice::readyRead, this, [this] { readCapture(); });
}

void QtAudioBackend::stopCapture()
{
    if (!m_source)
        return;
    // Disconnected before stopping, so that no readyRead arrives while the source is being torn
    // down. The device belongs to the source, which is why its pointer is reset too.
    if (m_sourceIO)
        disconnect(m_sourceIO, nullptr, this, nullptr);
    m_source->stop();
    m_source.reset();
    m_sourceIO = nullptr;
    m_input.clear();
}

void QtAudioBackend::readCapture()
{
    if (!m_sourceIO)
        return;
    auto bytes = m_sourceIO->readAll();
    auto count = static_cast<std::size_t>(bytes.size()) / sizeof(float);
    if (count == 0)
        return;
    m_captureScratch.resize(count);
    // Copied into a float vector because the byte array promises neither float alignment nor a
    // whole number of samples.
    std::memcpy(m_captureScratch.data(), bytes.constData(), count * sizeof(float));
    m_input.push(m_captureScratch.data(), count);
}

// Opens nothing by itself: writeToSink feeds this tap as samples are handed over, which is
// somewhat before they are heard.
void QtAudioBackend::installOutputTap(std::size_t frames, AudioFormat format, TapBlock block)
{
    m_output = BlockCutter { .frames = frames, .format = format, .block = std::move(block) };
}

void QtAudioBackend::removeOutputTap()
{
    m_output.block = nullptr;
    m_output.clear();
}

void QtAudioBackend::playerPlay()
{
    m_playing = true;
    pump();
}

void QtAudioBackend::playerStop()
{
    // Cleared before the completions run, so a buffer scheduled from one of them waits in the
    // queue until the next playerPlay.
    m_playing = false;
    closeSink();
    m_output.clear();
    completeEverything();
}

void QtAudioBackend::scheduleBuffer(PCMBuffer buffer, Completion completion)
{
    Queued entry { .format = buffer.format, .samples = {}, .written = 0, .endFrame = 0, .completion = std::move(completion) };
    buffer.interleaveInto(entry.samples);
    m_queue.push_back(std::move(entry));
    pump();
}

void QtAudioBackend::completeEverything()
{
    // Both lists are taken out first, because a completion may schedule new buffers and change
    // them. Written entries go before queued ones, which keeps the order of scheduling.
    auto written = std::exchange(m_written, {});
    auto queued = std::exchange(m_queue, {});
    for (auto* list : { &written, &queued }) {
        for (auto& entry : *list) {
            if (entry.completion)
                entry.completion();
        }
    }
    m_pumpTimer.stop();
}

void QtAudioBackend::pump()
{
    if (!m_playing)
        return;
    // With no speaker nothing would ever finish playing, so callers waiting on completions are
    // released at once.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        completeEverything();
        return;
    }
    writeToSink();
    completePlayed();
    if (m_queue.empty() && m_written.empty())
        m_pumpTimer.stop();
    else if (!m_pumpTimer.isActive())
        m_pumpTimer.start();
}

bool QtAudioBackend::openSink(const AudioFormat& format)
{
    closeSink();
    auto device = QMediaDevices::defaultAudioOutput();
    m_sink = std::make_unique<QAudioSink>(device, floatFormat(format));
    m_sinkIO = m_sink->start();
    if (!m_sinkIO) {
        base::KIVLog::error(fmt::format("Speaker '{}' could not be opened for {} Hz, {} ch (error {})", device.description().toStdString(),
                                format.sampleRate, format.channelCount, static_cast<int>(m_sink->error())),
            kLogSubsystem);
        m_sink.reset();
        return false;
    }
    m_sinkFormat = format;
    // The sink's processed time starts anew with each sink, so the frame count compared with it
    // must do so too.
    m_sinkWrittenFrames = 0;
    return true;
}

void QtAudioBackend::closeSink()
{
    if (!m_sink)
        return;
    m_sink->stop();
    m_sink.reset();
    m_sinkIO = nullptr;
}

void QtAudioBackend::writeToSink()
{
    while (!m_queue.empty()) {
        auto& front = m_queue.front();
        if (!m_sink || m_sinkFormat != front.format) {
            // A new format waits until the sink has played what it holds.
            if (!m_written.empty())
                return;
            if (!front.format.isValid() || !openSink(front.format)) {
                completeEverything();
                return;
            }
        }
        auto channels = static_cast<std::size_t>(front.format.channelCount);
        // Free space is counted in whole frames: 4096 free bytes in stereo make 4096 / (4 * 2) =
        // 512. A buffer with 700 frames left writes at most 512 now and the rest on a later pump.
        auto freeFrames = static_cast<std::size_t>(std::max<qsizetype>(m_sink->bytesFree(), 0)) / (sizeof(float) * channels);
        auto frames = std::min(freeFrames, (front.samples.size() - front.written) / channels);
        // A full sink ends the pass, but an empty buffer goes on, so it still completes in its
        // turn.
        if (frames == 0 && front.written < front.samples.size())
            return;
        const float* data = front.samples.data() + front.written;
        auto wrote = m_sinkIO->write(reinterpret_cast<const char*>(data), static_cast<qint64>(frames * channels * sizeof(float)));
        auto wroteFrames = static_cast<std::size_t>(std::max<qint64>(wrote, 0)) / (sizeof(float) * channels);
        if (m_output.block)
            m_output.push(data, wroteFrames * channels);
        // Advances by what the sink accepted rather than what was offered, so a short write loses
        // nothing.
        front.written += wroteFrames * channels;
        m_sinkWrittenFrames += static_cast<std::int64_t>(wroteFrames);
        if (front.written < front.samples.size())
            return;
        // The position of the buffer's last frame in the sink's stream, which completePlayed
        // compares with the frames played.
        front.endFrame = m_sinkWrittenFrames;
        m_written.push_back(std::move(front));
        m_queue.pop_front();
    }
}

void QtAudioBackend::completePlayed()
{
    if (!m_sink)
        return;
    // Half a second processed at 48000 Hz is 24000 frames, so buffers with an endFrame up to 24000
    // are complete.
    auto played = static_cast<std::int64_t>(static_cast<double>(m_sink->processedUSecs()) * m_sinkFormat.sampleRate / 1e6);
    // An idle sink with an empty buffer has played everything it was given.
    bool drained = m_sink->state() == QAudio::IdleState && m_sink->bytesFree() >= m_sink->bufferSize();
    while (!m_written.empty() && (drained || m_written.front().endFrame <= played)) {
        auto completion = std::move(m_written.front().completion);
        // Removed before its completion runs, since that call may schedule or stop and so come
        // back to this list.
        m_written.pop_front();
        if (completion)
            completion();
    }
}

} // namespace kiv::voice
