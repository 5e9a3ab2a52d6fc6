/*
 * Keeps the picture of the local Ollama server that the model pickers read, and starts that server
 * on request. The regular loop and a wake-up both go through refresh(), which fetches the tag list
 * off the main thread, publishes the result and then runs the caller's continuation. Publishing
 * updates the outage record before the fields and emits the signal last. A generation number ties
 * each loop to the start() that began it, and a wake number keeps the waits of overlapping
 * wake-ups apart.
 */
#include "KivDesktop/Hosts/LLMCatalog.h"

#include "KivOnboarding/OllamaInstaller.h"
#include "KivBase/Json.h"
#include "KivBase/ServerOutage.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace kiv::desktop {

OllamaProbe ollamaProbeFrom(const http::HttpResult<http::HttpResponse>& answer)
{
    auto failed = [](std::string why) { return OllamaProbe { .running = false, .models = {}, .failure = std::move(why) }; };
    if (!answer)
        return failed(brain::ollamaMissCause(answer.error()));
    auto reading = brain::readTagsAnswer(answer->status, answer->headers, answer->body);
    // This is checked before the missing model list, so a foreign server is named instead of being
    // reported by its status alone. The failure text is built first because the next line moves
    // the name away.
    if (reading.notOllama) {
        auto probe = failed("what answers is not Ollama (" + *reading.notOllama + ")");
        probe.notOllama = std::move(reading.notOllama);
        return probe;
    }
    if (!reading.models)
        return failed(fmt::format("it answered HTTP {}", answer->status));
    OllamaProbe probe { .running = true, .models = std::move(*reading.models), .failure = {} };
    std::sort(probe.models.begin(), probe.models.end());
    return probe;
}

const std::vector<CloudModel>& LLMCatalog::cloudModels()
{
    static const std::vector<CloudModel> models {
        { "claude-opus-4-8", "Claude Opus 4.8", "Anthropic" },
        { "claude-opus-4-7", "Claude Opus 4.7", "Anthropic" },
        { "claude-sonnet-4-6", "Claude Sonnet 4.6", "Anthropic" },
        { "claude-haiku-4-5", "Claude Haiku 4.5", "Anthropic" },
        { "gpt-4o", "GPT-4o", "OpenAI" },
        { "gpt-4o-mini", "GPT-4o mini", "OpenAI" },
        { "grok-3", "Grok 3", "xAI" },
        { "grok-3-mini", "Grok 3 Mini", "xAI" },
        { "gemini-2.0-flash", "Gemini 2 Flash", "Google" },
    };
    return models;
}

const std::vector<std::string>& LLMCatalog::localModelPriority()
{
    static const std::vector<std::string> prefixes { "gemma4", "gemma3", "qwen3", "qwen2.5", "llama3.3", "llama3.2", "mistral", "phi4" };
    return prefixes;
}

std::vector<std::string> LLMCatalog::defaultServerPaths()
{
    return { "/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/Applications/Ollama.app/Contents/Resources/ollama" };
}

// Family rank decides before the name does. From "llama3.2:3b", "qwen3:14b" and "qwen3:8b" the
// qwen3 family wins, and within it "qwen3:8b", because names compare as text and '8' sorts after
// '1'.
std::optional<std::string> LLMCatalog::preferredLocalModel(const std::vector<std::string>& names)
{
    for (const auto& prefix : localModelPriority()) {
        std::optional<std::string> best;
        for (const auto& name : names) {
            auto lowered = text::lowercased(name);
            // The prefix must be the whole name or end at the colon before the tag, so "qwen3:8b"
            // belongs to qwen3 but "qwen3.5:9b" does not.
            bool inFamily = lowered == prefix || (lowered.starts_with(prefix) && lowered.size() > prefix.size() && lowered[prefix.size()] == ':');
            if (inFamily && (!best || *best < name))
                best = name;
        }
        if (best)
            return best;
    }
    if (names.empty())
        return std::nullopt;
    return names.front();
}

LLMCatalog::LLMCatalog(std::string ollamaBaseURL, Scheduler& scheduler, MainQueue& mainQueue, std::vector<std::string> serverPaths, QObject* parent)
    : QObject(parent)
    , m_baseURL(ollamaBaseURL)
    , m_tagsURL(fmt::format("{}/api/tags", ollamaBaseURL))
    , m_scheduler(scheduler)
    , m_serverPaths(std::move(serverPaths))
    , m_work(mainQueue)
{
    base::ServerOutage::describe(m_baseURL, brain::OllamaManager::serverDescription(m_baseURL));
}

void LLMCatalog::start()
{
    if (m_looping)
        return;
    m_looping = true;
    loopStep(++m_generation);
}

void LLMCatalog::stop()
{
    // A probe in flight is not interrupted and still publishes its result, but its continuation
    // sees the changed generation. After start (1), stop (2) and start (3), the probe of
    // generation 1 finds the loop running, yet schedules nothing, so two loops never run side by
    // side.
    m_looping = false;
    ++m_generation;
    m_nextProbe.cancel();
}

