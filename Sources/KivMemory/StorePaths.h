#pragma once

#include "KivMemory/ZuZError.h"
#include "KivSQLite/StorePaths.h"

namespace kiv::memory {

// Where the memory record store's files lie.
using StorePaths = sqlite::StorePaths<MemoryStoreNames>;

} // namespace kiv::memory
