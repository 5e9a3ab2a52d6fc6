#pragma once

#include "KivReranker/RerankerProvider.h"

#include <chrono>
#include <optional>
#include <string>

namespace kiv::reranker {

// Asks a chat model on the local Ollama server to list the candidate numbers
// from most to least relevant, and reads the numbers out of its answer.
class OllamaListwiseReranker final : public RerankerProvider {
public:
    static constexpr std::size_t maxQueryCharacters = 500;

    struct Options {
        std::string ollamaBaseURL;
        std::string model;
        double temperature { 0 };
        int numCtx { 8192 };
        std::size_t perCandidateChars { 400 };
        // The request time-out, and the latest an answer is still used.
        std::chrono::milliseconds totalTimeout { 8000 };
    };

    explicit OllamaListwiseReranker(Options options);

    std::vector<std::int64_t> rerank(const std::string& query, const std::vector<RerankCandidate>& candidates, int topK) override;

    static std::string buildPrompt(const std::string& query, const std::vector<RerankCandidate>& candidates, std::size_t perCandidateChars);
    // The exact request body sent to /api/generate.
    std::string requestBody(const std::string& prompt) const;
    // Ids in ranked order, or nothing when the answer holds no usable number.
    static std::optional<std::vector<std::int64_t>> parseRanking(const std::string& response, const std::vector<RerankCandidate>& candidates,
        int topK);

private:
    Options m_options;
};

} // namespace kiv::reranker
