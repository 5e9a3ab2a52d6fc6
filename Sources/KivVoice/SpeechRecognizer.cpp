/*
 * Runs listening periods: it starts a backend task, feeds it microphone buffers from an audio
 * subscriber, and brings transcripts and levels back through the main queue. Each transcript
 * restarts the silence timer, and the timer's end hands the text over. A period number marks
 * results from ended periods as stale, and a weak liveness token stops posted work from touching a
 * destroyed recognizer. Handing over an utterance does not end the period; that takes a call to
 * stopListening.
 */
#include "KivVoice/SpeechRecognizer.h"

#include "KivText/Split.h"
#include "KivText/Text.h"
#include "KivVoice/AudioEngine.h"
#include "KivVoice/VoiceLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kiv::voice {

namespace {

// The meter rises faster than it falls: from 0, a level of 1 gives 0.3 and then 0.51, while
// silence after that only lowers it to about 0.47.
constexpr float kLevelRise = 0.3f;
constexpr float kLevelFall = 0.08f;
constexpr std::size_t kQuickWordCount = 5;

constexpr std::array<std::string_view, 23> kConnectives { "and", "but", "or", "the", "a", "an", "to", "of", "in", "for", "with",
    "that", "which", "who", "when", "where", "because", "since", "if", "so", "then", "also", "like" };

std::chrono::milliseconds seconds(double value)
{
    return std::chrono::milliseconds(std::llround(value * 1000));
}

} // namespace

ThoughtCompleteness thoughtCompleteness(std::string_view text)
{
    auto trimmedText = text::trimmedWhitespace(text);
    if (trimmedText.empty())
        return ThoughtCompleteness::complete;
    char last = trimmedText.back();
    if (last == '.' || last == '!' || last == '?')
        return ThoughtCompleteness::complete;
    if (last == ',' || last == ';' || last == ':')
        return ThoughtCompleteness::midSentence;
    auto lower = text::lowercased(trimmedText);
    auto lastWord = text::split(lower, ' ').back();
    bool connective = std::find(kConnectives.begin(), kConnectives.end(), lastWord) != kConnectives.end();
    return connective ? ThoughtCompleteness::midSentence : ThoughtCompleteness::uncertain;
}

SpeechRecognizer::SpeechRecognizer(Dependencies dependencies)
    : m_audio(dependencies.audio)
    , m_backend(dependencies.backend)
    , m_mainQueue(dependencies.mainQueue)
    , m_scheduler(dependencies.scheduler)
{
}

// m_task is set only while a period runs, so without one there is neither a task to cancel nor a
// subscriber to remove.
SpeechRecognizer::~SpeechRecognizer()
{
    if (m_task) {
        m_task->cancel();
        m_audio.removeInputBufferSubscriber(std::string(kSubscriberID));
    }
}

void SpeechRecognizer::changed()
{
    if (m_onChange)
        m_onChange();
}

// A slider of 0 gives 2.2, 2.5 and 3 seconds, 0.5 gives the members' initial 2.85, 3.75 and 4.25,
// and 1 gives 3.5, 5 and 5.5. A timer already running keeps its length; the next result uses the
// new values.
void SpeechRecognizer::setPauseSlider(float value)
{
    m_pauseSlider = value;
    double s = value;
    m_quickSilenceThreshold = 2.2 + 1.3 * s;
    m_normalSilenceThreshold = 2.5 + 2.5 * s;
    m_midSentenceSilenceThreshold = 3 + 2.5 * s;
}

std::chrono::milliseconds SpeechRecognizer::silenceInterval(std::string_view text) const
{
    switch (thoughtCompleteness(text)) {
    case ThoughtCompleteness::complete:
        // At the default slider, a finished sentence of five words waits 2850 ms, but "Yes." waits
        // 3750 ms, since a short answer may be followed by more.
        return seconds(text::split(text::trimmedWhitespace(text), ' ').size() >= kQuickWordCount ? m_quickSilenceThreshold
                                                                                              : m_normalSilenceThreshold);
    case ThoughtCompleteness::uncertain:
        return seconds(m_normalSilenceThreshold);
    case ThoughtCompleteness::midSentence:
        return seconds(m_midSentenceSilenceThreshold);
    }
    return seconds(m_normalSilenceThreshold);
}

