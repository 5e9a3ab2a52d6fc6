#include "KivBrain/Routes/CountRoutes.h"

#include "KivMemory/Index/MemoryIndex.h"

#include <string>

namespace kiv::brain {

ResponseBytes conversationCountResponse(conversation::ConversationStore* store)
{
    if (!store)
        return jsonErrorResponse(503, "store unavailable");
    auto count = store->count();
    if (!count)
        return jsonErrorResponse(500, count.error().description());
    return jsonResponse(R"({"count":)" + std::to_string(*count) + "}");
}

ResponseBytes memoryCountResponse(memory::MemoryIndex* index)
{
    if (!index)
        return jsonErrorResponse(503, "store unavailable");
    return jsonResponse(R"({"count":)" + std::to_string(index->count()) + "}");
}

} // namespace kiv::brain
