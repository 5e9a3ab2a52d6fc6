/*
 * Puts a store's failure into words and advice. An SQLite result code is reduced to a `WriteCause`
 * by way of `causeOfCode`, the fix is chosen from that cause, and `writeRefusalAdvice` sets the
 * circumstance before the fix where the cause has one to tell. The functions keep no state, so
 * they can be called in any order.
 */
#include "KivSQLite/StoreError.h"

#include "KivBase/Files.h"
#include "KivSQLite/StorePaths.h"
#include "KivSQLite/StoreState.h"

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
    // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB is 267, and
    // 267 & 0xff gives 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

WriteCause writeCause(int code)
{
    // A code that names no cause by itself, 0 included, becomes `cannotOpen` here only to reach
    // the default branch and come out as `other`.
    switch (causeOfCode(code).value_or(StoreCause::cannotOpen)) {
    case StoreCause::held:
        return WriteCause::held;
    case StoreCause::damaged:
    case StoreCause::notADatabase:
        return WriteCause::damaged;
    case StoreCause::diskFull:
        return WriteCause::diskFull;
    default:
        return WriteCause::other;
    }
}

std::string writeCauseFix(WriteCause cause, std::string_view backups)
{
    switch (cause) {
    case WriteCause::held:
        return "close it there and try again";
    case WriteCause::damaged:
        return "quit Kiv, then restore it from a backup in " + std::string(backups);
    case WriteCause::diskFull:
        return "free space on the disk and try again";
    // `other` leaves the switch so that the last return also answers a value outside the
    // enumeration.
    case WriteCause::other:
        break;
    }
    return "check that the disk has room and the data folder can be written";
}

std::string writeRefusalAdvice(WriteCause cause, std::string_view path, std::string_view backups)
{
    const std::string fix = writeCauseFix(cause, backups);
    switch (cause) {
    case WriteCause::held:
        return "another program holds " + std::string(path) + "; " + fix;
    case WriteCause::diskFull:
        return "the disk is full; " + fix;
    case WriteCause::damaged:
    case WriteCause::other:
        break;
    }
    return fix;
}

Expected<void> createStoreFolders(std::initializer_list<std::string> folders)
{
    for (const std::string& folder : folders)
        KIV_TRY(base::createDirectories(folder, 0700));
    return {};
}

} // namespace kiv::sqlite
