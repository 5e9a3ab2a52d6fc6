/*
 * Exercises the speech output manager from queued text to played buffer, with a fake sound device
 * and with test functions standing for Piper and the cloud. A request starts synthesis on a worker
 * thread, the result comes back as a main-queue task, and the sound then sits scheduled on the
 * device until the test finishes it. Tests therefore alternate between pumping the queue and
 * finishing playback, which makes the order of a late answer, a stop and a completion something
 * they choose. The log, the device's played list and the call records show which voice spoke.
 */
#include "AudioEngineTestSupport.h"

#include "KivVoice/PiperTTSEngine.h"
#include "KivVoice/TTSManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace kiv::voice {

using namespace kiv::voice::testing;

namespace {

// A manager over the fake device whose Piper voice answers what the test
// sets (nothing by default).
struct ManagerFixture : EngineFixture {
    // Set this before speaking, because the worker's call reads it without a lock. While it is
    // empty, a Piper request counts as failed.
    std::optional<std::string> piperAudio;
    std::atomic<int> piperCalls { 0 };
    // The dependencies are matched by position. The empty entry between the two functions has to
    // stay, or the cloud function would land in the wrong place.
    TTSManager manager { { engine, mainQueue, scheduler,
        [this](const std::string&, const std::string&, float) {
            // Counted before the answer is returned, so a failed synthesis counts as well.
            ++piperCalls;
            return piperAudio;
        },
        {},
        [this](const std::string&, const std::string& voice, const std::function<bool()>&) -> std::optional<DecodedAudio> {
            // A default-constructed shared future has no state to wait for, hence the check. The
            // wait comes before the lock, so a held request does not keep the mutex.
            if (cloudGate.valid())
                cloudGate.wait();
            std::lock_guard lock(cloudMutex);
            cloudVoices.push_back(voice);
            return cloudAudio;
        } } };
    std::optional<DecodedAudio> cloudAudio;
    // When set, a cloud request waits for it: the answer is late.
    std::shared_future<void> cloudGate;
    // Taken by the cloud function while it records the voice and copies the answer, since that
    // runs off the test's thread.
    std::mutex cloudMutex;
    std::vector<std::string> cloudVoices;

