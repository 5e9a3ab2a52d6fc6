/*
 * Turns a memory store error into one line of text, with the SQLite code or the migration version
 * where the kind has one.
 */
#include "KivMemory/ZuZError.h"

namespace kiv::memory {

std::string ZuZError::description() const
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later.
    switch (kind) {
    case Kind::openFailed:
        return "memory database open failed: " + message;
    case Kind::sqlite:
        return "memory database error " + std::to_string(code) + ": " + message;
    case Kind::schemaCorrupt:
        return "memory database schema corrupt: " + message;
    case Kind::migrationFailed:
        return "memory database migration " + std::to_string(version) + " failed: " + message;
    case Kind::fileSystem:
        break;
    }
    return "memory store file error: " + message;
}

} // namespace kiv::memory
