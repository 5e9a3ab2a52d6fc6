/*
 * Turns the capsule manifest into JSON text and back, and supplies the defaults for a new one.
 * Encoding builds a JSON tree, checks that it can be dumped and then lays it out with its own
 * writer; decoding parses under size and depth limits and stops at the first field that fails.
 * Both sides have to name the same keys, since decoding asks for each key that encoding writes.
 * The encoded text is also what a seal hashes, so a change of layout changes the digests.
 */
#include "KivLegacyCapsuleCore/CapsuleManifest.h"

#include "KivBase/Json.h"
#include "KivBase/JsonRecordFields.h"
#include "KivBase/Uuid.h"

#include <fmt/format.h>

namespace kiv::capsule {

namespace {

// Gives a borrowed pointer, not a copy, so the object has to outlive its use.
Expected<const json::Value*> member(const json::Value& object, std::string_view key)
{
    const auto* found = KIV_TRY(json::object(object, key));
    return found;
}

// All or nothing: the first entry that is not an object, or that read refuses, ends the call with
// an error and the items gathered so far are dropped. Three heirs with a bad second one give an
// error, not a list of one. An empty array gives an empty list.
template <typename T, typename Read>
Expected<std::vector<T>> listOf(const json::Value& object, std::string_view key, Read read)
{
    std::vector<T> items;
    for (const auto& element : *KIV_TRY(json::array(object, key))) {
        if (!element.is_object())
            return fail(fmt::format("An entry of \"{}\" is not an object.", key));
        items.push_back(KIV_TRY(read(element)));
    }
    return items;
}

Expected<LegacyHeir> heirFrom(const json::Value& object)
{
    auto id = KIV_TRY(json::uuidText(object, "id"));
    auto name = KIV_TRY(json::string(object, "name"));
    auto role = KIV_TRY(json::string(object, "role"));
    auto recoveryShare = KIV_TRY(json::boolean(object, "recoveryShare"));
    // Filled by position, so the order has to follow the struct's declaration. All three texts are
    // strings, and swapping two of them would still compile.
    return LegacyHeir { std::move(id), std::move(name), std::move(role), recoveryShare };
}

Expected<LegacyArtifact> artifactFrom(const json::Value& object)
{
    auto id = KIV_TRY(json::uuidText(object, "id"));
    auto title = KIV_TRY(json::string(object, "title"));
    auto detail = KIV_TRY(json::string(object, "detail"));
    auto required = KIV_TRY(json::boolean(object, "required"));
    return LegacyArtifact { std::move(id), std::move(title), std::move(detail), required };
}

Expected<LegacySnapshot> snapshotFrom(const json::Value& object)
{
    auto id = KIV_TRY(json::uuidText(object, "id"));
    auto createdAt = KIV_TRY(json::iso8601Date(object, "createdAt"));
    auto manifestDigest = KIV_TRY(json::string(object, "manifestDigest"));
    auto peerCount = KIV_TRY(json::integer(object, "peerCount"));
    auto note = KIV_TRY(json::string(object, "note"));
    return LegacySnapshot { std::move(id), createdAt, std::move(manifestDigest), peerCount, std::move(note) };
}

// Two-space indentation, one member per line and " : " between a key and
// its value, the layout the capsule's file has always had.
void writePretty(const json::Value& value, int depth, std::string& out)
{
    // Two spaces a level, so an entry at level 2 starts after four.
    auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
    // An object holding only the key a with value 1, at depth 0, gives an opening brace, a line
    // with two spaces and "a" : 1, and a closing brace in the first column. Elements are written
    // one level deeper by recursion.
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            // The exchange yields true just once, so the separator precedes each entry but the
            // first and none trails the last.
            if (!std::exchange(first, false))
                out += ",\n";
            indent(depth + 1);
            // Dumping the key as a JSON string adds its quotes and escapes characters such as
            // quotes and backslashes inside it.
            out += json::dump(json::Value(key));
            out += " : ";
            writePretty(element, depth + 1, out);
        }
        out += "\n";
        indent(depth);
        out += "}";
        return;
    }
    if (value.is_array() && !value.empty()) {
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!std::exchange(first, false))
                out += ",\n";
            indent(depth + 1);
            writePretty(element, depth + 1, out);
        }
        out += "\n";
        indent(depth);
        out += "]";
        return;
    }
    // Reached by numbers, strings, booleans and null, and also by empty objects and arrays, which
    // therefore get no line breaks inside.
    out += json::dump(value);
}

} // namespace

const std::vector<LegacyArtifact>& defaultArtifacts()
{
    // Built at the first call and then kept, so the random IDs hold for the life of the process
    // and differ in the next. Two default manifests of one process share these artifact IDs,
    // although each gets its own manifest ID.
    static const std::vector<LegacyArtifact> artifacts {
        { Uuid::random().text(), "Base model provenance", "Open-weight base, license URL, checksum, quantization recipe.", true },
        { Uuid::random().text(), "Adapter lineage", "LoRA/QLoRA adapters, training config, eval reports, merge notes.", true },
        { Uuid::random().text(), "Knowledge corpus", "Memories, writings, projects, decisions, photos metadata, and exclusions.", true },
        { Uuid::random().text(), "Voice/persona", "Local voice assets, consent notes, persona constitution, style examples.", true },
        { Uuid::random().text(), "Modules", "Signed Kiv modules and tools that define the working body.", true },
        { Uuid::random().text(), "Restore instructions", "Plain-language recovery guide independent of Kiv servers.", true },
    };
    return artifacts;
}

