#include "KivBrain/Routes/VideoRoutes.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

namespace kiv::brain {

ResponseBytes videoAnimationToolResponse(std::string_view toolName, std::string_view body, const VideoToolRunner& tools)
{
    if (body.size() > kMaxVideoRouteBody)
        return jsonErrorResponse(413, "Payload Too Large", fmt::format("the request body exceeds {} bytes", kMaxVideoRouteBody));
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return jsonErrorResponse(400, "Bad Request", "expected a JSON object body");
    if (!tools)
        return jsonErrorResponse(503, "Service Unavailable", "the video tools are not part of this program");
    auto answer = tools(std::string(toolName), parsed->get_ref<const nlohmann::json::object_t&>());
    if (!answer)
        return jsonErrorResponse(500, "Internal Server Error", answer.error().message);
    return jsonResponse(*answer);
}

} // namespace kiv::brain
