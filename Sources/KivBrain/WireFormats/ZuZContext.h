#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The versioned memory-context format that recalled memory travels in, to
// chat clients as the "zuz_context" event and to outside readers over the
// gateway. Readers accept other versions and keep them unchanged.
namespace zuzwireversion {
inline constexpr std::string_view current = "hybrid_v1";
}

struct ZuZContextEntry {
    enum class Kind { fact, episode, pattern };
    enum class Source { bm25, vector, graph };
    enum class Origin { desktop, ios, unknown };

    Kind kind { Kind::fact };
    std::string id;
    std::string text;
    double score { 0 };
    std::optional<double> confidence;
    std::vector<Source> sources;
    time::TimePoint timestamp {};
    Origin origin { Origin::desktop };
    std::optional<std::string> scope;
    std::optional<std::string> category;
    std::optional<std::string> factKey;
    std::optional<std::string> channel;
    std::optional<std::string> agent;
    std::optional<std::string> patternType;

    // Plain member-wise equality: a NaN score never equals anything.
    friend bool operator==(const ZuZContextEntry&, const ZuZContextEntry&) = default;
};

struct ZuZContext {
    std::string wireVersion { zuzwireversion::current };
    std::vector<ZuZContextEntry> entries;
    std::int64_t retrieved { 0 };
    std::int64_t injected { 0 };
    bool truncated { false };
    bool rejectedLowConfidence { false };
    std::string strategy { zuzwireversion::current };

    friend bool operator==(const ZuZContext&, const ZuZContext&) = default;
};

struct ZuZRetrieveRequest {
    std::string query;
    std::int64_t topK { 0 };
    std::optional<std::vector<ZuZContextEntry::Kind>> kinds;
    std::optional<std::string> role;
};

struct ZuZSnapshotResponse {
    std::string cursor;
    std::vector<ZuZContextEntry> entries;
    std::vector<std::string> deletions;
    bool more { false };
    std::string wireVersion { zuzwireversion::current };
};

std::string_view rawValue(ZuZContextEntry::Kind kind);
std::optional<ZuZContextEntry::Kind> entryKindFromRaw(std::string_view raw);

// Absent optionals are left out, never written as null.
json::Value toJson(const ZuZContextEntry& entry);
json::Value toJson(const ZuZContext& context);
json::Value toJson(const ZuZSnapshotResponse& response);

// Fail, naming the member, when a required member is missing, has the wrong
// type or holds a value outside its enumeration. Unknown members are ignored.
Expected<ZuZContextEntry> decodeZuZContextEntry(const json::Value& value);
Expected<ZuZContext> decodeZuZContext(const json::Value& value);
Expected<ZuZRetrieveRequest> decodeZuZRetrieveRequest(const json::Value& value);
Expected<ZuZSnapshotResponse> decodeZuZSnapshotResponse(const json::Value& value);

} // namespace kiv::brain