void SpeechRecognizer::startListening()
{
    if (m_isListening)
        return;
    // There is no microphone permission on Linux; a missing capture device
    // is what stands in for a refusal.
    if (!m_audio.inputFormat().isValid()) {
        m_error = std::string(kMicrophoneRequired);
        speechLog.warn("No microphone to listen with: no audio capture device is available (no sound server answers, or none is plugged in)");
        changed();
        return;
    }
    if (!m_backend.isAvailable()) {
        m_error = std::string(kUnavailable);
        speechLog.error("Speech recognizer not available");
        changed();
        return;
    }
    m_transcript.clear();
    m_lastTranscriptText.clear();
    m_error.reset();
    m_isFinalizingTranscript = false;
    speechLog.info(fmt::format("starting listen — engine running: {}, mic: {}", m_audio.isRunning(), m_audio.micPermissionGranted()));
    // Numbered before the task starts, so that its handler captures the number its results are
    // checked against.
    auto period = ++m_period;
    auto task = m_backend.startTask([this, &mainQueue = m_mainQueue, alive = std::weak_ptr<int>(m_alive), period](const std::string& text) {
        // Results may arrive on any thread, so the handler only posts; the period and liveness
        // checks run on the main queue.
        mainQueue.post([this, alive, period, text] {
            if (alive.lock())
                handleResult(period, text);
        });
    });
    if (!task) {
        m_error = std::string(kUnavailable);
        speechLog.error("Speech recognizer not available");
        changed();
        return;
    }
    bool subscribed = m_audio.addInputBufferSubscriber(std::string(kSubscriberID),
        [taps = std::weak_ptr<Taps>(m_taps), task, this, &mainQueue = m_mainQueue, alive = std::weak_ptr<int>(m_alive)](PCMBuffer& buffer, AudioTime) {
            auto held = taps.lock();
            if (!held)
                return;
            // Gain is applied before the gate, so the gate compares the amplified level. Both
            // touch the first channel only.
            float gain = held->inputGain.load(std::memory_order_relaxed);
            float gate = held->noiseGateLevel.load(std::memory_order_relaxed);
            if (buffer.hasFloatData()) {
                auto& samples = buffer.channels.front();
                if (gain != 1.0f)
                    for (auto& sample : samples)
                        sample *= gain;
                if (gate > 0 && voice::audioLevel(samples) < gate)
                    std::fill(samples.begin(), samples.end(), 0.0f);
            }
            // A gated buffer is still appended, as zeros, so the backend's stream keeps its
            // length.
            task->append(buffer);
            if (!buffer.hasFloatData())
                return;
            float level = voice::audioLevel(buffer.channels.front());
            mainQueue.post([this, alive, level] {
                if (alive.lock())
                    meter(level);
            });
        });
    if (!subscribed) {
        // The backend task has already started and has to be cancelled here, because m_task does
        // not hold it yet.
        task->cancel();
        m_error = std::string(kSubscribeFailed);
        speechLog.error("failed to subscribe to audio buffers");
        changed();
        return;
    }
    speechLog.info("subscribed to audio, listening");
    m_task = std::move(task);
    m_isListening = true;
    speechLog.info("Listening started");
    changed();
}

void SpeechRecognizer::stopListening()
{
    m_silenceTimer.cancel();
    // Results of this period already posted to the main queue now fail the check in handleResult.
    // With the timer cancelled too, a transcript not yet finalized is not handed over.
    ++m_period;
    if (auto task = std::exchange(m_task, nullptr)) {
        task->endAudio();
        task->cancel();
    }
    m_audio.removeInputBufferSubscriber(std::string(kSubscriberID));
    bool wasListening = std::exchange(m_isListening, false);
    speechLog.info("unsubscribed from audio");
    if (wasListening)
        changed();
}

void SpeechRecognizer::handleResult(std::uint64_t period, const std::string& text)
{
    if (period != m_period)
        return;
    m_transcript = text;
    m_lastTranscriptText = text;
    changed();
    // Each result differs from the one before, so the silence is counted from the last change of
    // the text, not from the last sound.
    resetSilenceTimer();
}

void SpeechRecognizer::meter(float level)
{
    m_emaLevel += (level - m_emaLevel) * (level > m_emaLevel ? kLevelRise : kLevelFall);
    m_levelHistory.push_back(m_emaLevel);
    if (m_levelHistory.size() > kLevelHistoryLength)
        m_levelHistory.pop_front();
    // Levels sit at the right end: with three in the history, slots 0 to 36 are zero and 37 to 39
    // hold them, oldest first.
    m_audioLevels.fill(0);
    std::copy(m_levelHistory.begin(), m_levelHistory.end(), m_audioLevels.end() - static_cast<std::ptrdiff_t>(m_levelHistory.size()));
    changed();
}

void SpeechRecognizer::resetSilenceTimer()
{
    // The length follows the latest text: by default "turn off the" waits 4250 ms and "turn off
    // the lights" 3750 ms.
    m_silenceTimer = m_scheduler.schedule(silenceInterval(m_lastTranscriptText), [this] { finalizeTranscript(); });
}

// The flag stays set after an utterance is handed over, until startListening clears it, which
// limits a period to one utterance. An empty transcript clears it again, so a later result can
// still be finalized.
void SpeechRecognizer::finalizeTranscript()
{
    if (m_isFinalizingTranscript)
        return;
    m_isFinalizingTranscript = true;
    auto text = text::trimmedWhitespace(m_transcript);
    if (text.empty()) {
        m_isFinalizingTranscript = false;
        return;
    }
    text = text::characterPrefix(text, kMaxUtteranceCharacters);
    m_silenceTimer.cancel();
    speechLog.debug(fmt::format("finalized \"{}...\"", text::characterPrefix(text, 50)));
    if (onTranscriptFinalized)
        onTranscriptFinalized(text);
}

} // namespace kiv::voice
