#include "KivBrain/Routes/VideoRoutes.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

namespace kiv::brain {

ResponseBytes videoAnimationToolResponse(std::string_view toolName, std::string_view body, const VideoToolRunner& tools)
{
    if (body.size() > kMaxVideoRouteBody)
        return jsonErrorResponse(413, fmt::format("the request body exceeds {} bytes", kMaxVideoRouteBody));
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return jsonErrorResponse(400, "expected a JSON object body");
    if (!tools)
        return jsonErrorResponse(503, "the video tools are not part of this program");
    auto answer = tools(std::string(toolName), parsed->get_ref<const nlohmann::json::object_t&>());
    if (!answer)
        return jsonErrorResponse(500, answer.error().message);
    return jsonResponse(*answer);
}

} // namespace kiv::brain
