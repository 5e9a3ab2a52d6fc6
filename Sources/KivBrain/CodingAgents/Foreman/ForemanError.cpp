/*
 * Builds the foreman's errors by joining a fixed prefix per kind with the caller's detail;
 * openFailed with an empty detail reads "Foreman: failed to open SQLite database: unknown".
 */
#include "KivForeman/ForemanError.h"

namespace kiv::foreman {

std::string_view descriptionPrefix(ForemanError kind)
{
    switch (kind) {
    case ForemanError::openFailed:
        return "Foreman: failed to open SQLite database: ";
    case ForemanError::prepareFailed:
        return "Foreman: failed to prepare statement: ";
    case ForemanError::stepFailed:
        return "Foreman: statement step failed: ";
    case ForemanError::executeFailed:
        return "Foreman: exec failed: ";
    case ForemanError::backupFailed:
        return "Foreman: backup failed: ";
    case ForemanError::migrationFailed:
        // Leaving the switch here lets the final return serve this kind and any value outside the
        // enumerators.
        break;
    }
    return "Foreman: migration failed: ";
}

Error foremanError(ForemanError kind, std::string_view detail)
{
    std::string message(descriptionPrefix(kind));
    message.append(detail.empty() ? std::string_view("unknown") : detail);
    return Error { std::move(message) };
}

} // namespace kiv::foreman
