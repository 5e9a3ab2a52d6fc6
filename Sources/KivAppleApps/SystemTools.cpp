/*
 * Opens addresses, files and folders with the desktop's opener or a chosen app, and posts
 * notification banners. `execute` picks the handler by tool name. An open checks the target,
 * builds the argument list, asks the host's approval gate about that command, runs it with a
 * timeout and explains a failure by its exit status. A banner goes straight to the notifier port,
 * with no approval asked. Definitions are matched to tool names by position, so the two lists must
 * keep the same order.
 */
#include "KivAppleApps/SystemTools.h"

#include "KivAppleApps/ToolDefinitions.h"
#include "KivProcess/DesktopOpenRefusal.h"
#include "KivShell/AsyncProcess.h"
#include "KivShell/DesktopEntries.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::appleapps {

namespace {

namespace fs = std::filesystem;

// The exit statuses /usr/bin/env gives when it cannot start the program.
constexpr int envNotExecutable = 126;
constexpr int envNotFound = 127;

const nlohmann::json& systemDefinitionAt(std::size_t index)
{
    // Entry 0 belongs to `system_open` and entry 1 to `system_notify`, as in `toolNames`. A name
    // added there without a definition here makes `at` throw.
    static const std::vector<nlohmann::json> definitions {
        toolDefinition("system_open",
            "Open a web address, a file or a folder with the desktop's default app for it, as running `xdg-open <target>` in the shell "
            "does. Use `with_app` to open it with a specific installed app instead (e.g. open a URL in Firefox).",
            {
                { "target", "string",
                    "The address (https://..., http://... or mailto:...) or the absolute path of a file or folder to open. Programs and .desktop "
                    "files are not opened.",
                    true },
                { "with_app", "string",
                    "Optional installed app to open the target with, by the name its desktop entry shows or the entry's file name (e.g. "
                    "\"Firefox\", \"org.gnome.Evince\", \"Visual Studio Code\")." },
            }),
        toolDefinition("system_notify",
            "Show a desktop notification banner through the session's notification service (org.freedesktop.Notifications). Use sparingly — "
            "only when the user actually needs to be alerted to something time-sensitive. Returns a string describing whether the banner was "
            "posted or whether no notification service took it.",
            {
                { "title", "string", "Banner title (shown bold).", true },
                { "subtitle", "string", "Optional subtitle line shown beneath the title." },
                { "body", "string", "Optional body text shown beneath the subtitle." },
            }),
    };
    return definitions.at(index);
}

// The opener is a shell script that splits its argument at blanks on some
// desktops; an address never needs a raw blank or control character.
bool isPlainAddress(std::string_view target)
{
    constexpr std::array<std::string_view, 3> schemes { "http://", "https://", "mailto:" };
    auto lowered = text::asciiLowercased(target.substr(0, 8));
    if (!std::ranges::any_of(schemes, [&](std::string_view scheme) { return std::string_view(lowered).starts_with(scheme); }))
        return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as a control character.
    return std::ranges::none_of(target, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool isDesktopEntryName(const fs::path& path)
{
    return text::lowercased(path.filename().string()).ends_with(".desktop");
}

bool isOpenablePath(const std::string& target)
{
    std::error_code error;
    // Follows symbolic links, so the type and permissions tested below are those of the file a
    // link leads to.
    auto status = fs::status(target, error);
    if (error)
        return false;
    if (fs::is_directory(status))
        return true;
    if (!fs::is_regular_file(status))
        return false;
    constexpr auto anyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // One execute bit for anybody is enough to refuse: mode 0744 fails even when the current user
    // is not the owner.
    if ((status.permissions() & anyExecute) != fs::perms::none)
        return false;
    // The name is checked on both ends of a link, so "notes.txt" pointing to "tool.desktop" is
    // refused although its own name looks harmless.
    auto resolved = fs::canonical(target, error);
    return !isDesktopEntryName(target) && (error || !isDesktopEntryName(resolved));
}

// Joined with blanks and without quoting, so the result is for showing to the user; the process is
// started from the separate arguments.
std::string joinedCommand(const std::vector<std::string>& argv)
{
    return fmt::format("{}", fmt::join(argv, " "));
}

} // namespace

SystemTools::SystemTools(SystemToolsOptions options)
    : m_options(std::move(options))
{
}

const std::vector<std::string>& SystemTools::toolNames()
{
    static const std::vector<std::string> names { "system_open", "system_notify" };
    return names;
}

std::optional<nlohmann::json> SystemTools::definition(std::string_view name)
{
    // The position found here is the index into the definitions.
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return systemDefinitionAt(index);
    }
    return std::nullopt;
}

Expected<std::string> SystemTools::execute(const std::string& toolName, const ToolArgs& args)
{
    if (toolName == "system_open")
        return open(args);
    if (toolName == "system_notify")
        return notify(args);
    return fail("Unknown system tool: " + toolName);
}

bool SystemTools::mayOpen(const std::string& target)
{
    // An opener would read a leading dash as an option rather than a target.
    if (target.empty() || target.front() == '-')
        return false;
    return isPlainAddress(target) || isOpenablePath(target);
}

Expected<std::string> SystemTools::open(const ToolArgs& args) const
{
    auto target = nonEmptyTextArgument(args, "target");
    if (!target)
        return fail("system_open requires `target`.");
    // Checked before the approval gate, so the user is not asked about a target that would be
    // refused anyway.
    if (!mayOpen(*target))
        return fail("system_open: target not allowed: " + *target);
    auto withApp = nonEmptyTextArgument(args, "with_app");
    std::vector<std::string> argv { std::string(openProgram), *target };
    if (withApp) {
        // The folders are asked for on each call, so the lookup does not rest on a list kept from
        // an earlier one.
        auto folders = m_options.applicationFolders ? m_options.applicationFolders() : shell::xdgApplicationFolders();
        auto entry = shell::findDesktopEntry(folders, *withApp);
        if (!entry)
            return fail("system_open: with_app is not supported on this system.");
        // Replaces the whole command: `gio launch <entry> <target>`, where the entry is the path
        // found, not the text the caller gave.
        argv = { std::string(launchProgram), "launch", entry->string(), *target };
    }

    auto command = joinedCommand(argv);
    auto question = "Open " + *target + (withApp ? " with " + *withApp : std::string()) + "?";
    // Without a gate function the answer is `noGate`, which does not count as permission: the
    // check after `unapprovedAnswer` refuses it.
    auto approval = m_options.approve ? m_options.approve({ .question = question, .action = command }) : shell::ShellApproval::noGate;
    if (auto unapproved = shell::unapprovedAnswer("system_open", approval))
        return *unapproved;
    if (approval == shell::ShellApproval::noGate)
        return fail("system_open refused: no host confirmer is wired and KIV_SHELL_ALLOW is not set.");

    auto program = argv.front();
    // The program is passed apart from its arguments, so the list starts at the second element.
    auto output = shell::AsyncProcess::runCommand(program, { .args = { argv.begin() + 1, argv.end() }, .timeout = openTimeoutSeconds });
    if (output.timedOut)
        return fail(fmt::format("system_open did not finish within {} s.", openTimeoutSeconds));
    // These statuses mean the program did not start, so the trimmed error output is reported. They
    // must be tested before the general non-zero checks, which would otherwise take them.
    if (output.exitCode == -1 || output.exitCode == envNotExecutable || output.exitCode == envNotFound)
        return fail("system_open failed to launch: " + std::string(text::trimmedWhitespace(output.stderr)));
    // `desktopOpenRefusal` explains failures of the default opener only; a chosen app reports its
    // bare status.
    if (output.exitCode != 0 && withApp)
        return fail(fmt::format("system_open exited with status {}.", output.exitCode));
    if (output.exitCode != 0)
        return fail("system_open: "
            + process::desktopOpenRefusal(*target, isPlainAddress(*target) ? process::OpenedTarget::page : process::OpenedTarget::local,
                output.stderr + output.stdout));
    return "Opened " + *target + (withApp ? " with " + *withApp : std::string()) + ".";
}

Expected<std::string> SystemTools::notify(const ToolArgs& args) const
{
    auto title = nonEmptyTextArgument(args, "title");
    if (!title)
        return fail("system_notify requires `title`.");
    // Shared by two cases, a missing notifier and one that answers `notPermitted`. The title is
    // repeated so that the caller can still see what was not shown.
    const std::string notPermitted = "No banner was shown: no notification service took it on this desktop session. Title was: " + *title;
    auto notifier = m_options.ports ? m_options.ports->notifier.get() : nullptr;
    if (!notifier)
        return fail(notPermitted);
    // Subtitle and body are optional: when absent or not a text they are posted as empty strings.
    auto posted = notifier->post({ .title = *title, .subtitle = textArgument(args, "subtitle").value_or(""), .body = textArgument(args, "body").value_or("") });
    if (!posted)
        return fail("Banner failed: " + posted.error().message);
    if (*posted == Notifier::Outcome::notPermitted)
        return fail(notPermitted);
    return "Banner posted: " + *title;
}

} // namespace kiv::appleapps
