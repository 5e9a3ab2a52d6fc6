/*
 * Keeps an HNSW index and its float vectors in a binary property list, so that a later start can
 * load them instead of rebuilding. persist snapshots the index, packs the vectors into one byte
 * block beside a list of their ids, and encodes and writes the envelope. tryRestore runs the same
 * path backwards and gives up with nullopt at the first check that fails, leaving the caller to
 * rebuild. The parsing helpers report errors through Expected, which tryRestore reduces to a log
 * line.
 */
#include "KivVectorIndex/HNSWSnapshotFile.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>

namespace kiv::vectorindex {
namespace {

// persist and tryRestore move floats with memcpy and swap no bytes.
static_assert(std::endian::native == std::endian::little, "float payloads are written in the machine's byte order");

// Seconds between 1970-01-01 and the property list's epoch, 2001-01-01.

using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

// Integers are widened to int64_t and floats to double because nodeFromPlist asks for exactly
// those types. A float survives the trip through double unchanged.
PlistValue nodeToPlist(const HNSWSnapshot::PersistedNode& node)
{
    Array levels;
    for (const auto& neighbors : node.neighborsPerLevel) {
        Array ids;
        for (int64_t id : neighbors)
            ids.push_back(PlistValue { id });
        levels.push_back(PlistValue { std::move(ids) });
    }
    return PlistValue { Dictionary {
        { "id", PlistValue { node.id } },
        { "level", PlistValue { int64_t { node.level } } },
        { "tombstoned", PlistValue { node.tombstoned } },
        { "bits", PlistValue { PlistValue::Data { std::string(node.bits.begin(), node.bits.end()) } } },
        { "normV", PlistValue { double { node.normV } } },
        { "scale", PlistValue { double { node.scale } } },
        { "neighborsPerLevel", PlistValue { std::move(levels) } },
    } };
}

PlistValue snapshotToPlist(const HNSWSnapshot& snapshot)
{
    Array nodes;
    for (const auto& node : snapshot.nodes)
        nodes.push_back(nodeToPlist(node));
    Dictionary dictionary {
        { "version", PlistValue { int64_t { snapshot.version } } },
        { "M", PlistValue { int64_t { snapshot.M } } },
        { "efConstruction", PlistValue { int64_t { snapshot.efConstruction } } },
        { "efSearch", PlistValue { int64_t { snapshot.efSearch } } },
        { "enterPointLevel", PlistValue { int64_t { snapshot.enterPointLevel } } },
        { "nodes", PlistValue { std::move(nodes) } },
    };
    if (snapshot.enterPointId)
        dictionary["enterPointId"] = PlistValue { *snapshot.enterPointId };
    return PlistValue { std::move(dictionary) };
}

// The result points into `dictionary`, which must outlive it. A missing key and a value of another
// type get separate messages.
template <typename T>
Expected<const T*> member(const Dictionary& dictionary, const std::string& key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return fail("snapshot file lacks \"" + key + "\"");
    const T* value = found->second.as<T>();
    if (!value)
        return fail("snapshot file has \"" + key + "\" of the wrong type");
    return value;
}

Expected<int> intMember(const Dictionary& dictionary, const std::string& key)
{
    int64_t value = *KIV_TRY(member<int64_t>(dictionary, key));
    // Compared while still 64 bits wide, since the cast below would otherwise turn 4294967297 into
    // 1.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return fail("snapshot file has \"" + key + "\" out of range");
    return static_cast<int>(value);
}

// Keeps order and duplicates: for floatVectorIds, an id's position tells where its vector lies in
// floatVectorBytes.
Expected<std::vector<int64_t>> idList(const Array& array)
{
    std::vector<int64_t> ids;
    ids.reserve(array.size());
    for (const auto& item : array) {
        const auto* id = item.as<int64_t>();
        if (!id)
            return fail("snapshot file has an id that is not an integer");
        ids.push_back(*id);
    }
    return ids;
}

Expected<HNSWSnapshot::PersistedNode> nodeFromPlist(const PlistValue& value)
{
    const auto* dictionary = value.as<Dictionary>();
    if (!dictionary)
        return fail("snapshot file has a node that is not a dictionary");
    HNSWSnapshot::PersistedNode node;
    node.id = *KIV_TRY(member<int64_t>(*dictionary, "id"));
    node.level = KIV_TRY(intMember(*dictionary, "level"));
    node.tombstoned = *KIV_TRY(member<bool>(*dictionary, "tombstoned"));
    const auto& bits = KIV_TRY(member<PlistValue::Data>(*dictionary, "bits"))->bytes;
    node.bits.assign(bits.begin(), bits.end());
    node.normV = static_cast<float>(*KIV_TRY(member<double>(*dictionary, "normV")));
    node.scale = static_cast<float>(*KIV_TRY(member<double>(*dictionary, "scale")));
    for (const auto& level : *KIV_TRY(member<Array>(*dictionary, "neighborsPerLevel"))) {
        const auto* ids = level.as<Array>();
        if (!ids)
            return fail("snapshot file has a neighbour list that is not an array");
        node.neighborsPerLevel.push_back(KIV_TRY(idList(*ids)));
    }
    return node;
}

Expected<HNSWSnapshot> snapshotFromPlist(const Dictionary& dictionary)
{
    HNSWSnapshot snapshot;
    snapshot.version = KIV_TRY(intMember(dictionary, "version"));
    snapshot.M = KIV_TRY(intMember(dictionary, "M"));
    snapshot.efConstruction = KIV_TRY(intMember(dictionary, "efConstruction"));
    snapshot.efSearch = KIV_TRY(intMember(dictionary, "efSearch"));
    snapshot.enterPointLevel = KIV_TRY(intMember(dictionary, "enterPointLevel"));
    if (dictionary.contains("enterPointId"))
        snapshot.enterPointId = *KIV_TRY(member<int64_t>(dictionary, "enterPointId"));
    for (const auto& node : *KIV_TRY(member<Array>(dictionary, "nodes")))
        snapshot.nodes.push_back(KIV_TRY(nodeFromPlist(node)));
    return snapshot;
}

} // namespace

PlistValue PersistedHNSWEnvelope::toPlist() const
{
    Array ids;
    for (int64_t id : floatVectorIds)
        ids.push_back(PlistValue { id });
    // Property list dates count from 2001-01-01, not from the 1970 epoch; fromPlist converts back.
    double seconds = time::secondsSinceReferenceDate(savedAt);
    return PlistValue { Dictionary {
        { "schemaVersion", PlistValue { schemaVersion } },
        { "snapshot", snapshotToPlist(snapshot) },
        { "floatVectorIds", PlistValue { std::move(ids) } },
        { "floatVectorBytes", PlistValue { PlistValue::Data { floatVectorBytes } } },
        { "dim", PlistValue { dim } },
        { "savedAt", PlistValue { PlistValue::Date { seconds } } },
        { "corpusMaxId", PlistValue { corpusMaxId } },
    } };
}

Expected<PersistedHNSWEnvelope> PersistedHNSWEnvelope::fromPlist(const PlistValue& value)
{
    const auto* dictionary = value.as<Dictionary>();
    if (!dictionary)
        return fail("snapshot file is not a dictionary");
    PersistedHNSWEnvelope envelope;
    envelope.schemaVersion = *KIV_TRY(member<int64_t>(*dictionary, "schemaVersion"));
    envelope.snapshot = KIV_TRY(snapshotFromPlist(*KIV_TRY(member<Dictionary>(*dictionary, "snapshot"))));
    envelope.floatVectorIds = KIV_TRY(idList(*KIV_TRY(member<Array>(*dictionary, "floatVectorIds"))));
    envelope.floatVectorBytes = KIV_TRY(member<PlistValue::Data>(*dictionary, "floatVectorBytes"))->bytes;
    envelope.dim = *KIV_TRY(member<int64_t>(*dictionary, "dim"));
    envelope.savedAt = KIV_TRY(time::fromSecondsSinceReferenceDate(
        KIV_TRY(member<PlistValue::Date>(*dictionary, "savedAt"))->secondsSinceReferenceDate, "savedAt"));
    envelope.corpusMaxId = *KIV_TRY(member<int64_t>(*dictionary, "corpusMaxId"));
    return envelope;
}

std::string HNSWSnapshotFile::pathIn(const std::string& dataDirectory)
{
    return dataDirectory + "/memory/hnsw-graph.plist";
}

// An empty log or clock is replaced by a working default, so the methods can call both without
// testing them.
HNSWSnapshotFile::HNSWSnapshotFile(std::string path, Log log, Clock clock)
    : m_path(std::move(path))
    , m_log(log ? std::move(log) : [](LogLevel, const std::string&) { })
    , m_clock(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); })
{
}

