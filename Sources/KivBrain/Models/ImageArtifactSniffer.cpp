/*
 * Turns the JSON text an image tool returns into a chat event, or into nothing unless all checks
 * pass: a known tool name, a JSON object, "ok" set to true and a usable file path. The size,
 * backend and uuid are extras, copied when they have the expected type and otherwise left out.
 */
#include "KivBrain/Models/ImageArtifactSniffer.h"

#include "KivBase/Json.h"

#include <string>

namespace kiv::brain {

namespace {

// What the image tools write in place of a path when saving the file failed.
constexpr std::string_view kInlineMarker = "<inline>";
constexpr std::string_view kDefaultTitle = "Generated image";

bool isImageTool(std::string_view toolName)
{
    return toolName == "generate_image" || toolName == "generate_image_b64";
}

void copyString(const nlohmann::json& result, std::string_view key, nlohmann::json& event)
{
    if (const nlohmann::json* value = kiv::json::find(result, key); value && value->is_string())
        event[std::string(key)] = *value;
}

void copyInteger(const nlohmann::json& result, std::string_view key, nlohmann::json& event)
{
    if (const nlohmann::json* value = kiv::json::find(result, key); value && value->is_number_integer())
        event[std::string(key)] = *value;
}

} // namespace

std::optional<nlohmann::json> ImageArtifactSniffer::sniff(std::string_view toolName, std::string_view result)
{
    if (!isImageTool(toolName))
        return std::nullopt;
    // With exceptions off, malformed text comes back as a discarded value, so plain error text
    // from a tool ends in nullopt instead of a throw.
    const nlohmann::json parsed = nlohmann::json::parse(result, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    // A missing "ok" counts as false.
    if (!kiv::json::booleanIfPresent(parsed, "ok").value_or(false))
        return std::nullopt;
    auto path = kiv::json::stringIfPresent(parsed, "file_path");
    if (!path || path->empty() || *path == kInlineMarker)
        return std::nullopt;

    nlohmann::json event = {
        { "type", "tool_artifact" },
        { "kind", "image" },
        { "filePath", *path },
        { "title", kiv::json::stringIfPresent(parsed, "title").value_or(std::string(kDefaultTitle)) },
        { "mime", "image/png" },
    };
    // A width of 512 is copied, while 512.0 or "512" is left out without rejecting the event.
    copyInteger(parsed, "width", event);
    copyInteger(parsed, "height", event);
    copyString(parsed, "backend", event);
    copyString(parsed, "uuid", event);
    return event;
}

} // namespace kiv::brain
