#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include "KivBase/NlohmannJson.h"
#include <optional>
#include <vector>

namespace kiv::vectorindex {

// The whole state of an HNSWIndex as plain values, so its owner can persist
// the graph and skip the rebuild at the next start.
struct HNSWSnapshot {
    static constexpr int kCurrentVersion = 1;

    struct PersistedNode {
        int64_t id { 0 };
        int level { 0 };
        bool tombstoned { false };
        std::vector<uint8_t> bits;
        float normV { 0.0f };
        float scale { 0.0f };
        // One list of neighbour ids per layer, layer 0 first.
        std::vector<std::vector<int64_t>> neighborsPerLevel;

        bool operator==(const PersistedNode&) const = default;
    };

    int version { kCurrentVersion };
    int M { 0 };
    int efConstruction { 0 };
    int efSearch { 0 };
    // Absent when the graph has no entry point.
    std::optional<int64_t> enterPointId;
    int enterPointLevel { -1 };
    std::vector<PersistedNode> nodes;

    bool operator==(const HNSWSnapshot&) const = default;

    // The keyed form: "version", "M", "efConstruction", "efSearch",
    // "enterPointId" (left out when absent), "enterPointLevel" and "nodes";
    // each node has "id", "level", "tombstoned", "bits" (a binary value),
    // "normV", "scale" and "neighborsPerLevel".
    nlohmann::json toJSON() const;
    // Every key but "enterPointId" is required and must have its exact type;
    // integers must fit their fields. Whether the graph itself is sound is
    // checked when an index is restored from the result.
    static Expected<HNSWSnapshot> fromJSON(const nlohmann::json& value);
};

} // namespace kiv::vectorindex
