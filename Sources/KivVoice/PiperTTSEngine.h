#pragma once

#include "KivBase/Channel.h"
#include "KivVoice/OfflineTtsBackend.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::voice {

// The offline Piper voices: turns a sentence into a WAV file in memory with
// the voice of a persona or a named voice. Finds the voice files in
// `<data>/voices` once, at the first `loadModels`, keeps at most three
// synthesisers in memory (least recently used evicted, recreated on demand)
// and speaks with the "yarrick" voice when the asked one has no model.
// Loading, warm-up and every generation run one after the other on the
// engine's own worker thread; callers of `synthesize` wait for their turn.
// One per process, made where the program is composed.
class PiperTTSEngine {
public:
    // The rate of the fake voices and of durations when a backend reports
    // none; a WAV header always carries the rate the audio was made at.
    static constexpr int sampleRate = 22050;
    static constexpr std::string_view fallbackAgentID = "yarrick";
    static constexpr std::size_t maxLoadedModels = 3;
    static constexpr std::string_view logSubsystem = "PiperTTS";

    // Voice key (persona id or voice name) to model base name; "ravu" shares
    // "tulla"'s model.
    static const std::map<std::string, std::string>& agentModels();

    // `dataDirectory` holds the `voices` folder, which nobody here creates.
    PiperTTSEngine(std::string dataDirectory, std::shared_ptr<OfflineTtsBackend> backend);
    // Finishes the jobs already queued, then stops the worker.
    ~PiperTTSEngine();
    PiperTTSEngine(const PiperTTSEngine&) = delete;
    PiperTTSEngine& operator=(const PiperTTSEngine&) = delete;

    // Starts loading on the first call and returns at once; later calls do
    // nothing, so voices added afterwards need a restart.
    void loadModels();
    // Loading has finished and at least one voice is in memory.
    bool isAvailable() const;
    // The key's own voice or the fallback voice is in memory.
    bool hasVoice(std::string_view key) const;
    // The key's own voice is in memory.
    bool hasCustomVoice(std::string_view key) const;
    // Queues one throw-away generation per voice in memory, so the first real
    // sentence does not pay the first-run cost.
    void warmup();

    // A WAV file of `text` spoken in the voice of `agentID` (the fallback
    // voice when it has none), or nothing when no voice can speak it. Waits
    // for loading to finish first; `text` goes to the voice unchanged.
    std::optional<std::string> synthesize(const std::string& text, const std::string& agentID, float speed);

    // 16-bit mono PCM with a 44-byte header; samples are held to -1...1,
    // scaled by 32767 and truncated toward zero.
    static std::string floatSamplesToWAV(const std::vector<float>& samples, int sampleRate);

private:
    using Synthesiser = std::shared_ptr<OfflineTts>;

    // The files a discovered voice was made from, kept to remake it.
    struct VoiceFiles {
        std::string modelPath;
        std::string tokens;
        std::string dataDir;
    };

    struct Resolved {
        Synthesiser synthesiser;
        std::string key;
    };

    // False once the engine is going away.
    bool post(std::function<void()> job);
    void runJobs(std::stop_token stop);

    void load();
    std::optional<std::string> tokensFor(const std::string& key, const std::string& displayName) const;
    Synthesiser create(const std::string& key, const VoiceFiles& files) const;
    void markReady();
    void waitUntilReady();

    std::optional<Resolved> resolveModel(const std::string& key);
    void touchLRU(const std::string& key);
    Synthesiser lazyLoad(const std::string& key);
    Synthesiser cached(const std::string& key) const;
    std::optional<std::string> generate(const Resolved& voice, const std::string& text, const std::string& agentID, float speed);

    const std::string m_voicesDirectory;
    const std::shared_ptr<OfflineTtsBackend> m_backend;

    mutable std::mutex m_stateLock;
    std::condition_variable m_readyChanged;
    bool m_isInitialized { false };
    bool m_isReady { false };

    // Changed only on the worker; read elsewhere under the lock.
    mutable std::mutex m_cacheLock;
    std::map<std::string, Synthesiser> m_models;
    std::vector<std::string> m_modelAccessOrder;
    std::map<std::string, VoiceFiles> m_modelConfigs;

    Channel<std::function<void()>> m_jobs;
    std::jthread m_worker;
};

} // namespace kiv::voice