LegacyCapsuleManifest defaultManifest(time::TimePoint now)
{
    return { .id = Uuid::random().text(),
        .name = "Osterwick Legacy Capsule",
        .baseModel = "qwen2.5:32b",
        .licensePosture = "Permissive/open-weight preferred",
        .purpose = "A local model lineage carrying Brennan Osterwick's knowledge, voice, values, tools, and creative work.",
        .createdAt = now,
        .updatedAt = now,
        .heirs = {},
        .artifacts = defaultArtifacts(),
        .replication = {},
        .sealedSnapshots = {} };
}

Expected<std::string> encodeManifest(const LegacyCapsuleManifest& manifest)
{
    // The three lists start as explicit arrays, so a manifest without heirs still writes an empty
    // array under that key, which decodeManifest needs to find.
    json::Value root { { "id", manifest.id }, { "name", manifest.name }, { "baseModel", manifest.baseModel },
        { "licensePosture", manifest.licensePosture }, { "purpose", manifest.purpose }, { "createdAt", time::iso8601(manifest.createdAt) },
        { "updatedAt", time::iso8601(manifest.updatedAt) }, { "heirs", json::Value::array() }, { "artifacts", json::Value::array() },
        { "sealedSnapshots", json::Value::array() } };
    for (const auto& heir : manifest.heirs)
        root["heirs"].push_back({ { "id", heir.id }, { "name", heir.name }, { "role", heir.role }, { "recoveryShare", heir.recoveryShare } });
    for (const auto& artifact : manifest.artifacts)
        root["artifacts"].push_back(
            { { "id", artifact.id }, { "title", artifact.title }, { "detail", artifact.detail }, { "required", artifact.required } });
    const auto& policy = manifest.replication;
    root["replication"] = { { "mode", policy.mode }, { "threshold", policy.threshold }, { "includePairedDevices", policy.includePairedDevices },
        { "includeMeshNodes", policy.includeMeshNodes }, { "lastPeerCount", policy.lastPeerCount } };
    // Written in the order held, so the newest snapshot is still first after a reread.
    for (const auto& snapshot : manifest.sealedSnapshots)
        root["sealedSnapshots"].push_back({ { "id", snapshot.id }, { "createdAt", time::iso8601(snapshot.createdAt) },
            { "manifestDigest", snapshot.manifestDigest }, { "peerCount", snapshot.peerCount }, { "note", snapshot.note } });
    // Refused rather than written with replacement characters: the digest
    // must cover exactly what the manifest holds.
    if (auto checked = json::checkedDump(root); !checked)
        return std::unexpected(checked.error());
    // The checked dump above served only to find text that cannot be encoded; the bytes returned
    // are those of writePretty.
    std::string out;
    writePretty(root, 0, out);
    return out;
}

// Keys it does not know are neither reported nor stored, so encoding the result again leaves them
// out.
Expected<LegacyCapsuleManifest> decodeManifest(std::string_view bytes)
{
    // The manifest nests three levels at most (root, list, entry), so the depth limit of 8 leaves
    // room. The size limit works out at 16,777,216 bytes.
    auto root = KIV_TRY(json::parse(bytes, { .maxDepth = 8, .maxBytes = kMaxManifestBytes }));
    if (!root.is_object())
        return fail("The capsule manifest is not an object.");
    // Filled step by step but returned only at the end: each KIV_TRY leaves early with its error,
    // so a caller gets a complete manifest or none.
    LegacyCapsuleManifest manifest;
    manifest.id = KIV_TRY(json::uuidText(root, "id"));
    manifest.name = KIV_TRY(json::string(root, "name"));
    manifest.baseModel = KIV_TRY(json::string(root, "baseModel"));
    manifest.licensePosture = KIV_TRY(json::string(root, "licensePosture"));
    manifest.purpose = KIV_TRY(json::string(root, "purpose"));
    manifest.createdAt = KIV_TRY(json::iso8601Date(root, "createdAt"));
    manifest.updatedAt = KIV_TRY(json::iso8601Date(root, "updatedAt"));
    manifest.heirs = KIV_TRY(listOf<LegacyHeir>(root, "heirs", heirFrom));
    manifest.artifacts = KIV_TRY(listOf<LegacyArtifact>(root, "artifacts", artifactFrom));
    manifest.sealedSnapshots = KIV_TRY(listOf<LegacySnapshot>(root, "sealedSnapshots", snapshotFrom));
    const auto* policy = KIV_TRY(member(root, "replication"));
    auto mode = KIV_TRY(json::string(*policy, "mode"));
    auto threshold = KIV_TRY(json::string(*policy, "threshold"));
    auto includePairedDevices = KIV_TRY(json::boolean(*policy, "includePairedDevices"));
    auto includeMeshNodes = KIV_TRY(json::boolean(*policy, "includeMeshNodes"));
    auto lastPeerCount = KIV_TRY(json::integer(*policy, "lastPeerCount"));
    // Positional again: the two strings and the two flags have to keep the declared order of
    // LegacyReplicationPolicy, as the compiler would accept a swap.
    manifest.replication = { std::move(mode), std::move(threshold), includePairedDevices, includeMeshNodes, lastPeerCount };
    return manifest;
}

} // namespace kiv::capsule
