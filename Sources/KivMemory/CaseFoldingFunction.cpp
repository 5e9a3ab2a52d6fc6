/*
 * Gives SQLite a scalar function that returns the Unicode case folding of its one argument, so
 * that SQL can compare text without regard to letter case.
 */
#include "KivMemory/CaseFoldingFunction.h"

#include "KivText/Text.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace kiv::memory {

namespace {

void caseFold(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its length because this call may convert the value to UTF-8, and
    // the byte count must describe the converted form.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    std::string_view text(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(arguments[0])));
    auto folded = text::caseFolded(text);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the folded string dies
    // when this function returns.
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

bool registerCaseFoldingFunction(sqlite::Database& db)
{
    return sqlite3_create_function_v2(db.handle(), kCaseFoldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, caseFold, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace kiv::memory
