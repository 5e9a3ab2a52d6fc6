#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::canvas {

enum class CreationState {
    draft,
    built,
    published,
};

std::string_view creationStateText(CreationState state);
// Only the exact raw values ("draft", "built", "published") make a state.
std::optional<CreationState> creationStateFromText(std::string_view text);

// One artifact the canvas recorded, kept as one JSON file named by its id.
struct CanvasHistoryEntry {
    Uuid id { Uuid::random() };
    std::string title;
    // Untrimmed, as it was on show.
    std::string content;
    time::TimePoint timestamp {};
    std::optional<std::string> agentID {};
    std::optional<std::string> prompt {};
    std::optional<std::vector<std::string>> tags {};
    std::optional<bool> isFavorite {};
    std::optional<std::string> flag {};
    std::optional<std::string> folderID {};
    std::optional<std::string> notes {};
    std::optional<CreationState> state {};
    // None means version 1 to every reader that needs a number.
    std::optional<std::int64_t> version {};
    std::optional<std::string> parentId {};
    std::optional<std::string> sourcePayload {};
    std::optional<std::string> attachmentPath {};
    std::optional<std::string> mediaType {};

    // The content without markup, trimmed, cut to 120 characters plus "...".
    std::string contentPreview() const;
    // The content is one of the loading animations, not an artifact.
    bool isLoadingPlaceholder() const;

    friend bool operator==(const CanvasHistoryEntry&, const CanvasHistoryEntry&) = default;
};

inline constexpr std::size_t kContentPreviewLength = 120;

// The object with the field names as keys; absent optionals are left out.
json::Value toJson(const CanvasHistoryEntry& entry);
// Fails on a missing or wrong-typed required key, a wrong-typed optional, an
// unknown state or a date without fractional seconds; extra keys are ignored.
Expected<CanvasHistoryEntry> entryFromJson(const json::Value& object);

} // namespace kiv::canvas