// Returns the index and vectors only if the file's node ids are exactly `expectedIds`. Tombstoned
// nodes count as well, so the caller's set must include their ids. A refused file is left on disk.
std::optional<HNSWSnapshotFile::Restored> HNSWSnapshotFile::tryRestore(const std::unordered_set<int64_t>& expectedIds) const
{
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined is treated like a
    // missing file, with no log line.
    if (!std::filesystem::exists(m_path, error))
        return std::nullopt;
    auto bytes = base::readFile(m_path);
    if (!bytes)
        return std::nullopt;
    auto decoded = BinaryPropertyList::decode(*bytes);
    // Wrapping the decoder's error in the envelope's Expected lets one branch below handle both
    // bad bytes and bad contents.
    Expected<PersistedHNSWEnvelope> envelope = decoded ? PersistedHNSWEnvelope::fromPlist(*decoded) : Expected<PersistedHNSWEnvelope>(std::unexpected(decoded.error()));
    if (!envelope) {
        m_log(LogLevel::warning, "HNSW snapshot decode failed — rebuilding");
        return std::nullopt;
    }
    // Reached only when the envelope parsed in full, so a file with other keys has already ended
    // in the decode warning.
    if (envelope->schemaVersion != PersistedHNSWEnvelope::kSchemaVersion)
        return std::nullopt;
    std::unordered_set<int64_t> nodeIds;
    for (const auto& node : envelope->snapshot.nodes)
        nodeIds.insert(node.id);
    // Compares contents, not just sizes: nodes {1, 2, 3} against an expected {1, 2, 4} are stale.
    // Testing before restore saves building a graph that would be thrown away.
    if (nodeIds != expectedIds) {
        m_log(LogLevel::info, "HNSW snapshot stale (id set mismatch) — rebuilding");
        return std::nullopt;
    }
    auto index = HNSWIndex::restore(envelope->snapshot);
    if (!index) {
        m_log(LogLevel::warning, "HNSW snapshot incompatible version — rebuilding");
        return std::nullopt;
    }
    // A negative dim becomes 0 and is refused below, rather than turning into a huge unsigned
    // number.
    const uint64_t dim = envelope->dim > 0 ? static_cast<uint64_t>(envelope->dim) : 0;
    const uint64_t count = envelope->floatVectorIds.size();
    // The payload must hold `dim` floats for each id: two ids at dim 3 take 2 * 3 * 4 = 24 bytes.
    if (dim == 0 || count > envelope->floatVectorBytes.size() || envelope->floatVectorBytes.size() != count * dim * sizeof(float)) {
        m_log(LogLevel::warning, "HNSW snapshot float-vector payload size mismatch — rebuilding");
        return std::nullopt;
    }
    FloatVectors vectors;
    vectors.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<float> vector(dim);
        // Vector i starts at byte i * dim * 4, so at dim 3 the second starts at byte 12. Copying
        // avoids reading floats through a char buffer that promises them no alignment.
        std::memcpy(vector.data(), envelope->floatVectorBytes.data() + i * dim * sizeof(float), dim * sizeof(float));
        // If an id is listed twice, the later vector replaces the earlier one.
        vectors[envelope->floatVectorIds[i]] = std::move(vector);
    }
    return Restored { std::move(*index), std::move(vectors) };
}

