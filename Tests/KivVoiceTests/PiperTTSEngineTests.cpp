/*
 * Tests the Piper engine without real models, by giving it a backend whose synthesisers return
 * fixed samples. The fixture lays out a voices folder in a temporary directory, and the backend
 * records each configuration it is asked to create in a library object shared with the test. Tests
 * then judge the engine by that record, by its log lines and by which voices it still holds.
 * Loading runs apart from the caller, so a test synthesises once before it looks at the results.
 */
#include "KivVoice/PiperTTSEngine.h"

#include "KivTestSupport/TempDir.h"
#include "VoiceTestLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace kiv::voice {
namespace {

using test::CapturedLines;

// A 440 Hz tone at half scale. The length in seconds is `count / rate`, so 8000 samples at 16000
// last half a second.
std::vector<float> sine(std::size_t count, int rate)
{
    std::vector<float> samples(count);
    for (std::size_t at = 0; at < count; ++at)
        samples[at] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(at) / rate));
    return samples;
}

// What the fake synthesisers share with the test.
struct FakeLibrary {
    // Guards the record below while engine threads may be running. Tests read some fields without
    // it, but only after a synthesis or a future has shown that the work is over.
    std::mutex mutex;
    int rate { PiperTTSEngine::sampleRate };
    // One second of sound: the sample rate serves both as the count and as the rate.
    std::vector<float> samples { sine(PiperTTSEngine::sampleRate, PiperTTSEngine::sampleRate) };
    // In the order of the calls, including those that are then refused.
    std::vector<OfflineTtsConfig> created;
    // Model files whose create fails.
    std::set<std::string> refusedModels;
    std::vector<std::string> spoken;
    int active { 0 };
    // The highest value `active` has reached. It stays at 1 as long as no two generations overlap.
    int mostActive { 0 };
    // When set, create waits for it.
    std::shared_future<void> createGate;
};

class FakeTts final : public OfflineTts {
public:
    explicit FakeTts(std::shared_ptr<FakeLibrary> library)
        : m_library(std::move(library))
    {
    }

    GeneratedAudio generate(const std::string& text, int, float) override
    {
        {
            // The lock covers only the counting. Held for the whole call, it would itself keep
            // generations apart, and `mostActive` could never show an overlap.
            std::lock_guard lock(m_library->mutex);
            m_library->mostActive = std::max(m_library->mostActive, ++m_library->active);
            m_library->spoken.push_back(text);
        }
        // Gives a second generation that is not kept apart the room to overlap.
        for (int turn = 0; turn < 2000; ++turn)
            std::this_thread::yield();
        std::lock_guard lock(m_library->mutex);
        --m_library->active;
        // The samples are copied on each call, so a test can change them between two syntheses
        // without loading the voice again.
        return { m_library->samples, m_library->rate };
    }

    int sampleRate() const override { return m_library->rate; }

private:
    std::shared_ptr<FakeLibrary> m_library;
};

class FakeBackend final : public OfflineTtsBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeLibrary> library)
        : m_library(std::move(library))
    {
    }

    std::unique_ptr<OfflineTts> create(const OfflineTtsConfig& config) override
    {
        // The gate is copied under the lock but waited for outside it. Waiting with the mutex held
        // would block everyone else who needs the record, such as `createdModels`.
        std::shared_future<void> gate;
        {
            std::lock_guard lock(m_library->mutex);
            m_library->created.push_back(config);
            gate = m_library->createGate;
            // Compared by file name alone, because the folder is a temporary one. A refused model
            // returns here and never waits at the gate.
            if (m_library->refusedModels.contains(std::filesystem::path(config.vitsModel).filename().string()))
                return nullptr;
        }
        // A default-constructed future has no state and must not be waited on, so tests that set
        // no gate pass straight through.
        if (gate.valid())
            gate.wait();
        return std::make_unique<FakeTts>(m_library);
    }

private:
    std::shared_ptr<FakeLibrary> m_library;
};

void writeFile(const std::string& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Builds the value from the highest byte down: the bytes 44 AC 00 00 (hex) give 0xAC44, which is
// 44100. Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil
// the higher bits.
std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + byte]);
    return value;
}

