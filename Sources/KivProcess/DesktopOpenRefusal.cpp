/*
 * Builds one message for a failed open: the kind of target picks the sentence, and what was
 * printed is quoted in brackets only when it holds more than blanks. The app case is settled
 * first, so the test for a browser refusing root applies to pages and local targets alone.
 */
#include "KivProcess/DesktopOpenRefusal.h"

#include <unistd.h>

namespace kiv::process {

namespace {

constexpr std::size_t kReasonLimit = 240;

std::string lastLine(const std::string& text)
{
    auto end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return {};
    // For "a\nbad\n\n" the end is 4, the last letter, and the newline at 1 puts the start at 2, so
    // "bad" comes back.
    auto start = text.find_last_of('\n', end);
    auto line = text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    return line.size() > kReasonLimit ? line.substr(0, kReasonLimit) + "…" : line;
}

} // namespace

std::string desktopOpenRefusal(const std::string& target, OpenedTarget kind, const std::string& said)
{
    if (kind == OpenedTarget::app) {
        auto line = lastLine(said);
        return "The app of " + target + " did not start" + (line.empty() ? std::string() : " (" + line + ")") + ". Start it from your desktop's menu.";
    }
    bool page = kind == OpenedTarget::page;
    // Without a file manager, xdg-open hands a folder to the browser too.
    if (said.find("--no-sandbox") != std::string::npos && ::geteuid() == 0)
        return std::string(page ? "The browser" : "The browser that opens files here")
            + " refused to start because Kiv runs as root, and browsers do not run as root. Open " + target
            + (page ? " in a browser" : " in a file manager") + " of your own user.";
    auto line = lastLine(said);
    return std::string(page ? "No browser could open the page" : "No program could open " + target)
        + (line.empty() ? std::string() : " (" + line + ")") + ". Open " + (page ? target + " in a browser" : "it") + " yourself.";
}

} // namespace kiv::process
