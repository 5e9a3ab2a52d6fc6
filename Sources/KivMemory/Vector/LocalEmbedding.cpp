/*
 * Chooses an encoder for each text and returns the vector with the id of the encoder that made it,
 * since vectors of different encoders cannot be compared. An active setup model comes first, then
 * Ollama, and the built-in fallback serves when the chosen one gives nothing. Ollama's state comes
 * from two sources: periodic probes of its model list and the outcome of real embedding calls.
 * Both update the state under one mutex, which is not held while a probe or an embedding call
 * runs.
 */
#include "KivMemory/Vector/LocalEmbedding.h"

#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivBase/KIVLog.h"

#include <algorithm>
#include <utility>

namespace kiv::memory {

using base::KIVLog;

namespace {

OllamaEmbedding::Options withModelList(OllamaEmbedding::Options ollama, OllamaTagsCache* tags)
{
    // A list the caller has set wins; otherwise the embedding client gets the same one that the
    // probe asks.
    if (!ollama.installedModels)
        ollama.installedModels = tags;
    return ollama;
}

} // namespace

LocalEmbedding::LocalEmbedding(Options options)
    : m_ollama(withModelList(std::move(options.ollama), options.tags))
    , m_setupBrain(options.setupBridge)
    , m_tags(options.tags)
    , m_setupBridge(options.setupBridge)
    , m_now(std::move(options.now))
{
}

std::chrono::steady_clock::time_point LocalEmbedding::now() const
{
    // A supplied clock replaces the steady one in all probe and retry timing.
    return m_now ? m_now() : std::chrono::steady_clock::now();
}

bool LocalEmbedding::setupModelActive() const
{
    return m_setupBridge && m_setupBridge->isSetupModelActive();
}

LocalEmbedding::OllamaState LocalEmbedding::probe() const
{
    // Without a tags cache there is nothing to ask, and Ollama counts as unreachable.
    if (!m_tags || !m_tags->isAlive())
        return OllamaState::unreachable;
    // A list the server gives in another shape does not say the model is missing.
    return m_tags->listsModel(m_ollama.embeddingModel()).value_or(true) ? OllamaState::serving : OllamaState::modelMissing;
}

void LocalEmbedding::ensureProbed()
{
    {
        std::lock_guard lock(m_mutex);
        // A recent probe is reused until probeTTL has passed. The lock ends with this block, so
        // the probe below does not hold up other threads; two callers may therefore probe at the
        // same time.
        if (m_lastProbeAt && now() - *m_lastProbeAt < probeTTL && m_state != OllamaState::unknown)
            return;
    }
    noteProbed(probe());
}

void LocalEmbedding::noteProbed(OllamaState probed)
{
    std::lock_guard lock(m_mutex);
    m_lastProbeAt = now();
    const auto before = m_state;
    // A server that lists the model may still fail every call: only a call
    // that gives a vector brings a failed encoder back.
    if (before == OllamaState::failing && probed == OllamaState::serving)
        return;
    m_state = probed;
    // True for only one probe in the object's life, so the startup line appears at most once,
    // whatever state that probe found.
    const bool first = !std::exchange(m_startupLogEmitted, true);
    const auto& model = m_ollama.embeddingModel();
    // The fallback's id keeps its stored name, so vectors already made with
    // it still match; that name is another platform's and stays out of the log.
    const std::string fallback = "Embedding encoder: the built-in fallback";
    switch (probed) {
    case OllamaState::modelMissing:
        // Told once per absence: the flag is cleared when the model is seen again, so a later
        // removal is reported anew.
        if (!std::exchange(m_missingModelNamed, true))
            KIVLog::info(fallback + " — Ollama at " + m_ollama.baseURL() + " has no " + model + "; `ollama pull " + model
                    + "` installs it, and new memories are embedded with it from then on",
                kLogSubsystem);
        return;
    case OllamaState::unreachable:
        // The model server's own line tells that it does not answer.
        if (first)
            KIVLog::debug(fallback + " — Ollama unreachable, using the built-in hashed word and character n-gram encoder", kLogSubsystem);
        return;
    case OllamaState::serving:
        m_missingModelNamed = false;
        if (first)
            KIVLog::debug("Embedding encoder: ollama (" + model + ")", kLogSubsystem);
        else if (before == OllamaState::unreachable)
            KIVLog::debug("Embedding encoder: ollama (" + model + ") — Ollama answers again", kLogSubsystem);
        else if (before == OllamaState::modelMissing)
            KIVLog::info("Embedding encoder: ollama (" + model + ") — the model is installed now", kLogSubsystem);
        return;
    // A probe does not return these two; they are listed to complete the switch.
    case OllamaState::unknown:
    case OllamaState::failing:
        return;
    }
}

void LocalEmbedding::reprobe()
{
    std::lock_guard lock(m_mutex);
    // Only the time is forgotten. The state stays, so the next probe can still log a change from
    // it, and a failing encoder stays failing until a call succeeds or a probe finds something
    // worse.
    m_lastProbeAt.reset();
}

bool LocalEmbedding::ollamaAvailable()
{
    // Runs before the lock because it takes m_mutex itself.
    ensureProbed();
    std::lock_guard lock(m_mutex);
    return m_state == OllamaState::serving;
}

std::string LocalEmbedding::activeEncoderID()
{
    if (setupModelActive())
        return setupBrainEncoderID;
    // A failing encoder counts as unavailable here, so the id is the fallback's even while the
    // server lists the model.
    return ollamaAvailable() ? m_ollama.embeddingModel() : FallbackSentenceEmbedding::encoderID;
}

std::vector<std::string> LocalEmbedding::retrievalEncoderIDs()
{
    if (setupModelActive())
        return { setupBrainEncoderID };
    if (!ollamaAvailable())
        return { FallbackSentenceEmbedding::encoderID };
    // Memories embedded under the default model stay searchable after a switch. With
    // "qwen3-embedding:0.6b" active the list holds that name and "nomic-embed-text"; with the
    // default active it holds one name.
    std::vector<std::string> ids { m_ollama.embeddingModel() };
    auto legacyDefault = EmbeddingModel::defaultModel().name;
    if (ids.front() != legacyDefault)
        ids.push_back(legacyDefault);
    return ids;
}

void LocalEmbedding::markOllamaFailed()
{
    std::lock_guard lock(m_mutex);
    // When several calls fail together, only the first sets the retry time; the others must not
    // push it back. A state already set by a probe to unreachable or missing is kept as well.
    if (m_state == OllamaState::failing || m_state == OllamaState::unreachable || m_state == OllamaState::modelMissing)
        return;
    // The failed call told the server's outage; the encoder's switch is a trace.
    KIVLog::debug("Embedding encoder: ollama path failed mid-call — switching to the built-in fallback", kLogSubsystem);
    m_state = OllamaState::failing;
    m_retryDelay = probeTTL;
    m_retryAt = now() + m_retryDelay;
    // Counts as a fresh look at the server, so the next probe waits a full probeTTL.
    m_lastProbeAt = now();
}

// One call at a time retries a failed encoder; the others keep to the
// fallback until it has answered.
LocalEmbedding::OllamaUse LocalEmbedding::claimOllamaUse()
{
    ensureProbed();
    std::lock_guard lock(m_mutex);
    if (m_state == OllamaState::serving)
        return OllamaUse::yes;
    if (m_state != OllamaState::failing || now() < m_retryAt)
        return OllamaUse::no;
    // The next retry time moves on before the call is made, which is how other callers are turned
    // away meanwhile. The wait starts at probeTTL and doubles with each claim: once, twice, then
    // four times probeTTL, up to kLongestRetryDelay.
    m_retryDelay = std::min(kLongestRetryDelay, m_retryDelay * 2);
    m_retryAt = now() + m_retryDelay;
    return OllamaUse::retry;
}

void LocalEmbedding::noteEmbeddedAgain()
{
    std::lock_guard lock(m_mutex);
    // A probe may have changed the state while the retry was running; its finding then stands.
    if (m_state != OllamaState::failing)
        return;
    m_state = OllamaState::serving;
    m_retryDelay = std::chrono::seconds(0);
    KIVLog::debug("Embedding encoder: ollama (" + m_ollama.embeddingModel() + ") — Ollama embeds again", kLogSubsystem);
}

std::optional<LocalEmbedding::LabelledVector> LocalEmbedding::embedWith(std::string_view text,
    const std::function<std::optional<EmbeddingVector>()>& ollamaCall)
{
    auto fallback = [&]() -> std::optional<LabelledVector> {
        auto vector = m_apple.embed(text);
        if (!vector)
            return std::nullopt;
        return LabelledVector { std::move(*vector), FallbackSentenceEmbedding::encoderID };
    };
    // While the setup model is active, Ollama is neither probed nor called here, and a failed
    // setup embedding leaves Ollama's state alone.
    if (setupModelActive()) {
        if (auto vector = m_setupBrain.embed(text))
            return LabelledVector { std::move(*vector), setupBrainEncoderID };
        return fallback();
    }
    const auto use = claimOllamaUse();
    if (use == OllamaUse::no)
        return fallback();
    // The call runs without the mutex, so a slow server does not block other callers' state
    // checks.
    if (auto vector = ollamaCall()) {
        if (use == OllamaUse::retry)
            noteEmbeddedAgain();
        // The label has to name the encoder that really made this vector, which activeEncoderID,
        // asked separately, might not.
        return LabelledVector { std::move(*vector), m_ollama.embeddingModel() };
    }
    // A retry that fails leaves the encoder as it was, quietly; its next try is already later.
    if (use == OllamaUse::yes)
        markOllamaFailed();
    // The caller still gets a vector for this text. The result is empty only when the fallback has
    // nothing to embed either.
    return fallback();
}

std::optional<EmbeddingVector> LocalEmbedding::embed(std::string_view text)
{
    auto labelled = embedLabelled(text);
    return labelled ? std::optional(std::move(labelled->vector)) : std::nullopt;
}

std::optional<LocalEmbedding::LabelledVector> LocalEmbedding::embedLabelled(std::string_view text)
{
    return embedWith(text, [&] { return m_ollama.embed(text); });
}

std::optional<EmbeddingVector> LocalEmbedding::timedEmbed(std::string_view text, double timeout)
{
    // The timeout bounds the Ollama call only; a setup model or the fallback runs without it.
    auto labelled = embedWith(text, [&] { return m_ollama.timedEmbed(text, timeout); });
    return labelled ? std::optional(std::move(labelled->vector)) : std::nullopt;
}

} // namespace kiv::memory
