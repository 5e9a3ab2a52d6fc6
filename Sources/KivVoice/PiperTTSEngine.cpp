/*
 * Runs all synthesiser work as jobs on one worker thread, fed through a channel. Loading posts a
 * job that fills the voice cache and then raises the ready flag; a synthesis call waits for that
 * flag, posts its own job and blocks on a future for the WAV bytes. One mutex guards the start and
 * ready flags, another the cache with its usage order and file records. The slow create and
 * generate calls run with neither mutex held, so queries from other threads do not wait for them.
 * Loading must be started by someone, or synthesis calls wait forever.
 */
#include "KivVoice/PiperTTSEngine.h"

#include "KivBase/Files.h"
#include "KivText/Split.h"
#include "KivText/Text.h"
#include "KivVoice/VoiceLog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>

namespace kiv::voice {

namespace {

constexpr std::string_view spaceToken = "<space>";
constexpr std::size_t logHeadCharacters = 40;
constexpr std::size_t wavHeaderBytes = 44;

struct VoiceTuning {
    float noiseScale;
    float noiseScaleW;
    float lengthScale;
};

constexpr VoiceTuning defaultTuning { 0.8f, 0.9f, 1.0f };
constexpr VoiceTuning piperTuning { 0.667f, 0.8f, 1.0f };

const std::map<std::string, std::string>& displayNames()
{
    static const std::map<std::string, std::string> names {
        { "vello", "Vello" }, { "yarrick", "Yarrick" }, { "tulla", "Tulla" },
        { "zader", "Zader" }, { "vadi", "Vadi" }, { "ravu", "Ravu" },
    };
    return names;
}

std::string displayName(const std::string& key)
{
    auto found = displayNames().find(key);
    return found == displayNames().end() ? key : found->second;
}

// A key missing from this table gets the default tuning, so a new Piper voice needs an entry here
// as well as in `agentModels`; otherwise it is made with noise scale 0.8 instead of 0.667.
VoiceTuning tuning(const std::string& key)
{
    static const std::map<std::string, VoiceTuning> tunings {
        { "vello", piperTuning }, { "yarrick", piperTuning }, { "tulla", piperTuning },
        { "zader", piperTuning }, { "vadi", piperTuning }, { "ravu", piperTuning },
    };
    auto found = tunings.find(key);
    return found == tunings.end() ? defaultTuning : found->second;
}

constexpr VoiceLog piperLog { PiperTTSEngine::logSubsystem };

long long millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The token table without its "<space>" lines, which the library refuses:
// the cleaned copy's path, or the table itself when it has no such line or
// cannot be read.
std::string sanitisedTokens(const std::string& tokens, const std::string& cleanPath, const std::string& name)
{
    auto text = base::readFile(tokens);
    if (!text || text->find(spaceToken) == std::string::npos)
        return tokens;
    auto lines = text::split(*text, '\n');
    // A line goes when it contains the token anywhere, not only when it equals it.
    std::erase_if(lines, [](std::string_view line) { return line.find(spaceToken) != std::string_view::npos; });
    (void)base::writeFileAtomically(cleanPath, fmt::to_string(fmt::join(lines, "\n")));
    piperLog.info(fmt::format("Sanitized tokens file for {} (removed <space> line)", name));
    return cleanPath;
}

// Writes the low byte first whatever the host's byte order: 22050 is 0x5622, so with size 2 the
// bytes are 22 56.
void appendLittleEndian(std::string& bytes, std::uint32_t value, int size)
{
    for (int byte = 0; byte < size; ++byte)
        bytes.push_back(static_cast<char>((value >> (8 * byte)) & 0xFFu));
}

std::int16_t pcmSample(float sample)
{
    // NaN lands on -1 rather than reaching an undefined conversion.
    float held = sample >= 1.0f ? 1.0f : (sample > -1.0f ? sample : -1.0f);
    // The cast drops the fraction: 0.5 gives 16383.5 and so 16383. The lowest result is -32767, so
    // -32768 does not occur.
    return static_cast<std::int16_t>(held * 32767.0f);
}

} // namespace

const std::map<std::string, std::string>& PiperTTSEngine::agentModels()
{
    static const std::map<std::string, std::string> models {
        { "vello", "vello_piper" }, { "yarrick", "yarrick_piper" }, { "tulla", "tulla_piper" },
        { "zader", "zader_piper" }, { "vadi", "vadi_piper" }, { "ravu", "tulla_piper" },
    };
    return models;
}

// The worker starts inside the initialiser list and uses the job channel at once, so `m_worker`
// has to stay the last member declared, after everything its jobs touch.
PiperTTSEngine::PiperTTSEngine(std::string dataDirectory, std::shared_ptr<OfflineTtsBackend> backend)
    : m_voicesDirectory(std::move(dataDirectory) + "/voices")
    , m_backend(std::move(backend))
    , m_worker([this](std::stop_token stop) { runJobs(stop); })
{
}

PiperTTSEngine::~PiperTTSEngine()
{
    // Closing must come before joining: the worker ignores its stop token and leaves its loop only
    // when the channel is closed and empty.
    m_jobs.close();
    m_worker.join();
}

bool PiperTTSEngine::post(std::function<void()> job)
{
    return m_jobs.push(std::move(job));
}

void PiperTTSEngine::runJobs(std::stop_token)
{
    // Runs until the channel is closed and drained, so every queued caller
    // gets its answer.
    while (auto job = m_jobs.pop())
        (*job)();
}

void PiperTTSEngine::loadModels()
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_isInitialized)
            return;
        // Set under the same lock as the test, so two threads making the first call together still
        // queue a single load.
        m_isInitialized = true;
    }
    post([this] { load(); });
}

