#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kiv::memory {

// Copies, once per account, the memories of the older vectors store (the
// vectors.db in "Kiv/memory" beside the data folder) into the active
// vectors.db with one statement, keeping their vectors but tagging them with
// a model name no encoder has, so the embedding model migration that runs
// next re-embeds them. The older file is attached read-only, never changed.
class LegacyVectorsImport {
public:
    static constexpr const char* kLogSubsystem = "ZuZ·LegacyImport";
    static constexpr const char* kCompletionKey = "kiv.memory.legacyImportComplete";
    static constexpr const char* kLegacyModelTag = "nomic-embed-text-legacy";

    // The completion flag, kept by the caller under kCompletionKey.
    struct CompletionFlag {
        std::function<bool()> isSet;
        std::function<void()> set;
    };

    // The older store beside the data folder and the active one inside it.
    LegacyVectorsImport(const std::string& dataDirectory, CompletionFlag flag);
    LegacyVectorsImport(std::string legacyVectorsPath, std::string activeVectorsPath, CompletionFlag flag);

    // The rows imported; 0 for every other outcome (each logged).
    int64_t runIfNeeded();

    const std::string& legacyVectorsPath() const { return m_legacyPath; }
    const std::string& activeVectorsPath() const { return m_activePath; }

private:
    std::string m_legacyPath;
    std::string m_activePath;
    CompletionFlag m_flag;
};

} // namespace kiv::memory
