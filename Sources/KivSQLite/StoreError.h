#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::sqlite {

enum class StoreErrorKind {
    // The database file cannot be opened.
    openFailed,
    // An SQLite call failed; `code` is SQLite's primary result code.
    sqlite,
    // Stored data cannot be read back.
    schemaCorrupt,
    // A schema migration failed and was rolled back; `version` names it and
    // `code` is the SQLite code behind it (0 when there was none).
    migrationFailed,
    // A folder or file of the store could not be made, read or written.
    fileSystem,
};

std::string describeStoreError(std::string_view store, StoreErrorKind kind, int code, int64_t version, std::string_view message);
// True for SQLite's codes of a damaged file or one that is not a database.
bool isDamagedFileCode(int code);

// Why a store's file refused a write, as the person can act on it.
enum class WriteCause {
    held,     // another program holds the file's lock past the busy wait
    damaged,  // the file is damaged or not a database
    diskFull, // the disk has no room for the write
    other,
};

// The one reading of SQLite's result code into a cause, for every write road.
WriteCause writeCause(int code);

// What the person does about it: "close it there and try again",
// "restore it from a backup in <backups>", "free space on the disk and try
// again", or, for any other cause, "check that the disk has room and the
// data folder can be written".
std::string writeCauseFix(WriteCause cause, std::string_view backups);

// The words that follow a failed write's own cause: for a held file
// "another program holds <path>; close it there and try again", for a full
// disk "the disk is full; free space on the disk and try again", otherwise
// the fix alone.
std::string writeRefusalAdvice(WriteCause cause, std::string_view path, std::string_view backups);

// The error of every fallible operation of a store kept in one SQLite file.
// `Store::kName` names the store in descriptions ("conversation", "memory").
template <typename Store>
struct StoreError {
    using Kind = StoreErrorKind;

    Kind kind { Kind::sqlite };
    int code { 0 };
    int64_t version { 0 };
    std::string message;

    static StoreError openFailed(std::string message) { return { Kind::openFailed, 0, 0, std::move(message) }; }
    static StoreError sqlite(int code, std::string message) { return { Kind::sqlite, code, 0, std::move(message) }; }
    static StoreError schemaCorrupt(std::string message) { return { Kind::schemaCorrupt, 0, 0, std::move(message) }; }
    static StoreError migrationFailed(int64_t version, std::string message, int code = 0) { return { Kind::migrationFailed, code, version, std::move(message) }; }
    static StoreError fileSystem(std::string message) { return { Kind::fileSystem, 0, 0, std::move(message) }; }

    // One line that names the case and its payload, for logs and callers.
    std::string description() const { return describeStoreError(Store::kName, kind, code, version, message); }
    // The same text as the project-wide error value.
    Error toError() const { return Error { description() }; }

    // True when SQLite judged the file damaged or not a database at all, the
    // only failures for which moving the file aside can help.
    bool meansDamagedFile() const { return (kind == Kind::sqlite || kind == Kind::migrationFailed) && isDamagedFileCode(code); }
    // Why a write was refused, by SQLite's code; a failure with no code is
    // none of the named causes.
    WriteCause writeCause() const { return kind == Kind::sqlite || kind == Kind::migrationFailed ? sqlite::writeCause(code) : WriteCause::other; }
    // A refused write as the person reads it: the description, then the
    // words of its cause naming the file and its backup folder.
    std::string writeRefusal() const
    {
        // A description that ends in its statement's own ";" takes no second one.
        auto said = description();
        if (said.ends_with(';'))
            said.pop_back();
        return said + "; " + writeRefusalAdvice(writeCause(), std::string("…/") + Store::kDatabaseName, backupsFolder()) + ".";
    }
    std::string writeFix() const { return writeCauseFix(writeCause(), backupsFolder()); }
    static std::string backupsFolder() { return "backups/" + std::string(Store::kName); }

    friend bool operator==(const StoreError&, const StoreError&) = default;
};

} // namespace kiv::sqlite
