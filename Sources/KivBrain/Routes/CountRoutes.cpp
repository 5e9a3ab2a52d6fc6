#include "KivBrain/Routes/CountRoutes.h"

#include <string>

namespace kiv::brain {

ResponseBytes conversationCountResponse(conversation::ConversationStore* store)
{
    if (!store)
        return jsonErrorResponse(503, "Service Unavailable", "store unavailable");
    auto count = store->count();
    if (!count)
        return jsonErrorResponse(500, "Internal Server Error", count.error().description());
    return jsonResponse(R"({"count":)" + std::to_string(*count) + "}");
}

} // namespace kiv::brain
