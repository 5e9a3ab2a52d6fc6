/*
 * Turns an HNSWSnapshot into a keyed nlohmann::json value and back. Writing copies the fields out
 * as they stand; reading sends them through small typed readers built on field(). The readers
 * return Expected and KIV_TRY hands the first error up, so fromJSON gives either a fully read
 * snapshot or one message saying what was wrong. Types and integer ranges are checked here, but
 * the links between nodes are not followed.
 */
#include "KivVectorIndex/HNSWSnapshot.h"

#include <limits>
#include <string>

namespace kiv::vectorindex {

namespace {

// The result points into `object`, which must outlive it. find returns end on a value that is not
// an object, which would read as a missing key, so fromJSON and nodeFromJSON test is_object first.
Expected<const nlohmann::json*> field(const nlohmann::json& object, const char* key, const char* owner)
{
    auto found = object.find(key);
    if (found == object.end())
        return fail(std::string(owner) + " is missing \"" + key + "\"");
    return &*found;
}

Error wrongType(const char* key, const char* owner, const char* expected)
{
    return Error { std::string(owner) + " field \"" + key + "\" is not " + expected };
}

// Reads an integer that must fit in Integer; a float, a string or an
// out-of-range number is refused rather than truncated.
template <typename Integer>
Expected<Integer> integerValue(const nlohmann::json& value, const char* key, const char* owner)
{
    // The unsigned case goes first because is_number_integer is true for it too, and a number
    // above the int64_t maximum would turn negative if read as int64_t. For Integer = int,
    // 2147483647 passes and 2147483648 is refused.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<Integer>::max()))
            return std::unexpected(wrongType(key, owner, "an integer in range"));
        return static_cast<Integer>(value.get<uint64_t>());
    }
    if (value.is_number_integer()) {
        // Negative numbers land here, and so do non-negative ones built from signed C++ values, as
        // toJSON builds them, so both bounds are tested.
        const int64_t number = value.get<int64_t>();
        if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max())
            return std::unexpected(wrongType(key, owner, "an integer in range"));
        return static_cast<Integer>(number);
    }
    return std::unexpected(wrongType(key, owner, "an integer"));
}

template <typename Integer>
Expected<Integer> integerField(const nlohmann::json& object, const char* key, const char* owner)
{
    const nlohmann::json* value = KIV_TRY(field(object, key, owner));
    return integerValue<Integer>(*value, key, owner);
}

Expected<float> floatField(const nlohmann::json& object, const char* key, const char* owner)
{
    const nlohmann::json* value = KIV_TRY(field(object, key, owner));
    // Integers count as numbers too, so a stored 1 reads as 1.0f.
    if (!value->is_number())
        return std::unexpected(wrongType(key, owner, "a number"));
    return value->get<float>();
}

constexpr const char* kSnapshotOwner = "HNSW snapshot";
constexpr const char* kNodeOwner = "HNSW snapshot node";

nlohmann::json nodeToJSON(const HNSWSnapshot::PersistedNode& node)
{
    // The bits are wrapped as a binary value because a plain byte vector would become an array of
    // numbers, which nodeFromJSON refuses. Parsing JSON text never yields a binary value, so a
    // stored form needs an encoding that has one, such as CBOR.
    return nlohmann::json {
        { "id", node.id },
        { "level", node.level },
        { "tombstoned", node.tombstoned },
        { "bits", nlohmann::json::binary(node.bits) },
        { "normV", node.normV },
        { "scale", node.scale },
        { "neighborsPerLevel", node.neighborsPerLevel },
    };
}

