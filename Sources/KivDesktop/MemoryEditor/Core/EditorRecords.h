#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memoryeditor {

// The browse order of the memory editor, in the order its menu lists them.
enum class ZuZBrowseSort { newest, oldest, importance, accessed };

inline constexpr ZuZBrowseSort kAllBrowseSorts[] = { ZuZBrowseSort::newest, ZuZBrowseSort::oldest, ZuZBrowseSort::importance,
    ZuZBrowseSort::accessed };

std::string_view rawValue(ZuZBrowseSort sort);
std::string_view displayName(ZuZBrowseSort sort);
std::optional<ZuZBrowseSort> browseSortFromRaw(std::string_view raw);

// One scroll of the vector memory as the editor shows it; `id` is the
// index's own 64-bit id.
struct ZuZEditorEntry {
    int64_t id { 0 };
    std::string text;
    std::string category;
    std::string source;
    double importance { 0 };
    time::TimePoint timestamp {};
    std::vector<std::string> entities;
    int64_t accessCount { 0 };
    bool pinned { false };

    friend bool operator==(const ZuZEditorEntry&, const ZuZEditorEntry&) = default;
};

struct ZuZEditorStats {
    int64_t total { 0 };
    std::map<std::string, int64_t> categories;
    int64_t entityCount { 0 };

    friend bool operator==(const ZuZEditorStats&, const ZuZEditorStats&) = default;
};

// One page of the browse route: `total` counts the resident scrolls the
// filter covers; `stored` every scroll the library holds.
struct ZuZBrowseResult {
    std::vector<ZuZEditorEntry> entries;
    int64_t total { 0 };
    std::map<std::string, int64_t> categories;
    int64_t stored { 0 };
};

// One memory as the knowledge browser and the Wiki show it.
struct ZuZNode {
    Uuid id;
    std::string content;
    std::string contentPreview;
    std::vector<std::string> tags;
    std::optional<std::string> sourceAgent;
    time::TimePoint createdAt {};
    std::optional<std::vector<std::string>> searchStreams;
    std::optional<double> relevanceScore;
    // Who holds the memory: the record store (the id is the record's), the
    // vector index (`memoryID` names it), or nobody known.
    enum class Holder { recordStore, vectorIndex, unknown };
    Holder holder { Holder::recordStore };
    std::optional<int64_t> memoryID;

    // The preview is always derived from the content.
    ZuZNode(Uuid id, std::string content, std::vector<std::string> tags, std::optional<std::string> sourceAgent, time::TimePoint createdAt,
        std::optional<std::vector<std::string>> searchStreams, std::optional<double> relevanceScore);

    friend bool operator==(const ZuZNode&, const ZuZNode&) = default;
};

// The first 120 user-perceived characters of the text on one line: every
// line break (LF, CR, CR LF, VT, FF, NEL, LS, PS) read as one space, blanks
// and tabs trimmed from both ends.
inline constexpr std::size_t kPreviewCharacters = 120;
std::string contentPreview(std::string_view content);

// Eight zero bytes, then the id's two's-complement bytes, most significant first.
Uuid uuidFromInt64(int64_t id);
// The Wiki's node for an editor entry: the id from `uuidFromInt64`, the
// category then the entities as tags, the source as agent, the importance as score.
ZuZNode nodeFromEditor(const ZuZEditorEntry& entry);

// Reading the gateway's answers; a field of the wrong type fails the whole reading.
Expected<ZuZEditorEntry> entryFromJSON(const json::Value& scroll);
Expected<ZuZBrowseResult> browseResultFromJSON(const json::Value& answer);
Expected<std::vector<ZuZNode>> recordNodesFromJSON(const json::Value& answer);
json::Value restoreBody(const ZuZNode& node);

} // namespace kiv::memoryeditor
