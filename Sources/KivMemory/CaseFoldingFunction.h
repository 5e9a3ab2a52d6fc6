#pragma once

#include "KivSQLite/Database.h"

namespace kiv::memory {

// SQLite's LOWER and LIKE fold ASCII letters only, so "Élodie" never equals
// "élodie". Registers kiv_casefold(text) on a connection: the text's full
// Unicode case folding (NULL stays NULL). Answers whether it was registered.
bool registerCaseFoldingFunction(sqlite::Database& db);

inline constexpr const char* kCaseFoldFunction = "kiv_casefold";

} // namespace kiv::memory
