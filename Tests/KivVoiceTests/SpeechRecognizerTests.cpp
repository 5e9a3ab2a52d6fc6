// The speech recognizer over the fake sound device and a scripted
// recogniser: end-pointing by how complete the transcript sounds, one
// utterance per listening period, the gain and noise gate, metering, and
// PocketSphinx itself on speech from espeak-ng.

#include "AudioEngineTestSupport.h"
#include "ScriptedSpeechBackend.h"

#include "KivVoice/EspeakSynthesizer.h"
#include "KivVoice/PocketSphinxBackend.h"
#include "KivVoice/SpeechRecognizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

namespace kiv::voice::testing {
namespace {

using std::chrono::milliseconds;

// The recognizer is built from the speech backend and the engine parts of the base, so it must be
// declared after them. That way they exist before it and are destroyed after it.
struct RecognizerFixture : EngineFixture {
    ScriptedSpeechBackend speechBackend;
    SpeechRecognizer recognizer { { engine, speechBackend, mainQueue, scheduler } };
    std::vector<std::string> utterances;

    RecognizerFixture()
    {
        recognizer.onTranscriptFinalized = [this](const std::string& text) { utterances.push_back(text); };
    }

    void say(const std::string& text)
    {
        speechBackend.say(text);
        // Lets the recognizer act on the transcript before the test goes on. Otherwise the
        // scheduler could be advanced before the countdown has begun.
        mainQueue.drain();
    }
};

TEST(SpeechRecognizerTest, TheSilenceThatEndsAnUtteranceFollowsHowCompleteItSounds)
{
    struct Case {
        std::string transcript;
        milliseconds atDefault;
        milliseconds atSliderOne;
    };
    // The plain wait is 3750 ms at slider 0.5 and 5000 ms at 1. A trailing comma or "and" in any
    // case adds 500 ms, but "band" does not count as "and". The full sentence in the first row
    // shortens the wait, while "Hello there." and a sentence closed by a quotation mark get the
    // plain one.
    const std::vector<Case> cases {
        { "I want to go to the park.", milliseconds(2850), milliseconds(3500) },
        { "Hello there.", milliseconds(3750), milliseconds(5000) },
        { "so I was thinking", milliseconds(3750), milliseconds(5000) },
        { "I went to the store and", milliseconds(4250), milliseconds(5500) },
        { "first of all,", milliseconds(4250), milliseconds(5500) },
        { "bread AND", milliseconds(4250), milliseconds(5500) },
        { "a rock band", milliseconds(3750), milliseconds(5000) },
        { "she said \"stop.\"", milliseconds(3750), milliseconds(5000) },
    };
    for (const auto& testCase : cases) {
        for (float slider : { 0.5f, 1.0f }) {
            SCOPED_TRACE(testCase.transcript + " at pause slider " + std::to_string(slider));
            // A new fixture for each case, because a listening period delivers only one utterance.
            RecognizerFixture fixture;
            fixture.recognizer.setPauseSlider(slider);
            fixture.recognizer.startListening();
            ASSERT_TRUE(fixture.recognizer.isListening());
            fixture.say(testCase.transcript);
            auto wait = slider == 1.0f ? testCase.atSliderOne : testCase.atDefault;
            // Stops one millisecond short and then takes the last step, which pins the wait
            // exactly from both sides.
            fixture.scheduler.advance(wait - milliseconds(1));
            EXPECT_TRUE(fixture.utterances.empty());
            fixture.scheduler.advance(milliseconds(1));
            EXPECT_EQ(fixture.utterances, std::vector<std::string> { testCase.transcript });
        }
    }
}

TEST(SpeechRecognizerTest, EachPartialRestartsTheCountdownAndAPeriodDeliversOneUtterance)
{
    RecognizerFixture fixture;
    fixture.recognizer.startListening();
    fixture.recognizer.startListening();
    // The second start while listening opens no second task.
    EXPECT_EQ(fixture.speechBackend.tasks.size(), 1u);

    fixture.say("I went");
    fixture.scheduler.advance(milliseconds(3000));
    fixture.say("I went to the shop today with Anna.");
    fixture.scheduler.advance(milliseconds(2849));
    EXPECT_TRUE(fixture.utterances.empty());
    fixture.scheduler.advance(milliseconds(1));
    ASSERT_EQ(fixture.utterances.size(), 1u);

    // Still listening, still transcribing, but deaf to a second utterance.
    fixture.say("and then we went home.");
    EXPECT_EQ(fixture.recognizer.transcript(), "and then we went home.");
    // Longer than any wait in the table above, so a countdown that was still running would have
    // ended.
    fixture.scheduler.advance(milliseconds(10'000));
    EXPECT_EQ(fixture.utterances.size(), 1u);

    fixture.recognizer.stopListening();
    EXPECT_FALSE(fixture.recognizer.isListening());
    // Stopping must both cancel the recogniser's task and give up the microphone subscription.
    EXPECT_TRUE(fixture.speechBackend.tasks.front()->cancelled);
    EXPECT_EQ(fixture.engine.inputSubscriberCount(), 0u);
    fixture.recognizer.startListening();
    // Goes to the task of the new period, because the backend speaks into the newest one.
    fixture.say("Again please.");
    fixture.scheduler.advance(milliseconds(3750));
    EXPECT_EQ(fixture.utterances.back(), "Again please.");
    EXPECT_EQ(fixture.utterances.size(), 2u);
}

TEST(SpeechRecognizerTest, ABlankTranscriptDeliversNothingAndALongOneIsCut)
{
    RecognizerFixture fixture;
    fixture.recognizer.startListening();
    fixture.say("   ");
    fixture.scheduler.advance(milliseconds(10'000));
    EXPECT_TRUE(fixture.utterances.empty());

    std::string words;
    // Ends at 2502 characters, the first multiple of three that reaches 2500.
    while (words.size() < 2500)
        words += "la ";
    fixture.say(words);
    fixture.scheduler.advance(milliseconds(10'000));
    // The blank transcript did not use up the period: the same one still delivers this utterance.
    ASSERT_EQ(fixture.utterances.size(), 1u);
    EXPECT_EQ(fixture.utterances.front().size(), SpeechRecognizer::kMaxUtteranceCharacters);
}

TEST(SpeechRecognizerTest, GainAndGateShapeWhatTheRecogniserHearsAndTheLevelsFollow)
{
    RecognizerFixture fixture;
    fixture.recognizer.startListening();
    // About −53 dBFS, −49.5 after the gain of 1.5: under the gate of 0.05.
    auto quiet = sine(48000, 440, 0.00316f, 1024);
    fixture.backend.feed(quiet);
    // About −26 dBFS: well over it.
    auto loud = sine(48000, 440, 0.07f, 1024);
    // Read before feeding, because `feed` passes the buffer by reference and the tap may change
    // it.
    const float raw = loud.channels[0][100];
    fixture.backend.feed(loud);
    auto& heard = fixture.speechBackend.tasks.back()->buffers;
    // The gated buffer still reaches the recogniser, as silence of the same period, so no stretch
    // of time goes missing from its audio.
    ASSERT_EQ(heard.size(), 2u);
    for (float sample : heard[0].channels[0])
        EXPECT_EQ(sample, 0.0f);
    EXPECT_FLOAT_EQ(heard[1].channels[0][100], raw * 1.5f);

    // The levels are updated on the main queue, so they are read only after it has been drained.
    fixture.mainQueue.drain();
    const auto& levels = fixture.recognizer.audioLevels();
    EXPECT_EQ(levels[38], 0.0f);
    // The newest level is the last of the forty shown here. It moves three tenths of the way from
    // the old level to the new one, and from zero that is 0.3 times the level of the amplified
    // buffer.
    EXPECT_NEAR(levels[39], 0.3f * audioLevel(heard[1].channels[0]), 1e-6);

    auto full = PCMBuffer::silence({ 48000, 1 }, 1024);
    std::fill(full.channels[0].begin(), full.channels[0].end(), 1.0f);
    fixture.recognizer.setInputGain(1.0f);
    // With a gain of 1 and the gate at 0, the samples arrive at exactly full scale, whose level is
    // 1.
    fixture.recognizer.setNoiseGateLevel(0);
    auto before = fixture.recognizer.audioLevel();
    fixture.backend.feed(full);
    fixture.mainQueue.drain();
    // The same smoothing from a level that is not zero: a level of 0.2, for example, would rise to
    // 0.44.
    EXPECT_NEAR(fixture.recognizer.audioLevel(), before + (1.0f - before) * 0.3f, 1e-6);
}

TEST(SpeechRecognizerTest, WithoutAMicrophoneOrARecogniserListeningDoesNotStart)
{
    {
        RecognizerFixture fixture;
        // An empty format is how the fake device says that it has no microphone.
        fixture.backend.input = {};
        fixture.recognizer.startListening();
        EXPECT_FALSE(fixture.recognizer.isListening());
        EXPECT_EQ(fixture.recognizer.error(), std::string(SpeechRecognizer::kMicrophoneRequired));
        EXPECT_TRUE(fixture.log.contains("[WARN] [Speech] No microphone to listen with: no audio capture device is available"));
    }
    RecognizerFixture fixture;
    // Here the microphone is present, so the error can only come from the recogniser.
    fixture.speechBackend.available = false;
    fixture.recognizer.startListening();
    EXPECT_FALSE(fixture.recognizer.isListening());
    EXPECT_EQ(fixture.recognizer.error(), std::string(SpeechRecognizer::kUnavailable));
    EXPECT_TRUE(fixture.log.contains("[ERROR] [Speech] Speech recognizer not available"));
}

// Runs the main queue until `done` holds or the limit passes.
template <typename Predicate>
bool runUntil(ManualMainQueue& queue, Predicate done, std::chrono::seconds limit)
{
    std::atomic<bool> expired { false };
    // Uses real time, unlike the scheduler of the fixture. When the function returns, the
    // jthread's destructor requests a stop and joins; the stop token ends the wait at once, so an
    // early success does not last until the limit.
    std::jthread watchdog([&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait_for(lock, stop, limit, [] { return false; });
        // Set before the post, so that the loop sees it once the empty task has run. The task
        // gives `runOne` something to do when the queue is otherwise empty.
        expired = true;
        queue.post([] {});
    });
    while (!done() && !expired)
        queue.runOne();
    // Asked once more, so a result that came in just as the limit passed still counts.
    return done();
}

TEST(PocketSphinxTest, SpeechFromEspeakFedThroughTheSoundDeviceGivesOneUtterance)
{
    EngineFixture fixture;
    PocketSphinxBackend sphinx;
    ASSERT_TRUE(sphinx.isAvailable());
    SpeechRecognizer recognizer { { fixture.engine, sphinx, fixture.mainQueue, fixture.scheduler } };
    std::vector<std::string> utterances;
    recognizer.onTranscriptFinalized = [&](const std::string& text) { utterances.push_back(text); };

    auto wav = EspeakSynthesizer::synthesizeWAV("I want to go to the park", "en-us", 0.5f);
    ASSERT_TRUE(wav);
    auto path = fixture.folder.file("park.wav");
    std::ofstream(path, std::ios::binary) << *wav;
    // Must match the rate of the espeak-ng WAV and be set before listening starts, since the fed
    // blocks carry the format of the file.
    fixture.backend.input = { 22050, 1 };

    recognizer.startListening();
    ASSERT_TRUE(recognizer.isListening());
    EXPECT_GT(fixture.backend.feedWAV(path), 10);
    // One second of silence after the speech: 22050 frames at 22050 Hz.
    auto silence = PCMBuffer::silence({ 22050, 1 }, 22050);
    fixture.backend.feed(silence);
    // The recogniser answers in its own time, so this waits for a transcript in real time before
    // the fake clock is moved.
    ASSERT_TRUE(runUntil(fixture.mainQueue, [&] { return !recognizer.transcript().empty(); }, std::chrono::seconds(60)));
    // More than the longest wait of 4250 ms at the default slider, whichever words were
    // recognised. The check below therefore asks only for some text, not for the exact sentence.
    fixture.scheduler.advance(milliseconds(6000));
    ASSERT_EQ(utterances.size(), 1u);
    EXPECT_FALSE(utterances.front().empty());
    recognizer.stopListening();
}

} // namespace
} // namespace kiv::voice::testing