// Failures are logged and not returned. With no vectors, or vectors of length zero, nothing is
// written and an earlier file stays as it was.
void HNSWSnapshotFile::persist(const HNSWIndex& index, const FloatVectors& floatVectors) const
{
    PersistedHNSWEnvelope envelope;
    envelope.snapshot = index.snapshot();
    if (floatVectors.empty())
        return;
    // All vectors share one length; the lowest id's is read so the choice
    // does not depend on the map's order.
    auto reference = std::ranges::min_element(floatVectors, {}, [](const auto& item) { return item.first; });
    const size_t dim = reference->second.size();
    if (dim == 0)
        return;
    envelope.dim = static_cast<int64_t>(dim);
    // Sized and zeroed up front so each vector has a fixed place. A vector whose length differs
    // from dim keeps its id and a block of zeros, and those after it stay aligned with their ids.
    envelope.floatVectorBytes.assign(floatVectors.size() * dim * sizeof(float), '\0');
    for (const auto& [id, vector] : floatVectors) {
        // Taken before push_back, so it is the index this id is about to get.
        size_t position = envelope.floatVectorIds.size();
        envelope.floatVectorIds.push_back(id);
        if (vector.size() == dim)
            std::memcpy(envelope.floatVectorBytes.data() + position * dim * sizeof(float), vector.data(), dim * sizeof(float));
    }
    // The early return for an empty map guarantees an element to dereference here.
    envelope.corpusMaxId = *std::ranges::max_element(envelope.floatVectorIds);
    envelope.savedAt = m_clock();
    std::string bytes = BinaryPropertyList::encode(envelope.toPlist());
    std::error_code error;
    // Directories that already exist are no error, so this runs before every save.
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), error);
    if (error) {
        m_log(LogLevel::warning, "HNSW snapshot save failed: " + error.message());
        return;
    }
    if (auto written = base::writeFileAtomically(m_path, bytes); !written) {
        m_log(LogLevel::warning, "HNSW snapshot save failed: " + written.error().message);
        return;
    }
    // Integer division rounds down: 2000 bytes are logged as 1 KB.
    m_log(LogLevel::info, "HNSW snapshot saved (" + std::to_string(bytes.size() / 1024) + " KB)");
}

// Once the file is gone, tryRestore returns nullopt until the next successful persist. A file that
// is already missing is fine, and a failed removal goes unreported.
void HNSWSnapshotFile::invalidatePersistence() const
{
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

} // namespace kiv::vectorindex