void LLMCatalog::loopStep(std::uint64_t generation)
{
    refresh([this, generation] {
        if (!m_looping || generation != m_generation)
            return;
        // The next wait begins only once this probe has been published, so the loop's own probes
        // cannot overlap; a slow answer moves the beat back.
        m_nextProbe = m_scheduler.schedule(kProbeInterval, [this, generation] { loopStep(generation); });
    });
}

void LLMCatalog::refresh(std::function<void()> done)
{
    http::RequestOptions options;
    options.connectTimeout = kProbeTimeout;
    options.idleTimeout = kProbeTimeout;
    options.absoluteTimeout = kProbeTimeout;
    options.maxBodyBytes = kMaxTagsBytes;
    // A failed request also becomes a probe, so `done` runs for it too, and after publish(), so
    // that it reads the new state. The job uses the client and the URL of this object; m_work is
    // declared last and therefore destroyed before them.
    m_work.run([this, options] { return ollamaProbeFrom(m_http.sendReadingRefusals({ .method = "GET", .url = m_tagsURL }, options)); },
        [this, done = std::move(done)](OllamaProbe probe) {
            publish(std::move(probe));
            if (done)
                done();
        });
}

void LLMCatalog::publish(OllamaProbe probe)
{
    // This needs the probe whole, before its models are moved out below. A probe that failed
    // carries no models, so the list empties as soon as one misses, even while the outage record
    // still waits for a second miss.
    tellLiveness(probe);
    m_ollamaRunning = probe.running;
    m_notOllama = probe.notOllama ? std::optional(brain::notOllamaSentence(m_baseURL, *probe.notOllama)) : std::nullopt;
    m_localModels = std::move(probe.models);
    Q_EMIT probed();
}

void LLMCatalog::tellLiveness(const OllamaProbe& probe)
{
    static constexpr std::string_view kPart = "the model list's probe";
    if (probe.running) {
        m_answeredOnce = true;
        m_missedProbes = 0;
        if (auto back = base::ServerOutage::answered(m_baseURL, kPart))
            base::ServerOutage::write(*back);
        return;
    }
    // Something answers there: the brain names what it is, and it is no outage.
    if (probe.notOllama)
        return;
    // After an answer, the first miss counts 1, which is below 2, and stays quiet; the second
    // reaches 2 and is reported. A server that has not answered yet is reported at its first miss.
    if (m_answeredOnce && ++m_missedProbes < kMissedProbesBeforeAway)
        return;
    if (!base::ServerOutage::isAway(m_baseURL))
        base::ServerOutage::write(base::ServerOutage::away(m_baseURL, kPart, probe.failure));
}

void LLMCatalog::wakeUp(WakeAnswer answer)
{
    // This trusts the last published probe and answers before wakeUp() returns; the other path
    // answers later, from a probe's continuation.
    if (m_ollamaRunning) {
        answer(true);
        return;
    }
    m_lastWakeAttempt = m_scheduler.now();
    // The launch reports no result. If no program is found or the spawn fails, the probes still
    // run, and the answer is no after the sixth.
    launchServer();
    wakeProbe(m_nextWake++, 1, std::move(answer));
}

void LLMCatalog::wakeProbe(std::uint64_t wake, int attempt, WakeAnswer answer)
{
    m_wakeWaits[wake] = m_scheduler.schedule(kWakeProbeDelay, [this, wake, attempt, answer = std::move(answer)]() mutable {
        refresh([this, wake, attempt, answer = std::move(answer)]() mutable {
            // With a 1 s wait and a probe limit of 2 s, six attempts take about 18 s at most. The
            // wait's entry is removed before the answer is given, so the map holds only wake-ups
            // still under way.
            if (m_ollamaRunning || attempt == kWakeProbes) {
                m_wakeWaits.erase(wake);
                answer(m_ollamaRunning);
                return;
            }
            wakeProbe(wake, attempt + 1, std::move(answer));
        });
    });
}

void LLMCatalog::launchServer()
{
    // A child started earlier that has not exited is left to come up, so repeated wake-ups do not
    // start a second one.
    if (m_server && !m_server->tryWait())
        return;
    auto executable = onboarding::findOllamaProgram(m_serverPaths);
    if (!executable)
        return;
    process::SpawnOptions options;
    options.program = *executable;
    options.arguments = { "serve" };
    options.output = process::OutputMode::Null;
    options.error = process::OutputMode::Null;
    auto child = process::ChildProcess::spawn(options);
    if (!child) {
        m_server.reset();
        return;
    }
    m_server = std::move(*child);
}

QStringList LLMCatalog::localModelsList() const
{
    QStringList names;
    for (const auto& name : m_localModels)
        names.append(QString::fromStdString(name));
    return names;
}

} // namespace kiv::desktop

// Compiled here rather than in the shared moc unit, where Qt would come
// before the brain headers of other files.
#include "moc_LLMCatalog.cpp"
