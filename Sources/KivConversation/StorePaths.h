#pragma once

#include "KivConversation/ConversationError.h"
#include "KivSQLite/StorePaths.h"

namespace kiv::conversation {

// Where the conversation store's files lie.
using StorePaths = sqlite::StorePaths<ConversationStoreNames>;

} // namespace kiv::conversation
