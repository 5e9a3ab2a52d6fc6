#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <expected>
#include <string>

namespace kiv::conversation {

// The error of every fallible operation of the conversation store.
struct ConversationError {
    enum class Kind {
        // The database file cannot be opened.
        openFailed,
        // An SQLite call failed; `code` is SQLite's primary result code.
        sqlite,
        // Stored data cannot be read back.
        schemaCorrupt,
        // A schema migration failed and was rolled back; `version` names it
        // and `code` is the SQLite code behind it (0 when there was none).
        migrationFailed,
        // A folder or file of the store could not be made or written.
        fileSystem,
    };

    Kind kind { Kind::sqlite };
    int code { 0 };
    int64_t version { 0 };
    std::string message;

    static ConversationError openFailed(std::string message) { return { Kind::openFailed, 0, 0, std::move(message) }; }
    static ConversationError sqlite(int code, std::string message) { return { Kind::sqlite, code, 0, std::move(message) }; }
    static ConversationError schemaCorrupt(std::string message) { return { Kind::schemaCorrupt, 0, 0, std::move(message) }; }
    static ConversationError migrationFailed(int64_t version, std::string message, int code = 0) { return { Kind::migrationFailed, code, version, std::move(message) }; }
    static ConversationError fileSystem(std::string message) { return { Kind::fileSystem, 0, 0, std::move(message) }; }

    // One line that names the case and its payload, for logs and callers.
    std::string description() const;
    // The same text as the project-wide error value.
    Error toError() const { return Error { description() }; }

    // True when SQLite judged the file damaged or not a database at all, the
    // only failures for which moving the file aside can help.
    bool meansDamagedFile() const;

    friend bool operator==(const ConversationError&, const ConversationError&) = default;
};

template <typename T>
using ConversationResult = std::expected<T, ConversationError>;

} // namespace kiv::conversation
