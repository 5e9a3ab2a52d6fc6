#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>

namespace kiv::foreman {

// The foreman's failures. Each becomes an `Error` whose message is the
// kind's fixed prefix followed by the detail, the text logs and error bodies
// show.
enum class ForemanError {
    openFailed,
    prepareFailed,
    stepFailed,
    executeFailed,
    backupFailed,
    migrationFailed,
};

std::string_view descriptionPrefix(ForemanError kind);

// `detail` empty stands for SQLite having given no message.
Error foremanError(ForemanError kind, std::string_view detail);

} // namespace kiv::foreman
