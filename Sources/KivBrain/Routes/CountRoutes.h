#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivConversation/ConversationStore.h"

namespace kiv::brain {

// GET /v1/conversation/count: {"count": n} with the number of stored
// conversations; 503 without a store, 500 when counting fails.
ResponseBytes conversationCountResponse(conversation::ConversationStore* store);

} // namespace kiv::brain
