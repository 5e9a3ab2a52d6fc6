#pragma once

#include "KivProcess/ChildProcess.h"
#include "KivReranker/RerankerProvider.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::reranker {

// Scores candidates with a llama.cpp server started in reranking mode on a
// loopback port. One server at a time: starting is serialised, a new start
// ends the previous child, and the child never outlives this object.
class LlamaServerReranker final : public RerankerProvider {
public:
    static constexpr std::string_view llamaServerPathKey = "kiv.reranker.llamaServerPath";
    static constexpr std::string_view modelPathKey = "kiv.reranker.modelPath";
    static constexpr std::string_view modelDownloadURL = "https://huggingface.co/Qwen/Qwen3-Reranker-0.6B-GGUF";

    struct Options {
        std::string llamaServerPath { "/opt/homebrew/bin/llama-server" };
        // Empty: <home>/.kiv/models/Qwen3-Reranker-0.6B-Q4_K_M.gguf.
        std::string modelPath;
        int port { 8082 };
        int contextLength { 8192 };
        int ngl { -1 };
        std::chrono::milliseconds bootTimeout { 30'000 };
        std::chrono::milliseconds totalTimeout { 5'000 };

        // The defaults with the two paths taken from the settings when set.
        static Options fromSettings(const defaults::UserDefaults& settings, const std::string& homeDirectory);
    };

    explicit LlamaServerReranker(Options options);
    ~LlamaServerReranker() override;

    std::vector<std::int64_t> rerank(const std::string& query, const std::vector<RerankCandidate>& candidates, int topK) override;

    // Ends the server this object started and forgets it.
    void shutdown();

    // The server's arguments after its path.
    std::vector<std::string> serverArguments() const;

private:
    bool ensureServerRunning();
    bool pollHealth(std::chrono::milliseconds timeout) const;
    std::string url(std::string_view path) const;

    Options m_options;
    // Held while a server is probed and started, so overlapping calls start one.
    std::mutex m_startMutex;
    std::mutex m_stateMutex;
    std::optional<process::ChildProcess> m_serverProcess;
    bool m_serverIsReady { false };
};

} // namespace kiv::reranker
