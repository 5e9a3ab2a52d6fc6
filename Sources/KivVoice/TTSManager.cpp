/*
 * Speaks text through one of three voices, either as one utterance that replaces whatever is
 * playing or as a queue of sentences spoken in turn. Synthesis runs on a single background thread;
 * its result returns to the main queue, where playback, levels and state are handled. Stopping
 * does not interrupt the pipeline directly: it raises generation counters, and a step that finds
 * its captured number out of date gives up. The waiter's callback carries the outcome and, for
 * queued sentences, also starts the next one.
 */
#include "KivVoice/TTSManager.h"

#include "KivBase/KIVLog.h"
#include "KivText/Text.h"
#include "KivVoice/AudioEngine.h"
#include "KivVoice/EspeakSynthesizer.h"
#include "KivVoice/SpeechCleaner.h"
#include "KivVoice/VoiceLog.h"
#include "KivVoice/WAVDecoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

namespace kiv::voice {

using base::KIVLog;

namespace {

constexpr VoiceLog ttsLog { TTSManager::logSubsystem };

// The system voice has no audio tap: a level is made up for every word.
float wordLevel(int location, std::size_t characters)
{
    static thread_local std::mt19937 random { std::random_device {}() };
    std::uniform_real_distribution<float> jitter(0.0f, 0.15f);
    // The lower bound of 1 avoids dividing by zero for an empty text.
    float position = static_cast<float>(location) / std::max(1.0f, static_cast<float>(characters));
    // The sine makes four waves over the text, giving 0.1 to 0.5 before the jitter. A word at 10
    // of 160 characters sits on the first crest: 0.5 plus up to 0.15.
    float level = std::sin(position * std::numbers::pi_v<float> * 8.0f) * 0.2f + 0.3f + jitter(random);
    return std::clamp(level, 0.0f, 1.0f);
}

constexpr std::string_view stoppedFirst = "it was stopped before it was heard";

// What a waiter is told: the call ends with its outcome, whatever it is.
void tell(const std::function<void(std::optional<std::string>)>& done, std::optional<std::string> notHeard = std::nullopt)
{
    if (done)
        done(std::move(notHeard));
}

} // namespace

TTSManager::TTSManager(Dependencies dependencies)
    : m_audioEngine(dependencies.audioEngine)
    , m_mainQueue(dependencies.mainQueue)
    , m_scheduler(dependencies.scheduler)
    , m_piper(std::move(dependencies.piper))
    , m_loadPiperModels(std::move(dependencies.loadPiperModels))
    , m_cloud(std::move(dependencies.cloud))
    , m_synthesisThread([this] {
        // The thread starts during construction and uses m_background at once, so that member has
        // to be initialised before it. The first empty pop ends the loop.
        while (auto work = m_background.pop())
            (*work)();
    })
{
}

// The token goes first, so tasks already waiting in the main queue do nothing. The join comes
// before any member is destroyed, because background work captures this and posts through it; a
// synthesis in progress is therefore waited for.
TTSManager::~TTSManager()
{
    m_alive.reset();
    m_background.close();
    m_synthesisThread.join();
    m_audioEngine.setOnOutputLevel({});
}

void TTSManager::onBackground(std::function<void()> work)
{
    m_background.push(std::move(work));
}

void TTSManager::onMain(std::function<void()> task)
{
    // The task holds only a weak token, so a queued task does not keep the manager alive and is
    // dropped once the manager is gone.
    m_mainQueue.post([alive = std::weak_ptr<int>(m_alive), task = std::move(task)] {
        if (alive.lock())
            task();
    });
}

// The callback hears changes only; setting the same state twice is silent.
void TTSManager::setSpeaking(bool speaking)
{
    if (m_isSpeaking == speaking)
        return;
    m_isSpeaking = speaking;
    if (m_onSpeakingChanged)
        m_onSpeakingChanged(speaking);
}

// Text that cleans to nothing returns before any state changes, so it neither starts a worker nor
// reopens a finished queue. A first sentence starts a worker under a new generation; later ones
// join the queue.
void TTSManager::queueSentence(const std::string& text)
{
    auto cleaned = cleanForSpeech(text);
    if (cleaned.empty())
        return;
    m_streamingDone = false;
    m_sentenceQueue.push(std::move(cleaned));
    if (m_isProcessingQueue) {
        // Only a parked worker needs waking. A busy one finds the sentence on its next pass, and
        // clearing the flag in the same step keeps two quick sentences from posting two passes.
        if (std::exchange(m_workerWaiting, false))
            onMain([this, generation = m_workerGeneration] { runWorker(generation); });
        return;
    }
    m_isProcessingQueue = true;
    setSpeaking(true);
    int generation = ++m_workerGeneration;
    onMain([this, generation] { runWorker(generation); });
}

// One pass of the queue worker. Rather than polling an empty queue, it
// parks until `queueSentence` or `finishQueue` wakes it.
void TTSManager::runWorker(int generation)
{
    // A pass posted before stopQueue carries an old number and must not take sentences queued
    // since.
    if (generation != m_workerGeneration)
        return;
    if (auto sentence = m_sentenceQueue.tryPop()) {
        ttsLog.info(fmt::format("TTS queue: speaking sentence ({} chars, {} queued)", text::characterCount(*sentence), m_sentenceQueue.size()));
        // The waiter posts the next pass whatever the outcome, so a sentence that fails does not
        // hold up those behind it, and sentences do not overlap.
        speakWithEngine(
            *sentence, [this, generation](std::optional<std::string>) { onMain([this, generation] { runWorker(generation); }); },
            [this, generation] { return generation != m_workerGeneration; });
        return;
    }
    // Looked at only when the queue is empty, so sentences queued before finishQueue are still
    // spoken.
    if (m_streamingDone) {
        endWorker(generation);
        return;
    }
    m_workerWaiting = true;
}

void TTSManager::endWorker(int generation)
{
    if (generation != m_workerGeneration)
        return;
    m_workerWaiting = false;
    m_isProcessingQueue = false;
    setSpeaking(false);
    resetLevels();
}

// Lets the queue run dry rather than cutting it off. A parked worker is woken to notice the flag
// and end; a busy one sees it once its sentences are spoken.
void TTSManager::finishQueue()
{
    m_streamingDone = true;
    if (std::exchange(m_workerWaiting, false))
        onMain([this, generation = m_workerGeneration] { runWorker(generation); });
}

// Discards waiting sentences and makes the current worker stale, but leaves audio already playing
// alone; stop() handles that.
void TTSManager::stopQueue()
{
    m_sentenceQueue.takeAll();
    m_streamingDone = true;
    m_workerWaiting = false;
    ++m_workerGeneration;
    m_isProcessingQueue = false;
}

void TTSManager::speak(const std::string& text)
{
    speak(text, {});
}

// Whatever was playing is stopped even when the new text turns out to have nothing speakable.
// Otherwise the outcome reaches the listener later, as an error when the speech was not heard and
// as an empty value when it was.
void TTSManager::speak(const std::string& text, Heard heard)
{
    stop();
    auto cleaned = cleanForSpeech(text);
    if (cleaned.empty()) {
        if (heard)
            heard(fail("nothing is left to say once the marks that are not spoken are taken out"));
        return;
    }
    setSpeaking(true);
    ttsLog.info(fmt::format("TTS speak — engine: {}, text: \"{}...\"", engine, text::characterPrefix(cleaned, 60)));
    // Stays empty without a listener; tell() then does nothing.
    Done done;
    if (heard) {
        done = [heard = std::move(heard)](std::optional<std::string> notHeard) {
            if (notHeard)
                return heard(fail(std::move(*notHeard)));
            heard({});
        };
    }
    // The number is captured after stop() has raised it, so this speech counts as current until
    // the next stop.
    speakWithEngine(cleaned, std::move(done), [this, generation = m_speakGeneration] { return generation != m_speakGeneration; });
}

// Each counter covers a different stage: speech waiting on synthesis, the system voice, and
// playback. They are raised before stopPlayback, so the end callback of a flushed buffer already
// finds itself out of date and leaves the state alone.
void TTSManager::stop()
{
    ++m_speakGeneration;
    stopQueue();
    ++m_systemGeneration;
    ++m_stopGeneration;
    m_cloudCancelled->store(true);
    // A request in progress keeps the old flag, now true. Later requests need a fresh one, or they
    // would start out cancelled.
    m_cloudCancelled = std::make_shared<std::atomic<bool>>(false);
    m_wordLevels.clear();
    m_audioEngine.stopPlayback();
    stopMetering();
    setSpeaking(false);
    resetLevels();
}

// Any engine name other than the two tested here gets the system voice. That path takes no
// cancellation test, as it compares m_systemGeneration itself.
void TTSManager::speakWithEngine(const std::string& text, Done done, std::function<bool()> cancelled)
{
    if (engine == "kiv") {
        synthesizePiper(text, std::move(done), std::move(cancelled));
    } else if (engine == "elevenlabs") {
        synthesizeElevenLabs(text, std::move(done), std::move(cancelled));
    } else {
        speakSystem(text, std::move(done));
    }
}

void TTSManager::synthesizeElevenLabs(const std::string& text, Done done, std::function<bool()> cancelled)
{
    if (!m_cloud) {
        ttsLog.warn("ElevenLabs API key not configured");
        setSpeaking(false);
        tell(done, "the ElevenLabs voice has no API key: paste an ElevenLabs key in Models → Cloud API Keys, or choose another voice engine in Settings");
        return;
    }
    auto voice = elevenLabsVoiceID.empty() ? std::string(defaultElevenLabsVoice) : elevenLabsVoiceID;
    // Voice, callback and stop flag are copied here, so the background thread does not read
    // members that the main thread may change. The cancellation test travels along but is called
    // only back on the main queue.
    onBackground([this, text, voice, cloud = m_cloud, stopped = m_cloudCancelled, done = std::move(done),
                     cancelled = std::move(cancelled)]() mutable {
        // The flag is shared and atomic, so a stop on the main thread is visible to the request
        // while it runs.
        auto audio = cloud(text, voice, [stopped] { return stopped->load(); });
        onMain([this, audio = std::move(audio), done = std::move(done), cancelled = std::move(cancelled)] {
            if (!audio || (cancelled && cancelled())) {
                const bool stopped = cancelled && cancelled();
                // After a stop the speaking state belongs to whatever came next, so only a real
                // failure clears it.
                if (!stopped)
                    setSpeaking(false);
                tell(done, stopped ? std::string(stoppedFirst) : "the ElevenLabs voice sent no audio; check the API key and the account's characters left, or choose another voice engine");
                return;
            }
            startMetering();
            play(toBuffer(*audio), done, {});
        });
    });
}

void TTSManager::synthesizePiper(const std::string& text, Done done, std::function<bool()> cancelled)
{
    if (m_loadPiperModels)
        m_loadPiperModels();
    onBackground([this, text, agent = agentID, piper = m_piper, done = std::move(done), cancelled = std::move(cancelled)]() mutable {
        // An unset synthesizer counts as a failed synthesis and leads to the same system-voice
        // fallback.
        auto audio = piper ? piper(text, agent, 1.0f) : std::nullopt;
        onMain([this, text, agent, audio = std::move(audio), done = std::move(done), cancelled = std::move(cancelled)] {
            if (!audio) {
                // Stopped while the voice was synthesising: the fallback
                // would speak the sentence after the stop.
                if (cancelled && cancelled()) {
                    tell(done, std::string(stoppedFirst));
                    return;
                }
                ttsLog.warn(fmt::format("Piper synthesis failed for {} — falling back to system voice only", agent));
                speakSystem(text, std::move(done));
                return;
            }
            playWAVData(*audio, done, cancelled);
        });
    });
}

void TTSManager::playWAVData(const std::string& wav, Done done, std::function<bool()> cancelled)
{
    // synthesizePiper tests for a stop only when audio is missing, so audio that was finished
    // after a stop is caught here.
    if (cancelled && cancelled()) {
        setSpeaking(false);
        tell(done, std::string(stoppedFirst));
        return;
    }
    auto decoded = decodeWAV(wav);
    if (!decoded) {
        ttsLog.error(fmt::format("failed to play audio: {}", decoded.error().message));
        setSpeaking(false);
        tell(done, "the Piper voice's audio could not be read: " + decoded.error().message);
        return;
    }
    // The tap is in place before playback begins, so the opening of the speech is metered too.
    startMetering();
    play(toBuffer(*decoded), std::move(done), {});
}

// The sound device's refusal to start is known when playBuffer returns;
// the buffer's end comes later on the main queue, and carries it.
void TTSManager::play(PCMBuffer buffer, Done done, std::function<void()> ended)
{
    // Shared because the end callback is built before playBuffer has returned its result; the
    // callback reads the reason later through the same pointer.
    auto refused = std::make_shared<std::optional<std::string>>();
    auto played = m_audioEngine.playBuffer(std::move(buffer),
        [this, alive = std::weak_ptr<int>(m_alive), stopGeneration = m_stopGeneration, refused, done = std::move(done), ended = std::move(ended)] {
            if (!alive.lock())
                return;
            // Runs before the waiter is told, so its clean-up cannot touch speech that the waiter
            // starts.
            if (ended)
                ended();
            finishPlayback(stopGeneration, done, *refused);
        });
    if (!played)
        *refused = "the sound device could not play it: " + played.error().message;
}

// A playback flushed by `stop` only lets its waiter go on: the state
// already belongs to whatever started after the stop.
void TTSManager::finishPlayback(int stopGeneration, const Done& done, std::optional<std::string> notHeard)
{
    const bool current = stopGeneration == m_stopGeneration;
    if (current) {
        stopMetering();
        setSpeaking(false);
        resetLevels();
    }
    // A reason given by the sound device is kept; only a flushed playback without one is reported
    // as stopped.
    if (!current && !notHeard)
        notHeard = "it was stopped before it finished";
    // Told last, after the reset, because a waiter may start new speech whose state the reset
    // would wipe.
    tell(done, std::move(notHeard));
}

void TTSManager::speakSystem(const std::string& text, Done done)
{
    onBackground([this, text, voice = systemVoiceIdentifier, speed = rate, generation = m_systemGeneration, done = std::move(done)]() mutable {
        auto speech = EspeakSynthesizer::synthesize(text, voice, speed);
        onMain([this, generation, characters = text::characterCount(text), speech = std::move(speech), done = std::move(done)]() mutable {
            // Two cases share this exit: speech overtaken by a stop leaves the speaking state
            // alone, while a synthesis without audio logs and clears it.
            if (generation != m_systemGeneration || !speech) {
                const bool stopped = generation != m_systemGeneration;
                if (!stopped) {
                    ttsLog.error("System voice: espeak-ng produced no audio");
                    setSpeaking(false);
                }
                tell(done, stopped ? std::string(stoppedFirst) : "the system voice (espeak-ng) made no audio; install espeak-ng, or choose another voice engine in Settings");
                return;
            }
            playSystemSpeech(*speech, characters, std::move(done));
        });
    });
}

// No metering tap is installed on this path; the levels come from one timer per word, set to the
// word's offset in the audio. A word at 500 ms moves the meter half a second after scheduling.
void TTSManager::playSystemSpeech(const SystemSpeech& speech, std::size_t textCharacters, Done done)
{
    std::vector<float> samples;
    samples.reserve(speech.samples.size());
    // Scales 16-bit samples into the float range: -32768 becomes -1.0 and 16384 becomes 0.5.
    for (auto sample : speech.samples)
        samples.push_back(static_cast<float>(sample) / 32768.0f);
    auto buffer = PCMBuffer::fromInterleaved({ static_cast<double>(speech.sampleRate), 1 }, samples);
    setSpeaking(true);
    for (const auto& word : speech.words) {
        m_wordLevels.push_back(m_scheduler.schedule(std::chrono::milliseconds(word.audioMilliseconds),
            [this, level = wordLevel(word.textPosition, textCharacters)] { updateLevel(level); }));
    }
    play(std::move(buffer), std::move(done), [this, stopGeneration = m_stopGeneration] {
        // After a stop, m_wordLevels may already hold the timers of newer speech, which clearing
        // would cancel.
        if (stopGeneration == m_stopGeneration)
            m_wordLevels.clear();
    });
}

void TTSManager::startMetering()
{
    m_speakStartTime = m_scheduler.now();
    m_firstMeterSeen = false;
    m_audioEngine.installOutputMeteringTap();
    m_audioEngine.setOnOutputLevel([this, alive = std::weak_ptr<int>(m_alive)](float level) {
        if (!alive.lock())
            return;
        // Silence at the start is skipped, and the flag limits the log to one entry per
        // startMetering call.
        if (!m_firstMeterSeen && level > 0.01f) {
            m_firstMeterSeen = true;
            auto elapsed = std::chrono::duration<double, std::milli>(m_scheduler.now() - m_speakStartTime).count();
            KIVLog::info(fmt::format("TTS first audio: {:.0f}ms after speak()", elapsed), "TTS·Perf");
        }
        updateLevel(level);
    });
}

void TTSManager::stopMetering()
{
    m_audioEngine.removeOutputTap();
    m_audioEngine.setOnOutputLevel({});
}

void TTSManager::updateLevel(float level)
{
    m_audioLevel = level;
    m_levelHistory.push_back(level);
    if (m_levelHistory.size() > levelCount)
        m_levelHistory.pop_front();
    // Until the history is full, the front slots take the newest level and the history follows,
    // oldest first. With three entries, all but the last three slots show the current level.
    auto padding = levelCount - m_levelHistory.size();
    std::fill_n(m_audioLevels.begin(), padding, level);
    std::copy(m_levelHistory.begin(), m_levelHistory.end(), m_audioLevels.begin() + static_cast<std::ptrdiff_t>(padding));
}

void TTSManager::resetLevels()
{
    m_audioLevel = 0;
    // Without this, the next updateLevel would copy the previous speech's levels back into the
    // display.
    m_levelHistory.clear();
    m_audioLevels.fill(0);
}

} // namespace kiv::voice
