#include "KivBrain/Models/ImageArtifactSniffer.h"

#include <string>

namespace kiv::brain {

namespace {

using nlohmann::json;

// What the image tools write in place of a path when saving the file failed.
constexpr std::string_view kInlineMarker = "<inline>";
constexpr std::string_view kDefaultTitle = "Generated image";

bool isImageTool(std::string_view toolName)
{
    return toolName == "generate_image" || toolName == "generate_image_b64";
}

const json* member(const json& object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

void copyString(const json& result, std::string_view key, json& event)
{
    if (const json* value = member(result, key); value && value->is_string())
        event[std::string(key)] = *value;
}

void copyInteger(const json& result, std::string_view key, json& event)
{
    if (const json* value = member(result, key); value && value->is_number_integer())
        event[std::string(key)] = *value;
}

} // namespace

std::optional<json> ImageArtifactSniffer::sniff(std::string_view toolName, std::string_view result)
{
    if (!isImageTool(toolName))
        return std::nullopt;
    const json parsed = json::parse(result, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const json* ok = member(parsed, "ok");
    if (!ok || !ok->is_boolean() || !ok->get<bool>())
        return std::nullopt;
    const json* path = member(parsed, "file_path");
    if (!path || !path->is_string() || path->get_ref<const std::string&>().empty()
        || path->get_ref<const std::string&>() == kInlineMarker)
        return std::nullopt;

    const json* title = member(parsed, "title");
    json event = {
        { "type", "tool_artifact" },
        { "kind", "image" },
        { "filePath", *path },
        { "title", title && title->is_string() ? *title : json(kDefaultTitle) },
        { "mime", "image/png" },
    };
    copyInteger(parsed, "width", event);
    copyInteger(parsed, "height", event);
    copyString(parsed, "backend", event);
    copyString(parsed, "uuid", event);
    return event;
}

} // namespace kiv::brain
