/*
 * Checks a tool's needs in list order and words the first one that is missing. missingNeed asks
 * met about each need and, at the first unmet one, has missingText pick the sentence for its kind.
 * The window and macApps answers come from the flags passed in, while a program is looked for anew
 * on every check, so that answer can change between calls.
 */
#include "KivBrain/Tools/ToolNeeds.h"

#include "KivProcess/Executable.h"
#include "KivShell/AsyncProcess.h"

namespace kiv::brain {

namespace {

std::string windowMissingText(std::string_view name)
{
    return "Tool '" + std::string(name)
        + "' needs the Kiv desktop window, and this Kiv runs headless, without one. Open the Kiv desktop (start Kiv on a display, without "
          "KIV_HEADLESS) and call it there.";
}

std::string macAppsMissingText(std::string_view name)
{
    return "Tool '" + std::string(name)
        + "' works with an app that comes with macOS (Mail, Messages, Calendar, Reminders, Contacts or Notes), and this Kiv runs on Linux, "
          "where that app does not exist. Use the tool from Kiv on a Mac.";
}

std::string programMissingText(std::string_view name, std::string_view program)
{
    return "Tool '" + std::string(name) + "' runs the program " + std::string(program)
        + ", which is not installed on this computer, or does not start here (it is not on the PATH, or its run of --version failed). "
          "Install " + std::string(program) + " (again, if it is damaged) and start Kiv again to use it.";
}

// Found on the PATH and starting there: a file of the right mode that
// cannot run is no program.
bool programOnPathStarts(const std::string& program)
{
    auto found = shell::AsyncProcess::findOnPath(program);
    // The order matters: the path is dereferenced only once the search has found one.
    return found && process::programStarts(*found);
}

bool met(const ToolNeed& need, const ToolSurroundings& surroundings)
{
    switch (need.kind) {
    case ToolNeed::Kind::window:
        return surroundings.window;
    case ToolNeed::Kind::macApps:
        return surroundings.macApps;
    case ToolNeed::Kind::program:
        // A supplied `found` replaces the whole default check, the trial start included.
        return need.found ? need.found() : programOnPathStarts(need.program);
    }
    // Reached only by a value outside the enumerators, which counts as an unmet need.
    return false;
}

std::string missingText(std::string_view name, const ToolNeed& need)
{
    switch (need.kind) {
    case ToolNeed::Kind::window:
        return windowMissingText(name);
    case ToolNeed::Kind::macApps:
        return macAppsMissingText(name);
    case ToolNeed::Kind::program:
        // Leaves the switch for the return below it, so a value outside the enumerators gets a
        // sentence too.
        break;
    }
    return programMissingText(name, need.program);
}

} // namespace

ToolNeed ToolNeed::programNamed(std::string name, std::function<bool()> found)
{
    return { Kind::program, std::move(name), std::move(found) };
}

std::optional<std::string> missingNeed(std::string_view toolName, const std::vector<ToolNeed>& needs, const ToolSurroundings& surroundings)
{
    // Stops at the first gap: with the window and then a program missing, only the window is named
    // and the program is not looked for.
    for (const auto& need : needs)
        if (!met(need, surroundings))
            return missingText(toolName, need);
    return std::nullopt;
}

} // namespace kiv::brain
