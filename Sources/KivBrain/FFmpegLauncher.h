#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::brain {

// Finds the ffmpeg executable: the override variable when it names an
// executable file, else whatever the user's login shell finds on its PATH.
// The login shell is SHELL, else the account's own, else the system shell,
// so a start without SHELL (a service, `env -i`) still finds it.
// Starting a login shell is slow, so a found path is kept and answered while
// it still names an executable file; a miss looks again on the next call.
class FFmpegLauncher {
public:
    static constexpr std::string_view defaultShell = "/bin/sh";
    // A login shell that hangs must not hold a request for ever.
    static constexpr std::chrono::seconds lookupTimeout { 10 };

    // KIV_FFMPEG_BIN and the login shell as the program saw them at start.
    struct Environment {
        std::optional<std::string> override;
        std::optional<std::string> shell;
        static Environment read();
    };

    explicit FFmpegLauncher(Environment environment);

    std::optional<std::string> resolveBinary() const;

private:
    std::optional<std::string> whichFFmpeg() const;

    Environment m_environment;
    mutable std::mutex m_mutex;
    mutable std::optional<std::string> m_found;
};

} // namespace kiv::brain