    // Runs main-queue tasks until `done` holds; synthesis results arrive
    // from the manager's worker thread through the queue.
    template <typename Predicate>
    void pumpUntil(Predicate done)
    {
        // The condition is tested before each task, so one that already holds runs nothing. The
        // loop has no time limit of its own.
        while (!done())
            mainQueue.runOne();
    }
    void pumpUntilScheduled(std::size_t count)
    {
        // A buffer that is still scheduled satisfies this at once. To wait for the next sentence,
        // the earlier one must first be finished or dropped.
        pumpUntil([&] { return backend.scheduledCount() >= count; });
    }
    bool levelsAreZero() const
    {
        // An empty level list passes too, because all_of is true for an empty range.
        const auto& levels = manager.audioLevels();
        return manager.audioLevel() == 0 && std::all_of(levels.begin(), levels.end(), [](float level) { return level == 0; });
    }
};

TEST(TTSManagerTest, QueueSpeaksSentencesInOrderWithOneWorkerAndDrainsWhenFinished)
{
    ManagerFixture fixture;
    auto& manager = fixture.manager;
    manager.engine = "system";
    manager.queueSentence("**One** sentence here.");
    manager.queueSentence("   ");
    manager.queueSentence("Two, a longer sentence that is spoken second.");
    EXPECT_TRUE(manager.isSpeaking());
    EXPECT_TRUE(manager.isProcessingQueue());

    fixture.pumpUntilScheduled(1);
    // Strictly sequential: nothing is synthesised ahead of the playing sentence.
    fixture.mainQueue.drain();
    EXPECT_EQ(fixture.backend.scheduledCount(), 1u);
    // Markdown is removed before counting: "One sentence here." has 18 characters. The blank
    // second sentence was dropped, so only the third is still queued.
    EXPECT_TRUE(fixture.log.contains("TTS queue: speaking sentence (18 chars, 1 queued)"));

    // The made-up word levels fill all 40 slots, the front padded with the latest.
    fixture.scheduler.advance(10s);
    EXPECT_GT(manager.audioLevel(), 0.0f);
    EXPECT_EQ(manager.audioLevels().front(), manager.audioLevel());
    EXPECT_EQ(manager.audioLevels().back(), manager.audioLevel());

    // The device lists a buffer as played when it is finished, not when it is scheduled. After one
    // finishNext the list is therefore one longer, although the next sentence is already waiting.
    auto firstLength = fixture.backend.played.size();
    fixture.backend.finishNext();
    fixture.pumpUntilScheduled(1);
    EXPECT_EQ(fixture.backend.played.size(), firstLength + 1);

    // A sentence after finishQueue keeps the same worker going.
    manager.finishQueue();
    manager.queueSentence("Three.");
    // Queueing takes back the earlier finishQueue, so the worker will wait for more text until
    // finishQueue is called again.
    EXPECT_FALSE(manager.streamingDone());
    EXPECT_TRUE(manager.isProcessingQueue());
    fixture.backend.finishNext();
    fixture.pumpUntilScheduled(1);
    EXPECT_TRUE(fixture.log.contains("TTS queue: speaking sentence (6 chars, 0 queued)"));

    manager.finishQueue();
    fixture.backend.finishNext();
    fixture.pumpUntil([&] { return !manager.isProcessingQueue(); });
    EXPECT_FALSE(manager.isSpeaking());
    EXPECT_TRUE(fixture.levelsAreZero());
    EXPECT_EQ(fixture.backend.played.size(), 3u);
    EXPECT_EQ(fixture.piperCalls, 0);
}

TEST(TTSManagerTest, FinishQueueOnAnEmptyQueueEndsTheWorkerWithoutWaiting)
{
    ManagerFixture fixture;
    auto& manager = fixture.manager;
    manager.engine = "system";
    manager.queueSentence("Hello.");
    fixture.pumpUntilScheduled(1);
    fixture.backend.finishNext();
    fixture.mainQueue.drain();
    // Running out of sentences does not end the worker: more text may still be streaming in.
    EXPECT_TRUE(manager.isProcessingQueue());

    manager.finishQueue();
    fixture.mainQueue.drain();
    EXPECT_FALSE(manager.isProcessingQueue());
    EXPECT_FALSE(manager.isSpeaking());
    // The scheduler was not advanced, so the worker ended without a timer running out, and it left
    // none behind.
    EXPECT_EQ(fixture.scheduler.pending(), 0u);
}

TEST(TTSManagerTest, APiperFailureArrivingAfterAStopIsNotSpokenByTheSystemVoice)
{
    ManagerFixture fixture;
    // The count before speaking is the baseline. A change shows that the worker has posted its
    // failure, which stays unprocessed until the drain after the stop.
    auto queued = fixture.mainQueue.pending();
    fixture.manager.speak("Hello from Kiv");
    // The Piper answer waits on the main queue; the stop comes first.
    while (fixture.mainQueue.pending() == queued)
        std::this_thread::yield();
    fixture.manager.stop();
    fixture.mainQueue.drain();
    EXPECT_FALSE(fixture.log.contains("falling back to system voice"));
    EXPECT_EQ(fixture.backend.scheduledCount(), 0u);
    EXPECT_FALSE(fixture.manager.isSpeaking());
}

TEST(TTSManagerTest, PiperWithoutAudioFallsBackToTheSystemVoice)
{
    ManagerFixture fixture;
    fixture.manager.speak("Hello from **Kiv**");
    EXPECT_TRUE(fixture.manager.isSpeaking());
    // The spoken text differs from the input: the asterisks are gone and the name is respelled for
    // pronunciation.
    EXPECT_TRUE(fixture.log.contains("TTS speak — engine: kiv, text: \"Hello from Keev...\""));
    fixture.pumpUntilScheduled(1);
    EXPECT_EQ(fixture.piperCalls, 1);
    EXPECT_TRUE(fixture.log.contains("[WARN] [TTS] Piper synthesis failed for vello — falling back to system voice only"));
    fixture.backend.finishNext();
    ASSERT_EQ(fixture.backend.played.size(), 1u);
    EXPECT_GT(fixture.backend.played[0].frameLength(), 1000u);
    fixture.mainQueue.drain();
    EXPECT_FALSE(fixture.manager.isSpeaking());
}

TEST(TTSManagerTest, PiperAudioPlaysMeteredAndStopSilencesEverything)
{
    ManagerFixture fixture;
    auto& manager = fixture.manager;
    // 4410 samples at 22050 Hz are 0.2 seconds of sound.
    std::vector<float> tone(4410, 0.5f);
    fixture.piperAudio = PiperTTSEngine::floatSamplesToWAV(tone, 22050);
    manager.queueSentence("First.");
    manager.queueSentence("Second.");
    fixture.pumpUntilScheduled(1);
    EXPECT_TRUE(fixture.backend.hasOutputTap());
    EXPECT_EQ(fixture.backend.played.size(), 0u);

    manager.stop();
    EXPECT_FALSE(manager.isSpeaking());
    EXPECT_FALSE(manager.isProcessingQueue());
    EXPECT_TRUE(fixture.levelsAreZero());
    EXPECT_FALSE(fixture.backend.hasOutputTap());
    EXPECT_EQ(fixture.backend.scheduledCount(), 0u);

    // The flushed playback's completion arrives after a new `speak` began
    // and leaves its state alone; the stopped queue never resumes.
    manager.speak("Again.");
    fixture.pumpUntilScheduled(1);
    EXPECT_TRUE(manager.isSpeaking());
    // One call for "First." and one for "Again.": "Second." was never synthesised.
    EXPECT_EQ(fixture.piperCalls, 2);
    fixture.backend.finishNext();
    fixture.mainQueue.drain();
    EXPECT_FALSE(manager.isSpeaking());
    // The flushed buffer is not listed, so this entry is "Again.", with the rate and the 4410
    // frames of the WAV data intact.
    ASSERT_EQ(fixture.backend.played.size(), 1u);
    EXPECT_EQ(fixture.backend.played[0].format.sampleRate, 22050);
    EXPECT_EQ(fixture.backend.played[0].frameLength(), 4410u);
    EXPECT_TRUE(fixture.log.contains("TTS first audio: "));
}

TEST(TTSManagerTest, BlankSpeakStopsAndEngineKeysAreCaseSensitive)
{
    ManagerFixture fixture;
    auto& manager = fixture.manager;
    manager.engine = "system";
    manager.speak("Something long enough to still be playing.");
    fixture.pumpUntilScheduled(1);
    manager.speak(" \n ");
    EXPECT_FALSE(manager.isSpeaking());
    EXPECT_EQ(fixture.backend.scheduledCount(), 0u);

    // Engine names are compared exactly. "KIV" still produces sound, but without a call to Piper.
    manager.engine = "KIV";
    manager.speak("Not Piper.");
    fixture.pumpUntilScheduled(1);
    EXPECT_EQ(fixture.piperCalls, 0);
    manager.engine = "ElevenLabs";
    manager.speak("Not the cloud either.");
    fixture.pumpUntilScheduled(1);
    EXPECT_FALSE(fixture.log.contains("ElevenLabs API key not configured"));
}

TEST(TTSManagerTest, CloudEngineUsesTheStockVoiceWhenUnsetAndStopDropsALateAnswer)
{
    ManagerFixture fixture;
    auto& manager = fixture.manager;
    manager.engine = "elevenlabs";
    manager.elevenLabsVoiceID = "";
    fixture.cloudAudio = DecodedAudio { { 44100, 1 }, std::vector<float>(4410, 0.25f) };
    manager.speak("Cloud words.");
    fixture.pumpUntilScheduled(1);
    // Read without the mutex: the sound is scheduled only after the cloud function has returned.
    ASSERT_EQ(fixture.cloudVoices.size(), 1u);
    EXPECT_EQ(fixture.cloudVoices[0], TTSManager::defaultElevenLabsVoice);
    fixture.backend.finishNext();
    fixture.mainQueue.drain();
    EXPECT_FALSE(manager.isSpeaking());

    // Stopped before the answer is back: nothing plays.
    std::promise<void> answer;
    // Set between requests, when no cloud call is reading the gate. The worker then blocks in the
    // cloud function until the promise is fulfilled.
    fixture.cloudGate = answer.get_future().share();
    manager.speak("Late words.");
    manager.stop();
    fixture.mainQueue.drain();
    answer.set_value();
    // Takes the task that carries the late answer, which has to be dropped because the stop came
    // before it.
    fixture.mainQueue.runOne();
    fixture.mainQueue.drain();
    EXPECT_EQ(fixture.backend.scheduledCount(), 0u);
    EXPECT_FALSE(manager.isSpeaking());
    EXPECT_EQ(fixture.backend.played.size(), 1u);
}

} // namespace
} // namespace kiv::voice
