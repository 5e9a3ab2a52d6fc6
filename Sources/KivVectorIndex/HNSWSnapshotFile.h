#pragma once

#include "KivVectorIndex/BinaryPropertyList.h"
#include "KivVectorIndex/HNSWIndex.h"
#include "KivVectorIndex/HNSWSnapshot.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::vectorindex {

// The graph substrate as one file: the graph, and the float vector of every
// node for rescoring, sent as one block of little-endian floats.
struct PersistedHNSWEnvelope {
    static constexpr int64_t kSchemaVersion = 1;

    int64_t schemaVersion { kSchemaVersion };
    HNSWSnapshot snapshot;
    std::vector<int64_t> floatVectorIds;
    std::string floatVectorBytes;
    int64_t dim { 0 };
    std::chrono::system_clock::time_point savedAt {};
    int64_t corpusMaxId { 0 };

    // Keys "schemaVersion", "snapshot", "floatVectorIds", "floatVectorBytes",
    // "dim", "savedAt" (a date) and "corpusMaxId".
    PlistValue toPlist() const;
    static Expected<PersistedHNSWEnvelope> fromPlist(const PlistValue& value);
};

// Saves the memory index's graph after a fresh build and restores it at the
// next first use, but only when it covers exactly the memories resident now.
class HNSWSnapshotFile {
public:
    enum class LogLevel {
        info,
        warning,
    };
    using Log = std::function<void(LogLevel, const std::string&)>;
    using FloatVectors = std::unordered_map<int64_t, std::vector<float>>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Restored {
        std::unique_ptr<HNSWIndex> index;
        FloatVectors floatVectors;
    };

    // <dataDirectory>/memory/hnsw-graph.plist
    static std::string pathIn(const std::string& dataDirectory);

    HNSWSnapshotFile(std::string path, Log log, Clock clock = {});

    // Nothing when the caller must build afresh: no or unreadable file,
    // another envelope version, another id set, an incompatible graph or a
    // payload of the wrong size.
    std::optional<Restored> tryRestore(const std::unordered_set<int64_t>& expectedIds) const;
    // Writes atomically; an empty map or zero-length vectors write nothing.
    void persist(const HNSWIndex& index, const FloatVectors& floatVectors) const;
    // Deletes the file; a missing file is fine.
    void invalidatePersistence() const;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    Log m_log;
    Clock m_clock;
};

} // namespace kiv::vectorindex