Expected<std::vector<std::vector<int64_t>>> neighboursFromJSON(const nlohmann::json& object)
{
    const char* key = "neighborsPerLevel";
    const nlohmann::json* lists = KIV_TRY(field(object, key, kNodeOwner));
    if (!lists->is_array())
        return std::unexpected(wrongType(key, kNodeOwner, "an array"));
    std::vector<std::vector<int64_t>> result;
    result.reserve(lists->size());
    // Position is the layer, so empty lists are kept: [[2, 3], []] gives layer 0 two neighbours
    // and layer 1 none.
    for (const nlohmann::json& list : *lists) {
        // Iterating a json scalar visits the scalar itself, so without this test a bare 5 would be
        // taken for the list [5].
        if (!list.is_array())
            return std::unexpected(wrongType(key, kNodeOwner, "an array of arrays"));
        std::vector<int64_t> ids;
        ids.reserve(list.size());
        for (const nlohmann::json& id : list)
            ids.push_back(KIV_TRY(integerValue<int64_t>(id, key, kNodeOwner)));
        result.push_back(std::move(ids));
    }
    return result;
}

Expected<HNSWSnapshot::PersistedNode> nodeFromJSON(const nlohmann::json& object)
{
    if (!object.is_object())
        return fail("HNSW snapshot node is not an object");
    HNSWSnapshot::PersistedNode node;
    node.id = KIV_TRY(integerField<int64_t>(object, "id", kNodeOwner));
    node.level = KIV_TRY(integerField<int>(object, "level", kNodeOwner));
    const nlohmann::json* tombstoned = KIV_TRY(field(object, "tombstoned", kNodeOwner));
    if (!tombstoned->is_boolean())
        return std::unexpected(wrongType("tombstoned", kNodeOwner, "a boolean"));
    node.tombstoned = tombstoned->get<bool>();
    const nlohmann::json* bits = KIV_TRY(field(object, "bits", kNodeOwner));
    if (!bits->is_binary())
        return std::unexpected(wrongType("bits", kNodeOwner, "binary data"));
    node.bits.assign(bits->get_binary().begin(), bits->get_binary().end());
    node.normV = KIV_TRY(floatField(object, "normV", kNodeOwner));
    node.scale = KIV_TRY(floatField(object, "scale", kNodeOwner));
    node.neighborsPerLevel = KIV_TRY(neighboursFromJSON(object));
    return node;
}

} // namespace

nlohmann::json HNSWSnapshot::toJSON() const
{
    // "nodes" starts as an explicit empty array, so a snapshot without nodes still passes the
    // array test in fromJSON.
    nlohmann::json value {
        { "version", version },
        { "M", M },
        { "efConstruction", efConstruction },
        { "efSearch", efSearch },
        { "enterPointLevel", enterPointLevel },
        { "nodes", nlohmann::json::array() },
    };
    // A null under this key would fail the integer reader, so an absent id leaves no key at all.
    if (enterPointId)
        value["enterPointId"] = *enterPointId;
    nlohmann::json& persisted = value["nodes"];
    for (const PersistedNode& node : nodes)
        persisted.push_back(nodeToJSON(node));
    return value;
}

Expected<HNSWSnapshot> HNSWSnapshot::fromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("HNSW snapshot is not an object");
    HNSWSnapshot snapshot;
    snapshot.version = KIV_TRY(integerField<int>(value, "version", kSnapshotOwner));
    snapshot.M = KIV_TRY(integerField<int>(value, "M", kSnapshotOwner));
    snapshot.efConstruction = KIV_TRY(integerField<int>(value, "efConstruction", kSnapshotOwner));
    snapshot.efSearch = KIV_TRY(integerField<int>(value, "efSearch", kSnapshotOwner));
    // The key may be absent, but one that is present with the wrong type still fails the whole
    // read.
    if (value.contains("enterPointId"))
        snapshot.enterPointId = KIV_TRY(integerField<int64_t>(value, "enterPointId", kSnapshotOwner));
    snapshot.enterPointLevel = KIV_TRY(integerField<int>(value, "enterPointLevel", kSnapshotOwner));
    const nlohmann::json* nodes = KIV_TRY(field(value, "nodes", kSnapshotOwner));
    if (!nodes->is_array())
        return std::unexpected(wrongType("nodes", kSnapshotOwner, "an array"));
    snapshot.nodes.reserve(nodes->size());
    for (const nlohmann::json& node : *nodes)
        snapshot.nodes.push_back(KIV_TRY(nodeFromJSON(node)));
    return snapshot;
}

} // namespace kiv::vectorindex