// Runs on the worker. Every way out passes through `markReady`, even when no voice was found,
// because callers of `synthesize` are blocked until then.
void PiperTTSEngine::load()
{
    auto start = std::chrono::steady_clock::now();
    const std::string espeakData = m_voicesDirectory + "/espeak-ng-data";
    if (!base::fileExists(espeakData)) {
        piperLog.info(fmt::format("espeak-ng-data not found at {} — Piper TTS unavailable", espeakData));
        markReady();
        return;
    }
    for (const auto& [key, model] : agentModels()) {
        const auto name = displayName(key);
        const auto modelPath = fmt::format("{}/{}.onnx", m_voicesDirectory, model);
        // Both files must exist: for "vello" these are vello_piper.onnx and vello_piper.onnx.json.
        if (!base::fileExists(modelPath) || !base::fileExists(modelPath + ".json")) {
            piperLog.info(fmt::format("Voice model not found for {}: {}.onnx", name, model));
            continue;
        }
        auto tokens = tokensFor(key, name);
        if (!tokens)
            continue;
        VoiceFiles files { modelPath, *tokens, espeakData };
        // Made before the cache lock is taken, so that `hasVoice` and the like are not held up by
        // a slow load.
        auto synthesiser = create(key, files);
        std::lock_guard lock(m_cacheLock);
        // Recorded even when creation failed, which lets `lazyLoad` try the same files again on a
        // later request.
        m_modelConfigs[key] = files;
        if (!synthesiser) {
            piperLog.warn(fmt::format("Failed to load voice for {}", name));
            continue;
        }
        m_models[key] = std::move(synthesiser);
        // A key in `m_models` has exactly one entry in this list, least recently used at the
        // front. Both change together under the cache lock.
        m_modelAccessOrder.push_back(key);
        piperLog.info(fmt::format("Loaded voice for {}", name));
    }
    std::size_t loaded = 0;
    {
        std::lock_guard lock(m_cacheLock);
        // The cap is applied after all voices were tried, so their file records exist for later
        // reloading. The map is walked in key order: with all six loaded, "ravu", "tulla" and
        // "vadi" are evicted and "vello", "yarrick" and "zader" stay.
        while (m_models.size() > maxLoadedModels) {
            auto oldest = m_modelAccessOrder.front();
            m_modelAccessOrder.erase(m_modelAccessOrder.begin());
            m_models.erase(oldest);
            piperLog.info(fmt::format("Evicted voice for {} (LRU cap at {})", displayName(oldest), maxLoadedModels));
        }
        loaded = m_models.size();
    }
    piperLog.info(fmt::format("Loaded {}/{} voices in {}ms (cap: {})", loaded, agentModels().size(), millisecondsSince(start), maxLoadedModels));
    markReady();
}

// A key without its own table borrows the fallback voice's. The cleaned copy is still named after
// the key: "tulla" may read yarrick_tokens.txt and write tulla_tokens_clean.txt. With neither
// table present the voice is left out.
std::optional<std::string> PiperTTSEngine::tokensFor(const std::string& key, const std::string& name) const
{
    auto tokens = fmt::format("{}/{}_tokens.txt", m_voicesDirectory, key);
    if (!base::fileExists(tokens))
        tokens = fmt::format("{}/{}_tokens.txt", m_voicesDirectory, fallbackAgentID);
    if (!base::fileExists(tokens)) {
        piperLog.warn(fmt::format("No tokens file for {} — skipping (sherpa-onnx requires tokens)", name));
        return std::nullopt;
    }
    return sanitisedTokens(tokens, fmt::format("{}/{}_tokens_clean.txt", m_voicesDirectory, key), name);
}

