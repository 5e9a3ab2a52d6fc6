#include "KivReranker/LlamaServerReranker.h"

#include "KivBase/KIVLog.h"
#include "KivReranker/RerankerHttp.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivHttp/HttpClient.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivProcess/Executable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace kiv::reranker {

namespace {

constexpr std::chrono::milliseconds healthAttemptTimeout { 1000 };
constexpr std::chrono::milliseconds healthRetryPause { 200 };
constexpr std::chrono::milliseconds serverStopGrace { 2000 };
constexpr int httpOK = 200;

void warn(const std::string& line)
{
    base::KIVLog::warn(line, "LlamaServerReranker");
}

// index is a position in the documents array that was sent, not a candidate id.
struct Scored {
    std::int64_t index;
    double score;
};

std::optional<std::vector<Scored>> scoresOf(const http::HttpResponse& response)
{
    if (response.status != httpOK)
        return std::nullopt;
    auto body = kiv::json::parse(response.body);
    if (!body || !body->is_object())
        return std::nullopt;
    auto results = body->find("results");
    if (results == body->end() || !results->is_array())
        return std::nullopt;
    std::vector<Scored> scored;
    for (const auto& result : *results) {
        if (!result.is_object())
            continue;
        auto index = json::integerIfPresent(result, "index");
        if (!index)
            continue;
        // An entry without a relevance_score is kept and sorts as 0.0, while one without an index
        // is dropped, since it cannot be matched to a candidate.
        scored.push_back({ *index, json::numberIfPresent(result, "relevance_score").value_or(0.0) });
    }
    return scored;
}

} // namespace

LlamaServerReranker::Options LlamaServerReranker::Options::fromSettings(const defaults::UserDefaults& settings, const std::string& homeDirectory)
{
    Options options;
    options.modelPath = homeDirectory + "/.kiv/models/Qwen3-Reranker-0.6B-Q4_K_M.gguf";
    // An empty stored path counts as unset, so the default stays.
    if (auto path = settings.stringForKey(llamaServerPathKey); path && !path->empty())
        options.llamaServerPath = *path;
    if (auto path = settings.stringForKey(modelPathKey); path && !path->empty())
        options.modelPath = *path;
    return options;
}

LlamaServerReranker::LlamaServerReranker(Options options)
    : m_options(std::move(options))
{
}

LlamaServerReranker::~LlamaServerReranker()
{
    shutdown();
}

void LlamaServerReranker::shutdown()
{
    std::lock_guard lock(m_stateMutex);
    if (m_serverProcess)
        m_serverProcess->terminate(serverStopGrace);
    m_serverProcess.reset();
    m_serverIsReady = false;
}

std::vector<std::string> LlamaServerReranker::serverArguments() const
{
    return { "-m", m_options.modelPath, "--reranking", "--pooling", "rank", "--embedding", "--port", std::to_string(m_options.port), "-c",
        std::to_string(m_options.contextLength), "-ngl", std::to_string(m_options.ngl), "--log-disable" };
}

std::string LlamaServerReranker::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_options.port) + std::string(path);
}

std::vector<std::int64_t> LlamaServerReranker::rerank(const std::string& query, const std::vector<RerankCandidate>& candidates, int topK)
{
    if (candidates.empty())
        return {};
    auto fallback = inputOrder(candidates, topK);
    if (!ensureServerRunning())
        return fallback;
    nlohmann::json documents = nlohmann::json::array();
    for (const auto& candidate : candidates)
        documents.push_back(candidate.text);
    auto response = postJSON(url("/v1/rerank"), kiv::json::dump({ { "query", query }, { "documents", documents }, { "top_n", topK } }), m_options.totalTimeout);
    if (!response)
        return fallback;
    auto scored = scoresOf(*response);
    if (!scored)
        return fallback;
    // The sort is stable, so equal scores keep the order in which the server listed them.
    std::ranges::stable_sort(*scored, std::ranges::greater {}, &Scored::score);
    std::vector<std::int64_t> ids;
    for (const auto& entry : *scored) {
        // Checked before the cast, which would turn -1 into a huge position. With 3 candidates, 0
        // to 2 pass, and a skipped entry does not use up one of the topK places.
        if (entry.index < 0 || entry.index >= static_cast<std::int64_t>(candidates.size()))
            continue;
        if (static_cast<int>(ids.size()) >= topK)
            break;
        ids.push_back(candidates[static_cast<std::size_t>(entry.index)].id);
    }
    return ids;
}

bool LlamaServerReranker::ensureServerRunning()
{
    std::lock_guard start(m_startMutex);
    {
        std::lock_guard lock(m_stateMutex);
        // The flag alone is not enough, because the child may have exited since it was set. A
        // server this object did not spawn leaves m_serverProcess empty, so the next call probes
        // it again.
        if (m_serverIsReady && m_serverProcess && !m_serverProcess->tryWait())
            return true;
    }
    // Runs before the file checks, so a server already listening works without a local binary or
    // model. It also picks up a child that was still loading when an earlier bootTimeout ran out,
    // as that child is left running.
    if (pollHealth(healthAttemptTimeout)) {
        std::lock_guard lock(m_stateMutex);
        m_serverIsReady = true;
        return true;
    }
    if (!process::isExecutableFile(m_options.llamaServerPath)) {
        warn("binary not found at " + m_options.llamaServerPath + ". Install llama.cpp, whose llama-server runs the reranker.");
        return false;
    }
    if (!base::fileExists(m_options.modelPath)) {
        warn("model not found at " + m_options.modelPath + ". Pull it from " + std::string(modelDownloadURL));
        return false;
    }
    process::SpawnOptions spawn;
    spawn.program = m_options.llamaServerPath;
    spawn.arguments = serverArguments();
    spawn.output = process::OutputMode::Null;
    spawn.error = process::OutputMode::Null;
    auto child = process::ChildProcess::spawn(spawn);
    if (!child)
        return false;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_serverProcess)
            m_serverProcess->terminate(serverStopGrace);
        m_serverProcess = std::move(*child);
        m_serverIsReady = false;
    }
    // m_stateMutex is free during this wait, so shutdown() can end the child without waiting for
    // the boot.
    bool healthy = pollHealth(m_options.bootTimeout);
    if (healthy) {
        std::lock_guard lock(m_stateMutex);
        m_serverIsReady = true;
    }
    return healthy;
}

bool LlamaServerReranker::pollHealth(std::chrono::milliseconds timeout) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    http::HttpRequest request;
    request.url = url("/health");
    // The deadline is tested only before an attempt, so the call can overrun: with a timeout of
    // 1000 ms, an attempt begun just before the end may take 1000 ms more and is followed by the
    // 200 ms pause, about 2200 ms in all.
    while (std::chrono::steady_clock::now() < deadline) {
        http::RequestOptions options;
        options.connectTimeout = healthAttemptTimeout;
        options.absoluteTimeout = healthAttemptTimeout;
        auto response = rerankerHttpClient().sendReadingRefusals(request, options);
        if (response && response->status == httpOK)
            return true;
        std::this_thread::sleep_for(healthRetryPause);
    }
    return false;
}

} // namespace kiv::reranker
