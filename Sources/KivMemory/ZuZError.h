#pragma once

#include "KivSQLite/StoreError.h"

#include <expected>
#include <string_view>

namespace kiv::memory {

struct MemoryStoreNames {
    static constexpr std::string_view kName = "memory";
    static constexpr const char* kDatabaseName = "memory.db";
};

// The error of the memory record store and its SQLite layer.
using ZuZError = sqlite::StoreError<MemoryStoreNames>;

template <typename T>
using ZuZResult = std::expected<T, ZuZError>;

} // namespace kiv::memory
