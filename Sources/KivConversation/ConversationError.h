#pragma once

#include "KivSQLite/StoreError.h"

#include <expected>
#include <string_view>

namespace kiv::conversation {

struct ConversationStoreNames {
    static constexpr std::string_view kName = "conversation";
    static constexpr const char* kDatabaseName = "conversation.db";
};

// The error of every fallible operation of the conversation store.
using ConversationError = sqlite::StoreError<ConversationStoreNames>;

template <typename T>
using ConversationResult = std::expected<T, ConversationError>;

} // namespace kiv::conversation
