#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::imagelibrary {

// One kept picture. Only `tags` and `favorite` change after it is made.
struct ImageRecord {
    std::string uuid {};
    std::optional<std::string> prompt {};
    std::optional<std::string> revisedPrompt {};
    std::string backend {};
    std::optional<std::string> model {};
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    std::int64_t sizeBytes { 0 };
    std::optional<std::string> style {};
    std::optional<std::string> quality {};
    std::vector<std::string> tags {};
    std::string filePath {};
    std::optional<std::string> thumbnailPath {};
    std::optional<std::string> parentUUID {};
    std::string generationType { "original" };
    std::map<std::string, std::string> metadata {};
    // ISO-8601 UTC to whole seconds: "2026-12-19T21:04:05Z".
    std::string createdAt {};
    bool favorite { false };

    friend bool operator==(const ImageRecord&, const ImageRecord&) = default;
};

// The wire form: the field names as keys, absent optional fields left out.
nlohmann::json toJson(const ImageRecord& record);
// Optional fields may be missing or null; any other missing or mistyped key
// fails the whole record.
Expected<ImageRecord> recordFromJson(const nlohmann::json& json);

} // namespace kiv::imagelibrary
