/*
 * Turns an ImageRecord into a JSON object and back. Both directions spell the keys out by hand, so
 * a key renamed on one side must be renamed on the other. Reading goes key by key and leaves at
 * the first helper that fails, so a caller gets a complete record or an error, not a half-filled
 * one.
 */
#include "KivImageLibrary/ImageRecord.h"

#include "KivBase/Json.h"

namespace kiv::imagelibrary {

namespace {

// A present but empty string is still written, so "" and an absent value stay different on the
// wire.
void putOptional(nlohmann::json& json, const char* key, const std::optional<std::string>& value)
{
    if (value)
        json[key] = *value;
}

// One element of another type fails the whole list: ["a", 3] gives an error naming the key, not
// ["a"]. Order and duplicates are kept.
Expected<std::vector<std::string>> stringList(const nlohmann::json& json, std::string_view key)
{
    const auto* list = KIV_TRY(json::array(json, key));
    std::vector<std::string> values;
    for (const auto& element : *list) {
        if (!element.is_string())
            return fail("image record: \"" + std::string(key) + "\" must hold only strings");
        values.push_back(element.get<std::string>());
    }
    return values;
}

Expected<std::map<std::string, std::string>> stringMap(const nlohmann::json& json, std::string_view key)
{
    // The name before `::` is looked up among namespaces and types only, so this reaches the
    // helper namespace although the parameter is called json too.
    const auto* object = KIV_TRY(json::object(json, key));
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : object->items()) {
        if (!value.is_string())
            return fail("image record: \"" + std::string(key) + "\" must map to strings only");
        values[name] = value.get<std::string>();
    }
    return values;
}

} // namespace

nlohmann::json toJson(const ImageRecord& record)
{
    // nlohmann makes an object of a list whose entries are all pairs starting with a string; one
    // entry of another shape would turn the whole value into an array. Empty tags and metadata are
    // written as [] and {}, so the keys that reading requires are there.
    nlohmann::json json {
        { "uuid", record.uuid },
        { "backend", record.backend },
        { "width", record.width },
        { "height", record.height },
        { "sizeBytes", record.sizeBytes },
        { "tags", record.tags },
        { "filePath", record.filePath },
        { "generationType", record.generationType },
        { "metadata", record.metadata },
        { "createdAt", record.createdAt },
        { "favorite", record.favorite },
    };
    putOptional(json, "prompt", record.prompt);
    putOptional(json, "revisedPrompt", record.revisedPrompt);
    putOptional(json, "model", record.model);
    putOptional(json, "style", record.style);
    putOptional(json, "quality", record.quality);
    putOptional(json, "thumbnailPath", record.thumbnailPath);
    putOptional(json, "parentUUID", record.parentUUID);
    return json;
}

// Keys that are not asked for here are ignored, so an object with additional fields still reads.
Expected<ImageRecord> recordFromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return fail("image record: expected a JSON object");
    ImageRecord record;
    record.uuid = KIV_TRY(json::string(json, "uuid"));
    record.prompt = KIV_TRY(json::optionalString(json, "prompt"));
    record.revisedPrompt = KIV_TRY(json::optionalString(json, "revisedPrompt"));
    record.backend = KIV_TRY(json::string(json, "backend"));
    record.model = KIV_TRY(json::optionalString(json, "model"));
    record.width = KIV_TRY(json::integer(json, "width"));
    record.height = KIV_TRY(json::integer(json, "height"));
    record.sizeBytes = KIV_TRY(json::integer(json, "sizeBytes"));
    record.style = KIV_TRY(json::optionalString(json, "style"));
    record.quality = KIV_TRY(json::optionalString(json, "quality"));
    record.tags = KIV_TRY(stringList(json, "tags"));
    record.filePath = KIV_TRY(json::string(json, "filePath"));
    record.thumbnailPath = KIV_TRY(json::optionalString(json, "thumbnailPath"));
    record.parentUUID = KIV_TRY(json::optionalString(json, "parentUUID"));
    record.generationType = KIV_TRY(json::string(json, "generationType"));
    record.metadata = KIV_TRY(stringMap(json, "metadata"));
    record.createdAt = KIV_TRY(json::string(json, "createdAt"));
    record.favorite = KIV_TRY(json::boolean(json, "favorite"));
    return record;
}

} // namespace kiv::imagelibrary
