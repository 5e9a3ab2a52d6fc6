/*
 * Converts the folder list to and from its JSON array; reading stops at the first bad item, so the
 * caller gets every folder or an error.
 */
#include "KivCanvas/CanvasRecords.h"

#include "KivCanvas/CanvasDates.h"

namespace kiv::canvas {

json::Value foldersToJson(const std::vector<CreationsFolder>& folders)
{
    // Starting from an explicit array makes an empty list encode as [] and not as null.
    auto array = json::Value::array();
    for (const auto& folder : folders)
        array.push_back({ { "id", folder.id }, { "name", folder.name }, { "createdAt", canvasDateText(folder.createdAt) } });
    return array;
}

Expected<std::vector<CreationsFolder>> foldersFromJson(const json::Value& array)
{
    if (!array.is_array())
        return fail("The folders file must hold a JSON array of folders.");
    std::vector<CreationsFolder> folders;
    for (const auto& object : array) {
        if (!object.is_object())
            return fail("The folders file holds an item that is not a folder object.");
        CreationsFolder folder;
        folder.id = KIV_TRY(json::string(object, "id"));
        folder.name = KIV_TRY(json::string(object, "name"));
        auto createdAt = KIV_TRY(json::string(object, "createdAt"));
        // Parsed in a second step, so a createdAt that is a string but no date fails the list too.
        folder.createdAt = KIV_TRY(parseCanvasDate(createdAt));
        folders.push_back(std::move(folder));
    }
    return folders;
}

} // namespace kiv::canvas
