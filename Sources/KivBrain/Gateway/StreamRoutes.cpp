#include "KivBrain/Gateway/StreamRoutes.h"

#include "KivBrain/Chat/ChatStreamRoute.h"
#include "KivBrain/Routes/SyncStreamRoute.h"

namespace kiv::brain {

std::optional<StreamRoute> matchStreamRoute(std::string_view method, std::string_view target)
{
    // Paired devices reach the sync stream only with a token, even from this
    // machine: it carries every conversation.
    if (method == "GET" && target.starts_with(SyncStreamRoute::path) && SyncStreamRoute::parsePath(target).path == SyncStreamRoute::path)
        return StreamRoute { RouteGuard::bearer, SyncStreamRoute::handle };
    if (method == "POST" && target == ChatStreamRoute::path)
        return StreamRoute { RouteGuard::guarded, ChatStreamRoute::handleStream, true };
    return std::nullopt;
}

} // namespace kiv::brain
