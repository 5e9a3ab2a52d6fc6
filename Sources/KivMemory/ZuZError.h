#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <expected>
#include <string>

namespace kiv::memory {

// The error of the memory record store and its SQLite layer.
struct ZuZError {
    enum class Kind {
        openFailed,
        // An SQLite call failed; `code` is SQLite's primary result code.
        sqlite,
        // Stored data cannot be read back.
        schemaCorrupt,
        // A schema migration failed and was rolled back; `version` names it.
        migrationFailed,
        // A folder or file of the store could not be made, read or written.
        fileSystem,
    };

    Kind kind { Kind::sqlite };
    int code { 0 };
    int64_t version { 0 };
    std::string message;

    static ZuZError openFailed(std::string message) { return { Kind::openFailed, 0, 0, std::move(message) }; }
    static ZuZError sqlite(int code, std::string message) { return { Kind::sqlite, code, 0, std::move(message) }; }
    static ZuZError schemaCorrupt(std::string message) { return { Kind::schemaCorrupt, 0, 0, std::move(message) }; }
    static ZuZError migrationFailed(int64_t version, std::string message, int code = 0) { return { Kind::migrationFailed, code, version, std::move(message) }; }
    static ZuZError fileSystem(std::string message) { return { Kind::fileSystem, 0, 0, std::move(message) }; }

    std::string description() const;
    Error toError() const { return Error { description() }; }

    friend bool operator==(const ZuZError&, const ZuZError&) = default;
};

template <typename T>
using ZuZResult = std::expected<T, ZuZError>;

} // namespace kiv::memory
