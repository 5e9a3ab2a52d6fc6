/*
 * Maps an action that is about to be allowed to an optional message by comparing its text with
 * fixed lists and patterns. A check returns at its first match, so the order of the tests decides
 * which message and level the caller gets. File checks work on the path from resolvedPath(), which
 * depends on the home and current directories of the process. The name helpers at the end are
 * separate: they answer yes or no, or return a cleaned copy, and build no warnings.
 */
#include "KivSkills/Safety/SafetyWarnings.h"

#include "KivBase/Environment.h"
#include "KivSkills/SkillText.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>

namespace kiv::skills {

namespace fs = std::filesystem;

namespace {

// The threshold in checkAccessLevelChange(): reaching it gives a caution, going above it a danger.
constexpr int kFullAccessLevel = 3;

// "/bin/rm" gives "rm". A path ending in "/" has an empty filename and is returned whole, so
// messages do not show an empty name.
std::string lastComponent(const std::string& path)
{
    auto name = fs::path(path).filename().string();
    return name.empty() ? path : name;
}

std::string userTemporaryDirectory()
{
    return base::environmentValue("TMPDIR").value_or("/tmp");
}

// Expects a path that has been through resolvedPath(): the prefixes are compared as text, and
// "/tmp/../etc/x" must arrive as "/etc/x" to be judged by where it really points.
std::optional<SafetyWarning> deletionWarning(const std::string& resolved)
{
    auto temporary = userTemporaryDirectory();
    if (resolved.starts_with("/tmp") || resolved.starts_with("/var/tmp") || resolved.starts_with(temporary) || resolved.contains(".kiv-backup"))
        return std::nullopt;
    return SafetyWarning { SafetyWarningLevel::caution, "File Deletion",
        "Deleting '" + lastComponent(resolved) + "' \u2014 this cannot be undone. Path: " + resolved, "file_delete:" + resolved };
}

// The host of a URL text, "" when it has none.
std::string hostOf(std::string_view url)
{
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return "";
    // With "user@host:8443/hook" after the "://", the steps leave "user@host:8443", then
    // "host:8443", then "host". The path goes first, so an "@" inside it is not taken for the end
    // of the user part.
    auto rest = url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    // A bracketed IPv6 host has colons of its own, so it is cut at "]" instead of at the port's
    // colon. Without a "]", npos + 1 wraps to 0 and the host is "".
    if (rest.starts_with("["))
        return std::string(rest.substr(0, rest.find(']') + 1));
    return std::string(rest.substr(0, rest.find(':')));
}

} // namespace

std::string_view rawValue(SafetyWarningLevel level)
{
    switch (level) {
    case SafetyWarningLevel::info:
        return "info";
    case SafetyWarningLevel::caution:
        return "caution";
    case SafetyWarningLevel::danger:
        return "danger";
    }
    // Reached just for a value outside the enumerators, such as one made by a cast.
    return "info";
}

// Goes through rawValue(), so the spellings live in one place. The match is exact: "Danger" gives
// nullopt.
std::optional<SafetyWarningLevel> safetyWarningLevelFrom(std::string_view text)
{
    for (auto level : { SafetyWarningLevel::info, SafetyWarningLevel::caution, SafetyWarningLevel::danger })
        if (rawValue(level) == text)
            return level;
    return std::nullopt;
}

std::string SafetyWarning::formatted() const
{
    // U+FE0F after the first two symbols asks for their emoji form; the third is shown as an emoji
    // by default.
    std::string_view icon;
    switch (level) {
    case SafetyWarningLevel::info:
        icon = "\u2139\uFE0F";
        break;
    case SafetyWarningLevel::caution:
        icon = "\u26A0\uFE0F";
        break;
    case SafetyWarningLevel::danger:
        icon = "\U0001F6A8";
        break;
    }
    return fmt::format("[{} {}: {}] {}", icon, text::uppercased(rawValue(level)), title, description);
}

std::string SafetyWarnings::resolvedPath(const std::string& path)
{
    std::string expanded = path;
    // Other users' homes, as in "~name/x", are not expanded; such a text is treated as a relative
    // path.
    if (expanded == "~" || expanded.starts_with("~/"))
        expanded = base::homeDirectory() + expanded.substr(1);
    fs::path absolute(expanded);
    if (absolute.is_relative()) {
        // If the current directory cannot be read, current_path() gives an empty path and the
        // result stays relative.
        std::error_code error;
        absolute = fs::current_path(error) / absolute;
    }
    // Works on the text alone, so the file need not exist: "/a/./b/../c/" becomes "/a/c/", and the
    // loop below then takes off the last slash. The root "/" is kept.
    auto normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::optional<SafetyWarning> SafetyWarnings::checkMCPCommand(const std::string& command, const std::set<std::string>& allowlist)
{
    static const std::set<std::string> dangerous { "bash", "sh", "zsh", "rm", "sudo", "su", "chmod", "chown", "dd", "mkfs" };
    auto name = lastComponent(command);
    // Tested before the allowlist, so allowing "bash" does not silence this warning. The last path
    // component is compared, so "/bin/rm" counts as "rm", while the action tag keeps the full
    // command.
    if (dangerous.contains(name))
        return SafetyWarning { SafetyWarningLevel::danger, "Dangerous MCP Command",
            "MCP server wants to run '" + name + "' \u2014 this command has full system access. Only allow if you trust the MCP server configuration.",
            "mcp_spawn:" + command };
    if (allowlist.contains(name))
        return std::nullopt;
    return SafetyWarning { SafetyWarningLevel::caution, "Non-Standard MCP Command",
        "MCP server wants to run '" + name + "' which is not in the default allowlist. Add it to allowedCommands in mcp_servers.json if you trust it.",
        "mcp_spawn:" + command };
}

std::optional<SafetyWarning> SafetyWarnings::checkFileOperation(const std::string& path, const std::string& operation,
    const std::vector<std::string>&)
{
    auto resolved = resolvedPath(path);
    if (operation == "delete" || operation == "remove")
        return deletionWarning(resolved);
    bool writing = operation == "write" || operation == "create";
    // Comes before the sensitive names, so a write to a ".env" outside the home directory is
    // reported as danger, not caution.
    if (writing && !resolved.starts_with(base::homeDirectory()))
        return SafetyWarning { SafetyWarningLevel::danger, "Write Outside Home",
            "Writing to '" + resolved + "' which is outside your home directory. This could affect system files.", "file_write:" + resolved };
    if (operation == "write") {
        // Plain substrings of the whole path. The entries ending in "/" match what lies inside
        // those folders, not the folder itself, since resolvedPath() has removed its trailing
        // slash.
        static constexpr std::array<std::string_view, 7> sensitive { ".ssh/", ".gnupg/", ".aws/", ".config/", ".env", "credentials", "token" };
        for (auto marker : sensitive)
            if (resolved.contains(marker))
                return SafetyWarning { SafetyWarningLevel::caution, "Sensitive File Modification",
                    "Modifying '" + lastComponent(resolved) + "' which may contain credentials or sensitive configuration.",
                    "file_write:" + resolved };
    }
    return std::nullopt;
}

std::optional<SafetyWarning> SafetyWarnings::checkCodeExecution(const std::string& language, const std::string& code)
{
    auto action = "code_exec:" + language;
    // The destructive, piped and network lists are matched against this copy, so their entries
    // must be in lower case: "RM -RF build" is found through "rm -rf", and XMLHttpRequest through
    // its lowercased form.
    auto lowered = text::lowercased(code);
    static constexpr std::array<std::string_view, 6> destructive { "rm -rf", "rm -r /", "mkfs", "dd if=", "> /dev/sd", "format c:" };
    for (auto pattern : destructive)
        if (lowered.contains(pattern))
            return SafetyWarning { SafetyWarningLevel::danger, "Destructive Code",
                "Code contains '" + std::string(pattern) + "' which could destroy data. Review carefully before running.", action };

    static const detail::Pattern piped[] = { detail::Pattern("curl.*\\|.*sh"), detail::Pattern("wget.*\\|.*sh"),
        detail::Pattern("curl.*\\|.*bash"), detail::Pattern("curl.*\\|.*python") };
    for (const auto& pattern : piped)
        if (pattern.occursIn(lowered))
            return SafetyWarning { SafetyWarningLevel::danger, "Piped Download Execution",
                "Code downloads and executes remote content. This is a common attack vector.", action };

    static constexpr std::array<std::string_view, 9> network { "urllib", "requests.get", "requests.post", "http.client", "socket.connect",
        "fetch(", "xmlhttprequest", "net.createconnection", "axios" };
    for (auto pattern : network)
        if (lowered.contains(pattern))
            return SafetyWarning { SafetyWarningLevel::info, "Network Access", "Code makes network requests. Data may be sent to external servers.",
                action };

    static constexpr std::array<std::string_view, 6> filesystem { "open('/", "open(\"/", "os.remove", "shutil.rmtree", "fs.unlink", "fs.rmdir" };
    // Matched against the code as written, so case counts here, unlike in the lists above.
    for (auto pattern : filesystem)
        if (code.contains(pattern))
            return SafetyWarning { SafetyWarningLevel::caution, "File System Access",
                "Code accesses the file system. Ensure it only touches intended files.", action };
    return std::nullopt;
}

std::optional<SafetyWarning> SafetyWarnings::checkWebhookTarget(const std::string& url)
{
    // Checks the shape only: a scheme, a colon, then no spaces or excluded characters. "host/hook"
    // fails for want of a scheme.
    static const detail::Pattern validUrl("^[A-Za-z][A-Za-z0-9+.\\-]*:[^\\s<>\"{}|\\\\^`]*$");
    static const detail::Pattern ipv4("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$");
    auto action = "webhook_target:" + url;
    if (!validUrl.matchesWhole(url))
        return SafetyWarning { SafetyWarningLevel::caution, "Invalid Webhook URL", "'" + url + "' is not a valid URL.", action };
    // The colon is part of the test because "https:" also starts with "http".
    if (url.starts_with("http:"))
        return SafetyWarning { SafetyWarningLevel::caution, "Unencrypted Webhook",
            "Webhook target uses HTTP (not HTTPS). Data will be sent unencrypted.", action };
    auto host = hostOf(url);
    // hostOf() has already removed the port, so the whole host can be matched. The pattern counts
    // digits without checking the range of each part. Loopback is exempt here, but an "http:"
    // loopback target has already returned above.
    if (ipv4.matchesWhole(host) && host != "127.0.0.1")
        return SafetyWarning { SafetyWarningLevel::caution, "IP-Based Webhook",
            "Webhook targets an IP address (" + host + ") instead of a domain name. Ensure you trust this destination.", action };
    return std::nullopt;
}

std::optional<SafetyWarning> SafetyWarnings::checkAccessLevelChange(std::int64_t from, std::int64_t to)
{
    // Lowering or keeping the level gives no warning. Going from 1 to 2 passes silently too, 2 to
    // 3 gives a caution and 3 to 4 a danger.
    if (from >= to)
        return std::nullopt;
    auto action = fmt::format("access_level:{}->{}", from, to);
    if (to > kFullAccessLevel)
        return SafetyWarning { SafetyWarningLevel::danger, "Access Level Escalation",
            fmt::format("Escalating to level {} grants full system access including file operations, code execution, and MCP tools. Only do this if you understand the implications.", to),
            action };
    if (to == kFullAccessLevel)
        return SafetyWarning { SafetyWarningLevel::caution, "Access Level Increase",
            "Level 3 enables file operations and code execution. The agent can read/write files within configured scopes.", action };
    return std::nullopt;
}

std::optional<SafetyWarning> SafetyWarnings::checkBridgeConfig(const std::string& platform)
{
    return SafetyWarning { SafetyWarningLevel::info, "Bridge Activation",
        "Enabling the " + platform + " bridge. API tokens will be stored locally. Messages will be processed through the gateway.",
        "bridge_enable:" + platform };
}

bool PathSecurity::isSafePathComponent(std::string_view text)
{
    // A text may hold several components: "a/b" passes, while "/a" and "a..b" do not. The NUL
    // needs its explicit length, as a view made from the literal alone would be empty, and every
    // text contains the empty text.
    if (text.empty() || text.contains("..") || text.contains("\\") || text.contains(std::string_view("\0", 1)))
        return false;
    return !text.starts_with("/");
}

// Stricter than isSafePathComponent(): a "/" anywhere fails, so "a/b" is refused. Two dots in a
// row fail even inside a name, as in "notes..txt".
bool PathSecurity::isSafeFileName(std::string_view text)
{
    return !text.empty() && !text.contains("..") && !text.contains("/") && !text.contains("\\") && !text.contains(std::string_view("\0", 1));
}

std::string PathSecurity::sanitizeProjectName(std::string_view name)
{
    std::string result(name);
    auto removeAll = [&](std::string_view what, std::string_view with) { result = text::replacingEvery(result, what, with); };
    // Characters are deleted, not escaped, so different names can end up equal and "$;" becomes
    // empty. "My$App\r\n(v2)" gives "MyApp v2": the newline turns into a space to keep the words
    // apart. A lone "&" stays.
    for (auto character : { "$", "`", "|", ";", "'", "(", ")", "\"", "\\" })
        removeAll(character, "");
    removeAll("&&", "");
    removeAll("\n", " ");
    removeAll("\r", "");
    removeAll(std::string_view("\0", 1), "");
    return result;
}

} // namespace kiv::skills
