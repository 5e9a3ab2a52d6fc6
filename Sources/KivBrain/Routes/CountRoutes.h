#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivConversation/ConversationStore.h"

namespace kiv::memory {
class MemoryIndex;
}

namespace kiv::brain {

// GET /v1/conversation/count: {"count": n} with the number of stored
// conversations; 503 without a store, 500 when counting fails.
ResponseBytes conversationCountResponse(conversation::ConversationStore* store);

// GET /v1/memory/count: {"count": n} with the number of memories the memory
// index holds in vectors.db; 503 without an index.
ResponseBytes memoryCountResponse(memory::MemoryIndex* index);

} // namespace kiv::brain