PiperTTSEngine::Synthesiser PiperTTSEngine::create(const std::string& key, const VoiceFiles& files) const
{
    auto tuned = tuning(key);
    OfflineTtsConfig config;
    config.vitsModel = files.modelPath;
    config.vitsTokens = files.tokens;
    config.vitsDataDir = files.dataDir;
    config.vitsNoiseScale = tuned.noiseScale;
    config.vitsNoiseScaleW = tuned.noiseScaleW;
    config.vitsLengthScale = tuned.lengthScale;
    return Synthesiser(m_backend->create(config));
}

void PiperTTSEngine::markReady()
{
    {
        std::lock_guard lock(m_stateLock);
        // Changed under the lock so that a waiter which has just seen false cannot miss the
        // notification. Nothing sets the flag back.
        m_isReady = true;
    }
    m_readyChanged.notify_all();
}

void PiperTTSEngine::waitUntilReady()
{
    std::unique_lock lock(m_stateLock);
    m_readyChanged.wait(lock, [this] { return m_isReady; });
}

// The two locks are taken one after the other, not nested. The rest of the engine does the same,
// so there is no lock order to keep.
bool PiperTTSEngine::isAvailable() const
{
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isReady)
            return false;
    }
    std::lock_guard lock(m_cacheLock);
    return !m_models.empty();
}

// Looks at memory only: an evicted voice counts as absent here although `synthesize` would
// recreate it.
bool PiperTTSEngine::hasVoice(std::string_view key) const
{
    std::lock_guard lock(m_cacheLock);
    return m_models.contains(std::string(key)) || m_models.contains(std::string(fallbackAgentID));
}

bool PiperTTSEngine::hasCustomVoice(std::string_view key) const
{
    std::lock_guard lock(m_cacheLock);
    return m_models.contains(std::string(key));
}

// The returned shared pointer keeps the synthesiser alive for its user even if the cache evicts it
// meanwhile.
PiperTTSEngine::Synthesiser PiperTTSEngine::cached(const std::string& key) const
{
    std::lock_guard lock(m_cacheLock);
    auto found = m_models.find(key);
    return found == m_models.end() ? nullptr : found->second;
}

void PiperTTSEngine::touchLRU(const std::string& key)
{
    std::lock_guard lock(m_cacheLock);
    // The old entry is removed first to keep keys unique: touching "vello" in vello, yarrick,
    // zader gives yarrick, zader, vello.
    std::erase(m_modelAccessOrder, key);
    m_modelAccessOrder.push_back(key);
}

// Remakes a voice that loading discovered but that is not in memory; null for a key with no
// recorded files or when creation fails again. Call it only after `cached` found nothing, since it
// appends to the usage order without removing an earlier entry.
PiperTTSEngine::Synthesiser PiperTTSEngine::lazyLoad(const std::string& key)
{
    std::optional<VoiceFiles> files;
    {
        std::lock_guard lock(m_cacheLock);
        if (auto found = m_modelConfigs.find(key); found != m_modelConfigs.end())
            files = found->second;
    }
    if (!files)
        return nullptr;
    auto synthesiser = create(key, *files);
    if (!synthesiser)
        return nullptr;
    {
        std::lock_guard lock(m_cacheLock);
        m_models[key] = synthesiser;
        m_modelAccessOrder.push_back(key);
        // The new key sits at the back, so it is not the one evicted: adding "tulla" to vello,
        // yarrick, zader drops "vello".
        while (m_models.size() > maxLoadedModels && !m_modelAccessOrder.empty()) {
            auto oldest = m_modelAccessOrder.front();
            m_modelAccessOrder.erase(m_modelAccessOrder.begin());
            m_models.erase(oldest);
        }
    }
    piperLog.info(fmt::format("Lazy-loaded voice for {}", displayName(key)));
    return synthesiser;
}

// Tries the key's own voice in memory, then from its files, and only then the fallback in the same
// two ways. An evicted voice therefore costs a reload rather than being replaced by another. The
// returned key tells which voice will really speak.
std::optional<PiperTTSEngine::Resolved> PiperTTSEngine::resolveModel(const std::string& key)
{
    const std::string fallback(fallbackAgentID);
    for (const auto& candidate : { key, fallback }) {
        if (auto synthesiser = cached(candidate)) {
            touchLRU(candidate);
            return Resolved { std::move(synthesiser), candidate };
        }
        if (auto synthesiser = lazyLoad(candidate))
            return Resolved { std::move(synthesiser), candidate };
    }
    return std::nullopt;
}

