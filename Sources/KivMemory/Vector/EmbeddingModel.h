#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::memory {

// An Ollama embedding model: its name (also the encoder id of its vectors),
// vector length and longest text sent to it.
struct EmbeddingModel {
    std::string name;
    int64_t dim { 0 };
    int64_t maxInputChars { 0 };

    friend bool operator==(const EmbeddingModel&, const EmbeddingModel&) = default;

    static EmbeddingModel nomicEmbedText() { return { "nomic-embed-text", 768, 8192 }; }
    static EmbeddingModel qwen3Embedding06B() { return { "qwen3-embedding:0.6b", 1024, 24576 }; }
    static EmbeddingModel defaultModel() { return nomicEmbedText(); }

    // Keys "name", "dim", "maxInputChars", all required.
    static Expected<EmbeddingModel> fromJSON(const json::Value& value);
    json::Value toJSON() const;
    // The file's model, or nothing when it is missing or does not decode.
    static std::optional<EmbeddingModel> readFile(const std::string& path);
};

// Which Ollama model embeds memories, kept in embedding-model-config.json.
// The file is read at most once per object and written on every change.
class EmbeddingModelConfig {
public:
    static constexpr const char* kFileName = "embedding-model-config.json";

    // `supportDirectory` is the program's "Kiv" folder beside its data folder.
    static std::string pathIn(const std::string& supportDirectory);

    explicit EmbeddingModelConfig(std::string filePath);

    EmbeddingModel current();
    // The new model stays active in memory even when writing the file fails.
    Expected<EmbeddingModel> setActive(const EmbeddingModel& model);
    Expected<EmbeddingModel> resetToDefault();
    const std::string& persistencePath() const { return m_filePath; }

private:
    Expected<void> persistLocked();

    std::mutex m_mutex;
    std::string m_filePath;
    EmbeddingModel m_active { EmbeddingModel::defaultModel() };
    bool m_loaded { false };
};

} // namespace kiv::memory
