#pragma once

#include "KivBase/Error.h"
#include "KivMemory/Vector/EmbeddingModel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

struct EmbeddingMigrationProgress {
    int64_t total { 0 };
    int64_t migrated { 0 };
    int64_t failed { 0 };
    double elapsedSeconds { 0 };
    std::string targetModel;
    int64_t batchSize { 0 };
    bool isComplete { false };

    // Keys "total", "migrated", "failed", "elapsedSeconds", "targetModel",
    // "batchSize", "isComplete".
    json::Value toJSON() const;
};

// Re-embeds, through the local Ollama server, every memory of vectors.db
// whose embedding_model is missing or names another model, row by row, so a
// run that stops halfway is continued by the next.
struct EmbeddingModelMigration {
    static constexpr const char* kLogSubsystem = "ZuZ·Migrate";
    static constexpr double kLivenessTimeout = 5;
    static constexpr double kSingleTimeout = 30;
    static constexpr double kBatchMinimumTimeout = 10;
    static constexpr double kBatchSecondsPerText = 2;
    static constexpr int64_t kReplyMaxBytes = 52'428'800;
    static constexpr const char* kUnreachable = "Ollama is unreachable; aborting migration to avoid partial corpus state";
    static constexpr const char* kNothingToMigrate = "No rows need migrating — all rows already match target model";

    using Progress = std::function<void(const EmbeddingMigrationProgress&)>;
    // Whether the server answers with the target model installed; without
    // one, GET /api/tags must succeed.
    using Liveness = std::function<bool()>;

    // Fails, before anything is written, when the server does not answer
    // (or lacks the model), the file cannot be opened or read, or no row
    // needs a new vector.
    static Expected<EmbeddingMigrationProgress> migrate(const EmbeddingModel& targetModel, int64_t batchSize, const std::string& ollamaBaseURL,
        const std::string& dbPath, const Progress& progress = {}, const Liveness& serverAnswers = {});

    // One vector (or nothing) per text, in order; a failed batch request is
    // retried text by text.
    static std::vector<std::optional<std::vector<double>>> batchEmbed(const std::string& model, const std::vector<std::string>& texts,
        const std::string& baseURL);
    static std::optional<std::vector<double>> singleEmbed(const std::string& model, const std::string& text, const std::string& baseURL);
    // A JSON string literal: backslash, quote, line feed, carriage return,
    // tab and other control characters escaped; everything else unchanged.
    static std::string jsonString(std::string_view text);
};

} // namespace kiv::memory
