#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::memory {

// The knobs of the fused search's reciprocal rank fusion.
struct MemoryRetrieverKnobs {
    double rrfK { 60 };
    double vectorWeight { 1.0 };
    double keywordWeight { 1.0 };
    int64_t fetchMultiplier { 3 };

    static constexpr double kMinRrfK = 10;
    static constexpr double kMaxRrfK = 200;
    static constexpr double kMinWeight = 0;
    static constexpr double kMaxWeight = 4;
    static constexpr int64_t kMinFetchMultiplier = 1;
    static constexpr int64_t kMaxFetchMultiplier = 10;

    static MemoryRetrieverKnobs defaults() { return {}; }
    // Every field in its inclusive range; NaN is out of range.
    bool isValid() const;

    friend bool operator==(const MemoryRetrieverKnobs&, const MemoryRetrieverKnobs&) = default;
};

struct RetrieverProvenance {
    std::optional<std::string> manifest;
    std::optional<time::TimePoint> at;
};

// The live retriever knobs, kept in memory-retriever-config.json. The file is
// read at most once, on the first `current` or `provenance`; a missing,
// damaged or out-of-range file leaves the defaults. A change is written to
// the file first and made live only once written, so a failed write is
// reported and the knobs in force stay as they were.
class MemoryRetrieverConfig {
public:
    static constexpr const char* kFileName = "memory-retriever-config.json";
    static constexpr const char* kOutOfRange = "knobs out of range";

    struct Options {
        std::string filePath;
        std::function<time::TimePoint()> now {};
    };

    // `supportDirectory` is the program's "Kiv" folder beside its data folder.
    static std::string pathIn(const std::string& supportDirectory);

    explicit MemoryRetrieverConfig(Options options);

    MemoryRetrieverKnobs current();
    RetrieverProvenance provenance();
    // Adopts the knobs of an evaluation receipt; refused with "knobs out of
    // range" when any knob is outside its range, changing nothing.
    Expected<MemoryRetrieverKnobs> promote(const MemoryRetrieverKnobs& knobs, const std::optional<std::string>& fromManifest);
    Expected<MemoryRetrieverKnobs> resetToDefaults();

private:
    struct Adopted {
        MemoryRetrieverKnobs knobs;
        std::optional<std::string> manifest;
        std::optional<time::TimePoint> at;
    };

    void ensureLoadedLocked();
    // Writes the file, then makes its content live.
    Expected<void> adoptLocked(const Adopted& adopted);

    std::mutex m_mutex;
    std::string m_filePath;
    std::function<time::TimePoint()> m_now;
    MemoryRetrieverKnobs m_cached;
    bool m_loaded { false };
    std::optional<std::string> m_promotedFromManifest;
    std::optional<time::TimePoint> m_promotedAt;
};

} // namespace kiv::memory
