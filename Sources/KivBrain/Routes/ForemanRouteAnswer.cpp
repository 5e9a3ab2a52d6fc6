#include "KivBrain/Routes/ForemanRouteAnswer.h"

#include "KivBase/Json.h"

namespace kiv::brain {

ResponseBytes foremanResponseBytes(const foreman::RouteResponse& response)
{
    if (!response.body)
        return ResponseBytes(notFoundResponse);
    if (response.status == 200)
        return jsonResponse(json::dump(*response.body));
    // The bridged create answers 201 with the task; a store file that cannot
    // serve answers its file, cause and fix beside the error.
    if (response.status < 400 || response.body->contains("file"))
        return rawResponse(json::dump(*response.body), response.status, "application/json");
    auto message = json::string(*response.body, "error");
    return jsonErrorResponse(response.status, message ? *message : std::string());
}

} // namespace kiv::brain
