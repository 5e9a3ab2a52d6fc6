#include "KivSQLite/StoreError.h"

#include "KivBase/Files.h"
#include "KivSQLite/StorePaths.h"

#include <sqlite3.h>

namespace kiv::sqlite {

std::string describeStoreError(std::string_view store, StoreErrorKind kind, int code, int64_t version, std::string_view message)
{
    const std::string name(store);
    const std::string text(message);
    switch (kind) {
    case StoreErrorKind::openFailed:
        return name + " database open failed: " + text;
    case StoreErrorKind::sqlite:
        return name + " database error " + std::to_string(code) + ": " + text;
    case StoreErrorKind::schemaCorrupt:
        return name + " database schema corrupt: " + text;
    case StoreErrorKind::migrationFailed:
        return name + " database migration " + std::to_string(version) + " failed: " + text;
    case StoreErrorKind::fileSystem:
        break;
    }
    return name + " store file error: " + text;
}

bool isDamagedFileCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Expected<void> createStoreFolders(std::initializer_list<std::string> folders)
{
    for (const std::string& folder : folders)
        KIV_TRY(base::createDirectories(folder, 0700));
    return {};
}

} // namespace kiv::sqlite
