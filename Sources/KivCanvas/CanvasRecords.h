#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::canvas {

// A folder the user files history entries in.
struct CreationsFolder {
    std::string id;
    std::string name;
    time::TimePoint createdAt {};

    friend bool operator==(const CreationsFolder&, const CreationsFolder&) = default;
};

// One stage of a creative process as it was shown; memory only.
struct ProcessTimelineFrame {
    Uuid id;
    std::int64_t stage { 0 };
    std::string stageName;
    time::TimePoint timestamp {};
    std::string htmlContent;

    friend bool operator==(const ProcessTimelineFrame&, const ProcessTimelineFrame&) = default;
};

// The folders file: one array of {"createdAt", "id", "name"} objects. A
// folder with a missing or wrong-typed key fails the whole list.
json::Value foldersToJson(const std::vector<CreationsFolder>& folders);
Expected<std::vector<CreationsFolder>> foldersFromJson(const json::Value& array);

} // namespace kiv::canvas
