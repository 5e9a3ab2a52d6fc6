/*
 * Decides from the user and two environment switches whether web pages run sandboxed, unsandboxed
 * or not at all. The decision is a plain value that other code can query, log, or pass on to the
 * web engine through the environment.
 */
#include "KivCanvasQt/WebSandbox.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"

#include <cstdlib>
#include <unistd.h>

namespace kiv::canvas::views {

namespace {

constexpr const char* kLogTag = "WebSandbox";

} // namespace

WebSandbox WebSandbox::choose(bool root, const std::optional<std::string>& kivSwitch, const std::optional<std::string>& engineSwitch)
{
    WebSandbox sandbox;
    // An unknown value is only noted for logOnce; the choice goes on as if the switch were unset.
    if (kivSwitch && *kivSwitch != "off" && *kivSwitch != "on")
        sandbox.ignoredValue = *kivSwitch;
    // The order decides: either switch wins over root, so root with the switch at "off" gets
    // unsandboxed pages. "on" overrides nothing: root alone still gets no pages, and the engine's
    // switch still applies.
    if (kivSwitch == "off") {
        sandbox.mode = Mode::unsandboxed;
        sandbox.turnedOffBy = std::string(kSwitch) + "=off";
    } else if (engineSwitch) {
        // The engine turns its sandbox off for any value it is given.
        sandbox.mode = Mode::unsandboxed;
        sandbox.turnedOffBy = kEngineSwitch;
    } else if (root) {
        sandbox.mode = Mode::off;
    }
    return sandbox;
}

WebSandbox WebSandbox::ofProcess()
{
    return choose(::geteuid() == 0, base::environmentValue(kSwitch), base::environmentValue(kEngineSwitch));
}

std::optional<Error> WebSandbox::refusal() const
{
    if (mode == Mode::off)
        return Error { std::string(kOffLine) };
    return std::nullopt;
}

void WebSandbox::logOnce() const
{
    if (ignoredValue)
        base::KIVLog::warn(std::string(kSwitch) + " is \"" + *ignoredValue + "\", which Kiv does not know; set it to off to run web pages "
                "without Chromium's sandbox, or unset it.",
            kLogTag);
    if (mode == Mode::off)
        base::KIVLog::warn(kOffLine, kLogTag);
    if (mode == Mode::unsandboxed)
        base::KIVLog::warn("Web pages run without Chromium's sandbox (" + turnedOffBy + ").", kLogTag);
}

void applyWebSandbox(const WebSandbox& sandbox)
{
    // A value already set is left as it is. An empty one counts as absent, which is why setenv is
    // told to overwrite.
    if (sandbox.mode == WebSandbox::Mode::unsandboxed && !base::environmentValue(WebSandbox::kEngineSwitch))
        ::setenv(WebSandbox::kEngineSwitch, "1", 1);
}

} // namespace kiv::canvas::views
