#include "KivBrain/Routes/CreationsRoutes.h"

#include "KivBrain/Creative/CreationsStore.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Routes/HealthRoutes.h"

namespace kiv::brain {

namespace {

constexpr std::string_view emptyManifestBody = R"({"entries":[]})";

std::optional<std::string> decodedQueryValue(std::string_view target, std::string_view name)
{
    auto value = extractQueryParam(target, name);
    if (!value)
        return std::nullopt;
    return percentDecode(*value);
}

} // namespace

ResponseBytes creationsManifestResponse(const CreationsStore* store)
{
    if (!store)
        return jsonResponse(emptyManifestBody);
    auto serialized = jsonSerialize(toJson(store->manifest()));
    return jsonResponse(serialized ? std::string_view(*serialized) : emptyManifestBody);
}

ResponseBytes creationsItemResponse(std::string_view target, const CreationsStore* store)
{
    auto kind = decodedQueryValue(target, "kind");
    auto uuid = decodedQueryValue(target, "uuid");
    if (!kind || !uuid)
        return jsonErrorResponse(400, "creations item requires kind and uuid");
    auto item = store ? store->readItem(*kind, *uuid) : std::nullopt;
    if (!item)
        return jsonErrorResponse(404, "creation not found");
    auto serialized = jsonSerialize(toJson(*item));
    return jsonResponse(serialized ? std::string_view(*serialized) : std::string_view());
}

} // namespace kiv::brain
