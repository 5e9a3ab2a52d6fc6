#pragma once

#include "KivBase/Error.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::canvas::views {

// Whether this process may start Chromium (Qt WebEngine), and with its
// sandbox or without. Chromium refuses to run as root with its sandbox on and
// ends the whole process, so as root the web pages stay off unless the user
// turns the sandbox off on purpose.
struct WebSandbox {
    enum class Mode {
        sandboxed,
        unsandboxed,
        off,
    };

    static constexpr const char* kSwitch = "KIV_WEB_SANDBOX";
    // Qt WebEngine's own switch, which the engine reads when it starts.
    static constexpr const char* kEngineSwitch = "QTWEBENGINE_DISABLE_SANDBOX";
    static constexpr std::string_view kOffLine = "Web pages are off: Kiv is running as root, where Chromium's sandbox cannot run. "
                                                 "Run Kiv as your own user, or start it with KIV_WEB_SANDBOX=off to show web pages "
                                                 "without the sandbox.";

    Mode mode { Mode::sandboxed };
    // "KIV_WEB_SANDBOX=off" or "QTWEBENGINE_DISABLE_SANDBOX": what turned the
    // sandbox off; empty otherwise.
    std::string turnedOffBy;
    // A value of KIV_WEB_SANDBOX other than "off" or "on", which changes nothing.
    std::optional<std::string> ignoredValue;

    // From whether the effective user is root and the two switches' values
    // (absent when unset or empty).
    static WebSandbox choose(bool root, const std::optional<std::string>& kivSwitch, const std::optional<std::string>& engineSwitch);
    // This process's: its effective user and its environment.
    static WebSandbox ofProcess();

    bool pagesShown() const { return mode != Mode::off; }
    // What a web engine user answers in place of its work while pages are
    // off; nothing while they may run.
    std::optional<Error> refusal() const;
    // Said once as the program starts: why pages are off, that they run
    // without the sandbox, or that KIV_WEB_SANDBOX's value was not understood.
    void logOnce() const;
};

// Hands KIV_WEB_SANDBOX=off on to the web engine (and to the helpers this
// process starts) before the engine loads. Called once, before any web view.
void applyWebSandbox(const WebSandbox& sandbox);

} // namespace kiv::canvas::views
