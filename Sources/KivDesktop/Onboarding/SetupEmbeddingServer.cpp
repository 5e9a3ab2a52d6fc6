/*
 * Turns text into an embedding vector by posting it to a local model server, a child process
 * launched on first need. embed asks ensureRunning for an endpoint, which returns the live one,
 * waits for a start already under way, or runs spawnAndWait to launch and poll until healthy. The
 * child, endpoint and start bookkeeping sit in one State under its mutex, which is released during
 * the slow launch. The generation number ties that unlocked work back to the state: shutdown
 * raises it, and an outdated start then publishes nothing.
 */
#include "KivOnboarding/SetupEmbeddingServer.h"

#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <cmath>
#include <fmt/format.h>

namespace kiv::onboarding {

SetupEmbeddingServer::SetupEmbeddingServer(Options options)
    : m_options(options)
    , m_pause(options.scheduler, options.mainQueue)
{
}

SetupEmbeddingServer::~SetupEmbeddingServer()
{
    shutdown();
}

std::string SetupEmbeddingServer::url(std::string_view path) const
{
    return fmt::format("http://127.0.0.1:{}{}", m_options.port, path);
}

std::optional<std::vector<float>> SetupEmbeddingServer::embed(std::string_view text)
{
    auto trimmed = text::trimmedWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    auto endpoint = ensureRunning();
    if (!endpoint)
        return std::nullopt;
    http::HttpRequest request { .method = "POST", .url = endpoint->url, .body = json::dump(json::Value { { "content", trimmed } }) };
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Authorization", "Bearer " + endpoint->key);
    http::RequestOptions limits { .connectTimeout = kHealthTimeout, .idleTimeout = kEmbeddingTimeout, .absoluteTimeout = kEmbeddingTimeout,
        .maxBodyBytes = kMaxAnswerBytes };
    auto answer = m_options.http.sendReadingRefusals(request, limits);
    if (!answer || answer->status != 200)
        return std::nullopt;
    auto vector = vectorIn(answer->body);
    if (!vector || static_cast<int>(vector->size()) != m_options.dimension)
        return std::nullopt;
    // A number beyond float range can turn into infinity when narrowed, and one such element would
    // spoil any similarity computed from the vector.
    for (float value : *vector)
        if (!std::isfinite(value))
            return std::nullopt;
    return vector;
}

// Takes the vector flat or nested: [{"embedding": [[0.6, 0.8]]}] and [{"embedding": [0.6, 0.8]}]
// both give {0.6, 0.8}. Of several rows the first is used. Elements that are not numbers are
// skipped, which shortens the result, so embed's length check matters.
std::optional<std::vector<float>> SetupEmbeddingServer::vectorIn(std::string_view body)
{
    auto parsed = json::parse(body, { .maxBytes = kMaxAnswerBytes });
    if (!parsed || !parsed->is_array() || parsed->empty() || !(*parsed)[0].is_object())
        return std::nullopt;
    const auto& first = (*parsed)[0];
    auto found = first.find("embedding");
    if (found == first.end() || !found->is_array())
        return std::nullopt;
    const json::Value* numbers = &*found;
    if (!found->empty() && (*found)[0].is_array())
        numbers = &(*found)[0];
    std::vector<float> vector;
    for (const auto& element : *numbers)
        if (element.is_number())
            vector.push_back(element.get<float>());
    return vector;
}

bool SetupEmbeddingServer::isHealthy(int status, std::string_view body)
{
    // A plain substring test: {"status":"ok"} passes with status 200, while "okay" does not, as
    // the closing quote must follow.
    return status == 200 && body.find("\"ok\"") != std::string_view::npos;
}

std::optional<SetupEmbeddingServer::Endpoint> SetupEmbeddingServer::ensureRunning()
{
    auto& state = *m_state;
    // Declared before the lock so that it is destroyed after the lock is released; the dead
    // child's cleanup then never holds up other callers.
    std::optional<process::ChildProcess> ended;
    std::unique_lock lock(state.mutex);
    if (state.process && state.process->tryWait()) {
        ended = std::move(state.process);
        // Moving out of an optional leaves it engaged, so it must be emptied by hand or the checks
        // below would still see a process.
        state.process.reset();
        state.endpoint.reset();
    }
    if (state.endpoint && state.process)
        return state.endpoint;
    if (state.starting) {
        auto generation = state.generation;
        // The wait also ends when the generation moves on, since a shutdown followed by a new
        // start could leave starting true again. The result is taken only if the start waited for
        // has recorded one: a caller waiting on start 5 gets nothing when shutdown makes it 6
        // first.
        state.changed.wait(lock, [&] { return !state.starting || state.generation != generation; });
        if (state.lastStartGeneration == generation)
            return state.lastStart;
        return std::nullopt;
    }
    state.starting = true;
    auto generation = ++state.generation;
    // spawnAndWait locks the same non-recursive mutex and may take the whole startup deadline, so
    // it must run unlocked.
    lock.unlock();
    auto started = spawnAndWait(generation);
    lock.lock();
    // After a shutdown the starting flag may belong to a newer start, which an outdated one must
    // not clear. A failed start is recorded too, so its waiters return empty instead of launching
    // one by one.
    if (state.generation == generation) {
        state.starting = false;
        state.lastStartGeneration = generation;
        state.lastStart = started;
    }
    state.changed.notify_all();
    return started;
}

std::optional<SetupEmbeddingServer::Endpoint> SetupEmbeddingServer::spawnAndWait(std::uint64_t generation)
{
    auto server = m_options.brain.runtime().serverPath();
    if (!server)
        return std::nullopt;
    auto model = m_options.brain.modelPath();
    if (!model)
        return std::nullopt;
    Endpoint endpoint { url("/embedding"), base::hexEncode(base::secureRandomBytes(kKeyBytes)) };
    auto child = process::ChildProcess::spawn({ .program = *server,
        .arguments = { "-m", *model, "--embedding", "--pooling", "mean", "--embd-normalize", "2", "--host", "127.0.0.1", "--port",
            std::to_string(m_options.port), "-t", "4", "-ngl", "0", "-np", "1", "--log-disable", "--api-key", endpoint.key },
        .output = process::OutputMode::Null,
        .error = process::OutputMode::Null });
    if (!child)
        return std::nullopt;
    auto& state = *m_state;
    // Read before the generation check on purpose. shutdown raises the generation first and
    // interrupts second, so a shutdown missed by the check interrupts after this epoch was taken.
    auto pauses = m_pause.epoch();
    {
        std::lock_guard lock(state.mutex);
        if (state.generation != generation)
            return std::nullopt;
        state.process = std::move(*child);
    }
    auto deadline = m_options.scheduler.now() + kStartupDeadline;
    while (m_options.scheduler.now() < deadline && childRunning()) {
        // The child is checked again after the probe because it may have exited meanwhile while
        // another process answered on the port.
        if (probeHealthy(endpoint.key) && childRunning()) {
            std::lock_guard lock(state.mutex);
            if (state.generation != generation)
                return std::nullopt;
            state.endpoint = endpoint;
            return endpoint;
        }
        if (!waitForTick(generation, pauses))
            return std::nullopt;
    }
    std::optional<process::ChildProcess> failed;
    std::lock_guard lock(state.mutex);
    // With a changed generation the stored process may be a newer start's child, so it is left
    // alone.
    if (state.generation == generation)
        failed = std::exchange(state.process, std::nullopt);
    return std::nullopt;
}

bool SetupEmbeddingServer::childRunning()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->process && !m_state->process->tryWait();
}