void PiperTTSEngine::warmup()
{
    // Queued behind a load that was posted earlier, so the job sees the voices that load produced.
    // It works on a copy of the map, to generate without the lock, and leaves the usage order as
    // it is.
    post([this] {
        std::vector<std::pair<std::string, Synthesiser>> voices;
        {
            std::lock_guard lock(m_cacheLock);
            voices.assign(m_models.begin(), m_models.end());
        }
        for (const auto& [key, synthesiser] : voices) {
            auto start = std::chrono::steady_clock::now();
            synthesiser->generate("warmup", 0, 1.0f);
            piperLog.info(fmt::format("Warmup for {}: {}ms", displayName(key), millisecondsSince(start)));
        }
    });
}

// Must not be called from a job on the worker, which would then wait for a job only it can run.
std::optional<std::string> PiperTTSEngine::synthesize(const std::string& text, const std::string& agentID, float speed)
{
    waitUntilReady();
    // The promise is shared because `std::function` needs a copyable callable and a promise can
    // only be moved.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto result = answer->get_future();
    // `text` and `agentID` are captured by reference, which holds only because this call stays
    // blocked in `result.get()` until the job has answered.
    bool queued = post([this, answer, &text, &agentID, speed] {
        auto voice = resolveModel(agentID);
        if (!voice) {
            // The caller may speak with another voice: whether speech failed is its to say.
            piperLog.debug("No voice loaded (not even fallback)");
            answer->set_value(std::nullopt);
            return;
        }
        answer->set_value(generate(*voice, text, agentID, speed));
    });
    // A refused job does not run, so waiting on the future would not end.
    if (!queued)
        return std::nullopt;
    return result.get();
}

std::optional<std::string> PiperTTSEngine::generate(const Resolved& voice, const std::string& text, const std::string& agentID, float speed)
{
    const auto name = displayName(agentID);
    auto start = std::chrono::steady_clock::now();
    auto audio = voice.synthesiser->generate(text, 0, speed);
    if (audio.samples.empty()) {
        piperLog.warn(fmt::format("Empty audio generated for {}", name));
        return std::nullopt;
    }
    // The rate the audio was made at: a header with another rate would play
    // it at the wrong pitch.
    int rate = audio.sampleRate > 0 ? audio.sampleRate : voice.synthesiser->sampleRate();
    // Last resort when neither the audio nor the synthesiser reports a rate; it also keeps the
    // duration below from dividing by zero.
    if (rate <= 0)
        rate = sampleRate;
    piperLog.info(fmt::format("{}{}: {}... → {} samples ({:.1f}s) in {}ms", name, voice.key == agentID ? "" : " [using Yarrick fallback]",
        text::characterPrefix(text, logHeadCharacters), audio.samples.size(),
        static_cast<double>(audio.samples.size()) / rate, millisecondsSince(start)));
    return floatSamplesToWAV(audio.samples, rate);
}

std::string PiperTTSEngine::floatSamplesToWAV(const std::vector<float>& samples, int rate)
{
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    const auto sampleRateValue = static_cast<std::uint32_t>(rate);
    std::string bytes;
    bytes.reserve(wavHeaderBytes + dataSize);
    bytes.append("RIFF");
    // The RIFF size counts everything after its own first 8 bytes, hence 44 - 8 = 36 plus the
    // data. 22050 samples make 44100 data bytes, a RIFF size of 44136 and a file of 44144 bytes.
    appendLittleEndian(bytes, 36 + dataSize, 4);
    bytes.append("WAVEfmt ");
    // The format chunk: its length of 16, format 1 for PCM, one channel, the sample rate, bytes
    // per second, bytes per frame and bits per sample. Going to stereo or another sample width
    // would change several of these together.
    appendLittleEndian(bytes, 16, 4);
    appendLittleEndian(bytes, 1, 2);
    appendLittleEndian(bytes, 1, 2);
    appendLittleEndian(bytes, sampleRateValue, 4);
    appendLittleEndian(bytes, sampleRateValue * 2, 4);
    appendLittleEndian(bytes, 2, 2);
    appendLittleEndian(bytes, 16, 2);
    bytes.append("data");
    appendLittleEndian(bytes, dataSize, 4);
    // The step through `std::uint16_t` keeps the two's complement bits: -1.0 becomes -32767, or
    // 0x8001, written as 01 80.
    for (float sample : samples)
        appendLittleEndian(bytes, static_cast<std::uint16_t>(pcmSample(sample)), 2);
    return bytes;
}

} // namespace kiv::voice