std::int16_t le16(const std::string& bytes, std::size_t at)
{
    // The two bytes are joined as an int and then narrowed to a signed value, so 01 80 (hex)
    // becomes 0x8001 and reads as -32767.
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Each test gets its own folder, library and log capture. The library is shared with the backend
// and its synthesisers, so the record is still there after an engine is gone.
class PiperEngineTest : public ::testing::Test {
protected:
    std::string voices() const { return data.path() + "/voices"; }

    // The espeak-ng data, the five model files with their configurations and
    // yarrick's token table.
    void installAllVoices()
    {
        std::filesystem::create_directories(voices() + "/espeak-ng-data");
        // The contents are placeholders, since the fake backend looks only at the model's file
        // name. Five files serve six voices.
        for (const auto& model : { "vello_piper", "yarrick_piper", "tulla_piper", "zader_piper", "vadi_piper" }) {
            writeFile(voices() + "/" + model + ".onnx", "model");
            writeFile(voices() + "/" + model + ".onnx.json", "{}");
        }
        writeFile(voices() + "/yarrick_tokens.txt", "_ 0\na 1\n");
    }

    std::unique_ptr<PiperTTSEngine> makeEngine()
    {
        return std::make_unique<PiperTTSEngine>(data.path(), std::make_shared<FakeBackend>(library));
    }

    // Loads and waits for loading to end (a synthesis waits for it).
    std::unique_ptr<PiperTTSEngine> loadedEngine()
    {
        auto engine = makeEngine();
        engine->loadModels();
        // This also makes vello the most recently used voice, and the eviction tests below count
        // on that order.
        engine->synthesize("ready?", "vello", 1.0f);
        return engine;
    }

    // Keeps the order of creation and any repeats, so a test can count how often a model was
    // opened.
    std::vector<std::string> createdModels()
    {
        std::lock_guard lock(library->mutex);
        std::vector<std::string> models;
        for (const auto& config : library->created)
            models.push_back(std::filesystem::path(config.vitsModel).filename().string());
        return models;
    }

    kiv::test::TempDir data;
    std::shared_ptr<FakeLibrary> library { std::make_shared<FakeLibrary>() };
    CapturedLines log;
};

TEST(PiperWAVTest, HeaderAndSamplesAreLittleEndianSixteenBitMono)
{
    auto second = PiperTTSEngine::floatSamplesToWAV(std::vector<float>(22050, 0.0f), 22050);
    // A header of 44 bytes plus 22050 samples of two bytes each. The RIFF size at offset 4 leaves
    // out the first eight bytes, hence 44136.
    ASSERT_EQ(second.size(), 44144u);
    EXPECT_EQ(second.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(second, 4), 44136u);
    EXPECT_EQ(second.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(second, 16), 16u);
    EXPECT_EQ(le16(second, 20), 1);
    EXPECT_EQ(le16(second, 22), 1);
    EXPECT_EQ(le32(second, 24), 22050u);
    // Bytes per second: 22050 frames of one channel and two bytes. The data size at offset 40 is
    // the same number only because the sound lasts exactly one second.
    EXPECT_EQ(le32(second, 28), 44100u);
    EXPECT_EQ(le16(second, 32), 2);
    EXPECT_EQ(le16(second, 34), 16);
    EXPECT_EQ(second.substr(36, 4), "data");
    EXPECT_EQ(le32(second, 40), 44100u);

    struct Case {
        float sample;
        std::int16_t written;
    };
    // Samples are limited to the range -1 to 1, scaled by 32767 and cut towards zero: 0.5 gives
    // 16383.5 and is written as 16383. The lowest value is therefore -32767, not -32768, and a NaN
    // ends up there too.
    const std::vector<Case> cases { { 1.5f, 32767 }, { -1.5f, -32767 }, { 0.5f, 16383 }, { -0.5f, -16383 }, { 1.0f, 32767 },
        { -1.0f, -32767 }, { 0.0f, 0 }, { std::nanf(""), -32767 } };
    std::vector<float> samples;
    for (const auto& item : cases)
        samples.push_back(item.sample);
    auto wav = PiperTTSEngine::floatSamplesToWAV(samples, 16000);
    EXPECT_EQ(le32(wav, 24), 16000u);
    EXPECT_EQ(le32(wav, 28), 32000u);
    for (std::size_t at = 0; at < cases.size(); ++at)
        EXPECT_EQ(le16(wav, 44 + 2 * at), cases[at].written) << "sample " << cases[at].sample;
}

TEST_F(PiperEngineTest, WithoutEspeakDataNoVoiceLoadsAndSynthesisGivesNothing)
{
    // Not even the voices folder exists: that is a machine without voices.
    auto engine = makeEngine();
    engine->loadModels();
    // Besides giving no audio, this call waits for loading to end, so the checks below see the
    // final state.
    EXPECT_EQ(engine->synthesize("Hello there.", "vello", 1.0f), std::nullopt);
    EXPECT_FALSE(engine->isAvailable());
    EXPECT_FALSE(engine->hasVoice("vello"));
    EXPECT_EQ(log.count("[INFO] [PiperTTS] espeak-ng-data not found at " + voices() + "/espeak-ng-data — Piper TTS unavailable"), 1u);
    EXPECT_EQ(log.count("[WARN] [PiperTTS] No voice loaded (not even fallback)"), 0u) << "the caller may speak with another voice";
    EXPECT_TRUE(createdModels().empty());
    // Looking for voices must not create the folder.
    EXPECT_FALSE(std::filesystem::exists(voices()));
}

TEST_F(PiperEngineTest, AllVoicesLoadThreeStayAndEvictedOnesComeBackOnDemand)
{
    installAllVoices();
    auto engine = loadedEngine();
    EXPECT_TRUE(engine->isAvailable());
    for (const auto* name : { "Vello", "Yarrick", "Tulla", "Zader", "Vadi", "Ravu" })
        EXPECT_EQ(log.count(std::string("[INFO] [PiperTTS] Loaded voice for ") + name), 1u) << name;
    // Six voices load into three places, so the fourth, fifth and sixth each push one out.
    EXPECT_EQ(log.count("(LRU cap at 3)"), 3u);
    // Counts the voices still held at the end, not the six that loaded without error.
    EXPECT_EQ(log.count("[INFO] [PiperTTS] Loaded 3/6 voices in "), 1u);
    EXPECT_EQ(log.count("ms (cap: 3)"), 1u);
    // Loaded in key order: the first three (ravu, tulla, vadi) made room.
    for (const auto* name : { "Ravu", "Tulla", "Vadi" })
        EXPECT_EQ(log.count(std::string("[INFO] [PiperTTS] Evicted voice for ") + name + " (LRU cap at 3)"), 1u) << name;
    EXPECT_TRUE(engine->hasCustomVoice("vello"));
    // Only voices now in the cache count here; ravu did load but was evicted.
    EXPECT_FALSE(engine->hasCustomVoice("ravu"));
    // Ravu and Tulla are two synthesisers over the one model file.
    auto models = createdModels();
    EXPECT_EQ(std::count(models.begin(), models.end(), "tulla_piper.onnx"), 2);
    ASSERT_EQ(models.size(), 6u);

    // The cache is yarrick, zader, vello (touched at start): yarrick goes.
    auto wav = engine->synthesize("Back again.", "ravu", 1.0f);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(log.count("[INFO] [PiperTTS] Lazy-loaded voice for Ravu"), 1u);
    EXPECT_TRUE(engine->hasCustomVoice("ravu"));
    EXPECT_FALSE(engine->hasCustomVoice("yarrick"));
    // Six creations at the start and one more to bring ravu back.
    EXPECT_EQ(createdModels().size(), 7u);
    // A cached voice is only moved to the recent end: nothing is created.
    engine->synthesize("Still here.", "ravu", 1.0f);
    EXPECT_EQ(createdModels().size(), 7u);
    EXPECT_EQ(log.count("Lazy-loaded"), 1u);
    // Still the three from the start: yarrick made room for ravu, but an eviction during a lazy
    // load does not add this line.
    EXPECT_EQ(log.count("Evicted voice"), 3u);
}

TEST_F(PiperEngineTest, LeastRecentlyUsedVoiceMakesRoomForALazyLoad)
{
    installAllVoices();
    auto engine = loadedEngine(); // cache: yarrick, zader, then vello touched last
    // Moves yarrick behind vello, so the order becomes zader, vello, yarrick. Without this call
    // yarrick would be the oldest, and tulla would push it out instead of zader.
    engine->synthesize("One.", "yarrick", 1.0f);
    engine->synthesize("Two.", "tulla", 1.0f); // zader is now the oldest
    EXPECT_TRUE(engine->hasCustomVoice("tulla"));
    EXPECT_TRUE(engine->hasCustomVoice("yarrick"));
    EXPECT_TRUE(engine->hasCustomVoice("vello"));
    EXPECT_FALSE(engine->hasCustomVoice("zader"));
}

TEST_F(PiperEngineTest, UnknownKeySpeaksWithYarrickAndSaysSo)
{
    installAllVoices();
    auto engine = loadedEngine();
    auto wav = engine->synthesize("A voice dropped in later", "zed", 1.0f);
    ASSERT_TRUE(wav.has_value());
    // The fallback's one second of sound: 44 + 2 * 22050 bytes.
    EXPECT_EQ(wav->size(), 44144u);
    EXPECT_EQ(log.count("[INFO] [PiperTTS] zed [using Yarrick fallback]: A voice dropped in later... → 22050 samples (1.0s) in "), 1u);
    EXPECT_FALSE(engine->hasCustomVoice("zed"));
    // True although zed has no voice of its own, because yarrick can speak for it.
    EXPECT_TRUE(engine->hasVoice("zed"));
}

TEST_F(PiperEngineTest, TokenTablesAreCleanedBorrowedOrTheVoiceIsSkipped)
{
    std::filesystem::create_directories(voices() + "/espeak-ng-data");
    for (const auto* model : { "vello_piper", "tulla_piper", "zader_piper" }) {
        writeFile(voices() + "/" + model + ".onnx", "model");
        writeFile(voices() + "/" + model + ".onnx.json", "{}");
    }
    // A model without its .json file is treated as not found, as the log check for Vadi shows.
    writeFile(voices() + "/vadi_piper.onnx", "model without its configuration");
    // The `<space>` line makes the engine write a cleaned copy and load from that. Vello's table
    // has no such line and is passed on as it is.
    writeFile(voices() + "/tulla_tokens.txt", "_ 0\n<space> 1\na 2\n");
    writeFile(voices() + "/vello_tokens.txt", "_ 0\nb 3\n");
    library->refusedModels = { "vello_piper.onnx" };
    auto engine = makeEngine();
    engine->loadModels();
    EXPECT_TRUE(engine->synthesize("Hi.", "tulla", 1.0f).has_value());

    std::map<std::string, std::string> tokensByModel;
    // A refused configuration is recorded as well, so vello's table can be checked although its
    // voice never loaded.
    for (const auto& config : library->created)
        tokensByModel[std::filesystem::path(config.vitsModel).filename().string()] = config.vitsTokens;
    EXPECT_EQ(tokensByModel["tulla_piper.onnx"], voices() + "/tulla_tokens_clean.txt");
    std::ifstream cleaned(voices() + "/tulla_tokens_clean.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cleaned), {}), "_ 0\na 2\n");
    EXPECT_EQ(log.count("[INFO] [PiperTTS] Sanitized tokens file for Tulla (removed <space> line)"), 1u);
    EXPECT_EQ(tokensByModel["vello_piper.onnx"], voices() + "/vello_tokens.txt");
    EXPECT_EQ(log.count("[WARN] [PiperTTS] Failed to load voice for Vello"), 1u);
    // No table of its own and no yarrick table to borrow.
    EXPECT_EQ(log.count("[WARN] [PiperTTS] No tokens file for Zader — skipping (sherpa-onnx requires tokens)"), 1u);
    // Ravu uses tulla's model but does not borrow tulla's table; only yarrick's is lent out.
    EXPECT_EQ(log.count("[WARN] [PiperTTS] No tokens file for Ravu — skipping (sherpa-onnx requires tokens)"), 1u);
    EXPECT_EQ(log.count("[INFO] [PiperTTS] Voice model not found for Vadi: vadi_piper.onnx"), 1u);
    EXPECT_EQ(log.count("[INFO] [PiperTTS] Voice model not found for Yarrick: yarrick_piper.onnx"), 1u);
    // Only tulla remains: vello was refused, zader and ravu have no tokens, and vadi and yarrick
    // have no usable model.
    EXPECT_EQ(log.count("[INFO] [PiperTTS] Loaded 1/6 voices in "), 1u);
    EXPECT_TRUE(engine->hasCustomVoice("tulla"));
    // With yarrick missing there is no fallback either, so vello cannot be spoken at all.
    EXPECT_FALSE(engine->hasVoice("vello"));

    // Voices load in key order. Ravu comes first but is skipped before anything is created, so the
    // first configuration is tulla's.
    const auto& tulla = library->created.front();
    EXPECT_EQ(tulla.vitsDataDir, voices() + "/espeak-ng-data");
    EXPECT_FLOAT_EQ(tulla.vitsNoiseScale, 0.667f);
    EXPECT_FLOAT_EQ(tulla.vitsNoiseScaleW, 0.8f);
    EXPECT_FLOAT_EQ(tulla.vitsLengthScale, 1.0f);
    EXPECT_EQ(tulla.numThreads, 1);
    EXPECT_EQ(tulla.provider, "cpu");
    EXPECT_EQ(tulla.maxNumSentences, 1);
    EXPECT_FLOAT_EQ(tulla.silenceScale, 0.2f);
}

TEST_F(PiperEngineTest, BorrowedTokensAndTheRateTheVoiceReports)
{
    std::filesystem::create_directories(voices() + "/espeak-ng-data");
    writeFile(voices() + "/vadi_piper.onnx", "model");
    writeFile(voices() + "/vadi_piper.onnx.json", "{}");
    writeFile(voices() + "/yarrick_tokens.txt", "_ 0\n");
    // Differs from the engine's own default rate, so the header and the logged duration can only
    // be right if the engine asks the synthesiser.
    library->rate = 16000;
    library->samples = sine(8000, 16000);
    auto engine = makeEngine();
    engine->loadModels();
    auto wav = engine->synthesize("Half a second.", "vadi", 1.0f);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(library->created.front().vitsTokens, voices() + "/yarrick_tokens.txt");
    EXPECT_EQ(le32(*wav, 24), 16000u);
    // The same number as the rate above, but this is the data size: 8000 samples of two bytes.
    EXPECT_EQ(le32(*wav, 40), 16000u);
    // The log adds three dots even to a short text, which gives four after this sentence.
    EXPECT_EQ(log.count("Vadi: Half a second.... → 8000 samples (0.5s) in "), 1u);

    // The voice stays loaded; only what it generates changes. No samples means no WAV at all, not
    // one with an empty data part.
    library->samples.clear();
    EXPECT_EQ(engine->synthesize("Nothing comes out.", "vadi", 1.0f), std::nullopt);
    EXPECT_EQ(log.count("[WARN] [PiperTTS] Empty audio generated for Vadi"), 1u);
}

TEST_F(PiperEngineTest, EarlyCallersWaitForLoadingAndGenerationsRunOneAtATime)
{
    installAllVoices();
    std::promise<void> release;
    // Holds loading at the first creation, so the second `loadModels` below arrives while the
    // first is unfinished.
    library->createGate = release.get_future().share();
    auto engine = makeEngine();
    engine->loadModels();
    engine->loadModels();
    auto first = std::async(std::launch::async, [&] { return engine->synthesize("First sentence.", "vello", 1.0f); });
    auto second = std::async(std::launch::async, [&] { return engine->synthesize("Second sentence.", "zader", 1.0f); });
    // Must come before the `get` calls: both syntheses wait for loading, and loading waits for
    // this gate, so the test would otherwise hang.
    release.set_value();
    EXPECT_TRUE(first.get().has_value());
    EXPECT_TRUE(second.get().has_value());
    // Read without the lock, since both syntheses have returned by now.
    EXPECT_EQ(library->mostActive, 1);
    EXPECT_EQ(log.count("Loaded 3/6 voices"), 1u) << "a second loadModels does nothing";

    engine->warmup();
    engine->synthesize("after warm-up", "vello", 1.0f);
    // One line for each of the three voices in the cache, not for all six that were loaded.
    EXPECT_EQ(log.count("[INFO] [PiperTTS] Warmup for "), 3u);
}

} // namespace
} // namespace kiv::voice