bool SetupEmbeddingServer::probeHealthy(const std::string& key)
{
    http::HttpRequest request { .method = "GET", .url = url("/health") };
    request.headers.add("Authorization", "Bearer " + key);
    http::RequestOptions limits { .connectTimeout = kHealthTimeout, .idleTimeout = kHealthTimeout, .absoluteTimeout = kHealthTimeout,
        .maxBodyBytes = kMaxAnswerBytes };
    auto answer = m_options.http.sendReadingRefusals(request, limits);
    return answer && isHealthy(answer->status, answer->body);
}

bool SetupEmbeddingServer::waitForTick(std::uint64_t generation, std::uint64_t pauses)
{
    if (!m_pause.wait(kHealthInterval, pauses))
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->generation == generation;
}

void SetupEmbeddingServer::shutdown()
{
    std::optional<process::ChildProcess> ending;
    {
        std::lock_guard lock(m_state->mutex);
        ending = std::exchange(m_state->process, std::nullopt);
        m_state->endpoint.reset();
        m_state->starting = false;
        m_state->lastStart.reset();
        // Raised under the same lock that clears the state, so no start can publish between the
        // two. Clearing starting lets the next embed launch at once without waiting for the
        // abandoned start to unwind.
        ++m_state->generation;
        m_state->changed.notify_all();
    }
    m_pause.interrupt();
    if (ending)
        ending->requestTermination();
}

} // namespace kiv::onboarding
