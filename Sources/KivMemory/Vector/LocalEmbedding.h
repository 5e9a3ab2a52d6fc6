#pragma once

#include "KivMemory/Vector/FallbackSentenceEmbedding.h"
#include "KivMemory/Vector/OllamaEmbedding.h"
#include "KivMemory/Vector/SetupBrainEmbeddingBridge.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

class OllamaTagsCache;

// Chooses the encoder that embeds memories and queries: the setup model
// while the desktop says it is the active local model, else the Ollama model
// while the server answers and lists it (probed at most every 30 seconds),
// else the on-device fallback. A failed Ollama call switches to the fallback
// at once, for that call and until a later call shows Ollama embedding again:
// such a call is tried 30 seconds after the failure, then twice as long after
// each further one, up to half an hour, so a server that lists the model but
// cannot run it never swings the encoder (and the index with it) back and forth.
class LocalEmbedding {
public:
    static constexpr const char* kLogSubsystem = "ZuZ·Index";
    static constexpr std::chrono::seconds probeTTL { 30 };
    static constexpr std::chrono::seconds kLongestRetryDelay { 1800 };

    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        OllamaEmbedding::Options ollama;
        // Whether the server answers; without one it counts as unreachable.
        OllamaTagsCache* tags { nullptr };
        // The desktop's slots; without one the setup model is never active.
        const SetupBrainEmbeddingBridge* setupBridge { nullptr };
        SteadyClock now {};
    };

    explicit LocalEmbedding(Options options);

    std::string activeEncoderID();
    // The encoder ids whose stored vectors compare with new query vectors.
    std::vector<std::string> retrievalEncoderIDs();
    void ensureProbed();
    // The next use asks the server again, however recent the last probe.
    void reprobe();
    void markOllamaFailed();
    std::optional<EmbeddingVector> embed(std::string_view text);
    // A vector with the id of the encoder that really made it: a failed
    // Ollama call falls back to the built-in encoder, and asking
    // activeEncoderID() afterwards may probe Ollama alive again.
    struct LabelledVector {
        EmbeddingVector vector;
        std::string encoderID;
    };
    std::optional<LabelledVector> embedLabelled(std::string_view text);
    // `timeout` seconds bound the Ollama call only.
    std::optional<EmbeddingVector> timedEmbed(std::string_view text, double timeout);

    OllamaEmbedding& ollama() { return m_ollama; }

private:
    // What the last probe or call showed of the Ollama encoder.
    enum class OllamaState {
        unknown,
        serving,
        unreachable,
        // The server answers but does not list the embedding model.
        modelMissing,
        // A call failed while the server listed the model.
        failing,
    };
    enum class OllamaUse {
        no,
        yes,
        // A failed encoder's retry: only a vector brings it back.
        retry,
    };

    std::optional<LabelledVector> embedWith(std::string_view text, const std::function<std::optional<EmbeddingVector>()>& ollamaCall);
    bool setupModelActive() const;
    bool ollamaAvailable();
    OllamaState probe() const;
    OllamaUse claimOllamaUse();
    void noteProbed(OllamaState probed);
    void noteEmbeddedAgain();
    std::chrono::steady_clock::time_point now() const;

    OllamaEmbedding m_ollama;
    FallbackSentenceEmbedding m_apple;
    SetupBrainEmbedding m_setupBrain;
    OllamaTagsCache* m_tags;
    const SetupBrainEmbeddingBridge* m_setupBridge;
    SteadyClock m_now;

    std::mutex m_mutex;
    OllamaState m_state { OllamaState::unknown };
    std::optional<std::chrono::steady_clock::time_point> m_lastProbeAt;
    std::chrono::steady_clock::time_point m_retryAt {};
    std::chrono::seconds m_retryDelay { 0 };
    bool m_startupLogEmitted { false };
    // The missing model is named once until the model serves.
    bool m_missingModelNamed { false };
};

} // namespace kiv::memory
