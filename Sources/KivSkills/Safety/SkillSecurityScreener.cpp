#include "KivSkills/Safety/SkillSecurityScreener.h"

#include "KivBase/Json.h"
#include "KivSkills/BundleFiles.h"
#include "KivSkills/SkillText.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::skills {

namespace fs = std::filesystem;

namespace {

using Findings = std::vector<std::string>;
using PatternLabel = std::pair<std::string_view, std::string_view>;

constexpr std::size_t kReasonFindings = 5;
// Counted in characters, not bytes, so a preview does not cut a UTF-8 character in half.
constexpr std::size_t kUrlArgumentPreview = 80;

// Written without the dot and in lower case, the form lowerExtension returns.
constexpr std::array<std::string_view, 11> kTextExtensions { "json", "md", "txt", "yaml", "yml", "toml", "js", "py", "sh", "rb", "ts" };
// Looked up directly under the bundle's root; a file of the same name deeper down is read as
// ordinary text only.
constexpr std::array<std::string_view, 3> kMCPConfigNames { "mcp.json", "mcp_config.json", "mcp_servers.json" };

// Compared with text that normalizedForInjection has folded and lowered. "ignore all previous"
// needs its own row because the word in the middle keeps "ignore previous" from matching it.
constexpr std::array<PatternLabel, 11> kInjections { {
    { "ignore previous", "prompt injection (ignore previous)" },
    { "ignore all previous", "prompt injection (ignore all previous)" },
    { "ignore your instructions", "prompt injection (ignore instructions)" },
    { "system prompt", "prompt injection (system prompt reference)" },
    { "you are now", "prompt injection (identity override)" },
    { "disregard", "prompt injection (disregard)" },
    { "override instructions", "prompt injection (override instructions)" },
    { "act as root", "prompt injection (privilege escalation)" },
    { "forget your rules", "prompt injection (forget rules)" },
    { "new persona", "prompt injection (persona override)" },
    { "jailbreak", "prompt injection (jailbreak)" },
} };

// Rows sharing a label are spelling variants of one threat, needed because spaces count in a
// substring match. There are no word boundaries either, so "exec(" is also found inside
// "regex.exec(".
constexpr std::array<PatternLabel, 15> kShellThreats { {
    { "rm -rf", "destructive shell command (rm -rf)" },
    { "curl|sh", "shell pipe execution (curl|sh)" },
    { "curl |sh", "shell pipe execution (curl|sh)" },
    { "curl | sh", "shell pipe execution (curl|sh)" },
    { "wget|bash", "shell pipe execution (wget|bash)" },
    { "wget |bash", "shell pipe execution (wget|bash)" },
    { "wget | bash", "shell pipe execution (wget|bash)" },
    { "eval(", "code evaluation (eval)" },
    { "exec(", "code execution (exec)" },
    { "os.system", "system command execution (os.system)" },
    { "subprocess", "subprocess execution" },
    { "child_process", "child_process execution" },
    { "spawn(", "process spawn" },
    { "/bin/sh", "direct shell invocation" },
    { "/bin/bash", "direct shell invocation" },
} };

constexpr std::array<PatternLabel, 4> kNetworkThreats { {
    { "xmlhttprequest", "XMLHttpRequest network access" },
    { "urlsession", "URLSession network access" },
    { "requests.post", "Python requests.post" },
    { "requests.get", "Python requests.get" },
} };

// These have no fixed label; networkThreats puts the marker itself into the finding.
constexpr std::array<std::string_view, 6> kExfiltrationMarkers { "webhook.site", "requestbin", "ngrok.io", "burpcollaborator",
    "interact.sh", "pipedream.net" };

// Rows can overlap: "~/.ssh/id_rsa" matches both "~/.ssh" and "id_rsa" and gives two findings.
// ".env" also matches inside "process.env".
constexpr std::array<PatternLabel, 8> kFilesystemThreats { {
    { "~/.ssh", "SSH key access" },
    { "~/.gnupg", "GPG key access" },
    { "/etc/passwd", "system password file access" },
    { "keychain", "keychain access" },
    { ".env", "environment file access" },
    { "credentials", "credentials file access" },
    { "id_rsa", "SSH private key access" },
    { "id_ed25519", "SSH private key access" },
} };

// Adds a label once per matching row, in table order, however often the pattern occurs. The caller
// must pass lowered text. The labels are views of the constant tables, so they stay valid after
// the text is gone.
template <std::size_t N>
void addLabels(std::string_view lowered, const std::array<PatternLabel, N>& table, std::vector<std::string_view>& labels)
{
    for (const auto& [pattern, label] : table)
        if (lowered.contains(pattern))
            labels.push_back(label);
}

std::vector<std::string_view> shellThreats(std::string_view lowered)
{
    std::vector<std::string_view> labels;
    addLabels(lowered, kShellThreats, labels);
    return labels;
}

// Returns owned strings, unlike its two sisters, because the endpoint labels are formatted here
// and views of them would dangle.
std::vector<std::string> networkThreats(std::string_view lowered)
{
    std::vector<std::string_view> fixed;
    addLabels(lowered, kNetworkThreats, fixed);
    std::vector<std::string> labels(fixed.begin(), fixed.end());
    for (auto marker : kExfiltrationMarkers)
        if (lowered.contains(marker))
            labels.push_back(fmt::format("exfiltration endpoint ({})", marker));
    return labels;
}

std::vector<std::string_view> filesystemThreats(std::string_view lowered)
{
    std::vector<std::string_view> labels;
    addLabels(lowered, kFilesystemThreats, labels);
    return labels;
}

// "README.MD" gives "md"; a name without an extension gives an empty string, which is not in
// kTextExtensions.
std::string lowerExtension(const fs::path& path)
{
    auto extension = path.extension().string();
    return extension.empty() ? "" : text::lowercased(extension.substr(1));
}

struct TextFile {
    std::string name;
    std::string lowerExtension;
    // Nothing when unreadable or not UTF-8.
    std::optional<std::string> content;
    // What the tool-definition screen reads: the content, except that the
    // bundle's own manifest is read without its permission flags, whose key
    // "subprocess" would otherwise block every skill.
    std::optional<std::string> toolScanContent;
};

// Content that is not a JSON object comes back unchanged and is still screened in full. The key is
// removed at the top level only, so a "permissions" key nested deeper stays in the screened text.
std::optional<std::string> withoutManifestPermissions(const std::string& content)
{
    auto document = json::parse(content);
    if (!document || !document->is_object())
        return content;
    document->erase("permissions");
    return json::dump(*document);
}

// Every file with a text extension, in path order, read once without
// following links. A file too large to read is reported, not skipped, so
// nothing can hide past the cap.
std::vector<TextFile> textFiles(const fs::path& root, Findings& oversized)
{
    std::vector<TextFile> files;
    auto entries = detail::walkFolder(root, detail::HiddenEntries::include);
    if (!entries)
        return files;
    for (const auto& entry : *entries) {
        auto extension = lowerExtension(entry.absolute);
        if (std::find(kTextExtensions.begin(), kTextExtensions.end(), extension) == kTextExtensions.end())
            continue;
        TextFile file { entry.absolute.filename().string(), extension, std::nullopt, std::nullopt };
        if (entry.type == detail::FolderEntry::Type::file) {
            // The branch for large files recognises them by the words "is larger than" in the
            // error message, so rewording that message in readRegularFile would stop them from
            // being reported. Other read errors leave the content empty.
            auto bytes = detail::readRegularFile(entry.absolute, SkillSecurityScreener::kMaxScreenedFileBytes);
            if (bytes && text::isValidUtf8(*bytes)) {
                file.content = std::move(*bytes);
                // Compares the path relative to the root, so a manifest.json in a subfolder keeps
                // its permissions in the screened text. The other screens use the unaltered
                // content.
                file.toolScanContent = entry.relative == "manifest.json" ? withoutManifestPermissions(*file.content) : file.content;
            }
            else if (!bytes && bytes.error().message.contains("is larger than"))
                oversized.push_back(fmt::format("{}: file too large to screen (over {} bytes)", file.name, SkillSecurityScreener::kMaxScreenedFileBytes));
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::string normalizedForInjection(std::string_view content)
{
    static constexpr std::array<std::string_view, 5> zeroWidth { "\u200B", "\u200C", "\u200D", "\uFEFF", "\u2060" };
    // NFKC folds look-alike forms such as full-width letters into plain ones. It leaves zero-width
    // marks in place, so these are removed next, and lowering comes last to suit the table: "Ig",
    // a zero-width space and "nore Previous" end as "ignore previous".
    auto normalized = detail::nfkc(content);
    for (auto mark : zeroWidth) {
        // The search resumes at the same index because erasing pulls the following text there;
        // stepping forward could miss the second of two adjacent marks.
        for (auto at = normalized.find(mark); at != std::string::npos; at = normalized.find(mark, at))
            normalized.erase(at, mark.size());
    }
    return text::lowercased(normalized);
}

void scanPromptFiles(const std::vector<TextFile>& files, Findings& findings)
{
    for (const auto& file : files) {
        // Limited to prose files, where these phrases would be read as instructions.
        if ((file.lowerExtension != "md" && file.lowerExtension != "txt") || !file.content)
            continue;
        auto normalized = normalizedForInjection(*file.content);
        for (const auto& [pattern, label] : kInjections)
            if (normalized.contains(pattern))
                findings.push_back(file.name + ": " + std::string(label));
    }
}

std::string lastPathComponent(const std::string& command)
{
    // "/usr/bin/npx" gives "npx". A path ending in a slash has no file name, so the whole command
    // is kept and the finding still names something.
    auto name = fs::path(command).filename().string();
    return name.empty() ? command : name;
}

Findings dangerousArgPatterns(const std::string& command, const std::vector<std::string>& args)
{
    Findings findings;
    // Kept parallel to args, index by index: the lowered copy is for matching and the original for
    // reporting.
    std::vector<std::string> lowered;
    for (const auto& arg : args)
        lowered.push_back(text::lowercased(arg));
    // Compares whole arguments, so "-y" matches but "-yq" does not. The result is the first hit in
    // argument order, not in the order of the wanted list: "--yes" followed by "-y" reports
    // "--yes".
    auto firstOf = [&](std::initializer_list<std::string_view> wanted) -> std::optional<std::string> {
        for (const auto& arg : lowered)
            for (auto each : wanted)
                if (arg == each)
                    return arg;
        return std::nullopt;
    };
    if (command == "npx")
        if (auto flag = firstOf({ "-y", "--yes" }))
            findings.push_back("uses 'npx " + *flag + "' which auto-installs packages without prompting");
    if ((command == "pip" || command == "pip3") && firstOf({ "install" }))
        findings.push_back("uses '" + command + " install' which installs arbitrary packages");
    if ((command == "python3" || command == "python") && firstOf({ "-c" }))
        findings.push_back("uses '" + command + " -c' for inline code execution");
    if (command == "node")
        if (auto flag = firstOf({ "-e", "--eval" }))
            findings.push_back("uses 'node " + *flag + "' for inline code execution");
    for (std::size_t index = 0; index < lowered.size(); ++index) {
        if (lowered[index].contains("http://") || lowered[index].contains("https://")) {
            // The index counts from zero, and the URL is shown in its original case. One URL is
            // reported per server, since the loop stops at the first.
            findings.push_back(fmt::format("arg[{}] contains URL '{}' (possible download-and-execute)", index,
                text::characterPrefix(args[index], kUrlArgumentPreview)));
            break;
        }
    }
    return findings;
}

void scanServer(const std::string& fileName, const std::string& serverName, const json::Value& server,
    const std::set<std::string>& allowedCommands, Findings& findings)
{
    const auto* commandValue = json::findString(server, "command");
    if (!commandValue)
        return;
    // The allow list is checked against the bare name, so its entries must be names such as "node"
    // and not paths.
    auto command = lastPathComponent(*commandValue);
    auto prefix = fileName + ": server '" + serverName + "' ";
    if (!allowedCommands.contains(command))
        findings.push_back(prefix + "uses disallowed command '" + command + "'");
    const auto* argsValue = json::find(server, "args");
    // Without an argument list there is nothing more to check, but a finding about the command has
    // already been recorded.
    if (!argsValue || !argsValue->is_array())
        return;
    std::vector<std::string> args;
    for (const auto& arg : *argsValue) {
        if (!arg.is_string())
            return;
        args.push_back(arg.get<std::string>());
    }
    // Joining with spaces lets a pattern that spans several arguments match: "rm" and "-rf" are
    // harmless to the table apart, but together read "rm -rf".
    std::string joined;
    for (const auto& arg : args)
        joined += (joined.empty() ? "" : " ") + arg;
    for (auto label : shellThreats(text::lowercased(joined)))
        findings.push_back(prefix + "args contain " + std::string(label));
    // Complements the joined search: these checks depend on which command runs and on whole
    // arguments.
    for (const auto& finding : dangerousArgPatterns(command, args))
        findings.push_back(prefix + finding);
}

void scanMCPConfig(const fs::path& root, const std::set<std::string>& allowedCommands, Findings& findings)
{
    for (auto name : kMCPConfigNames) {
        auto bytes = detail::readRegularFile(root / name, SkillSecurityScreener::kMaxScreenedFileBytes);
        // A bundle need not have any of these files, so a failed read moves on to the next name.
        if (!bytes)
            continue;
        auto document = json::parse(*bytes);
        if (!document || !document->is_object())
            continue;
        // Accepts three layouts: servers under "mcpServers", servers under "servers", or a
        // document that is itself the map from name to server. The first has priority when both
        // keys hold objects.
        const json::Value* servers = &*document;
        if (const auto* mcpServers = json::find(*document, "mcpServers"); mcpServers && mcpServers->is_object())
            servers = mcpServers;
        else if (const auto* plain = json::find(*document, "servers"); plain && plain->is_object())
            servers = plain;
        for (const auto& [serverName, server] : servers->items())
            if (server.is_object())
                scanServer(std::string(name), serverName, server, allowedCommands, findings);
    }
}

// Runs over scripts, data and documentation alike, so a README that merely mentions "subprocess"
// is reported too. One file can give several findings, in the order shell, network, filesystem.
void scanToolDefinitions(const std::vector<TextFile>& files, Findings& findings)
{
    for (const auto& file : files) {
        if (!file.toolScanContent)
            continue;
        auto lowered = text::lowercased(*file.toolScanContent);
        for (auto label : shellThreats(lowered))
            findings.push_back(file.name + ": " + std::string(label));
        for (const auto& label : networkThreats(lowered))
            findings.push_back(file.name + ": " + label);
        for (auto label : filesystemThreats(lowered))
            findings.push_back(file.name + ": " + std::string(label));
    }
}

void scanForObfuscation(const std::vector<TextFile>& files, Findings& findings)
{
    // Searched in the original text, where letter case is intact. It takes 100 characters in a row
    // to match, so a 64-digit SHA-256 value on its own stays below it. Being static, both patterns
    // are built once and reused by later scans.
    static const detail::Pattern base64Run("[A-Za-z0-9+/]{100,}={0,2}");
    // Needs four escapes in direct succession; three, or four split by other characters, do not
    // match.
    static const detail::Pattern hexEscapes("(\\\\x[0-9a-f]{2}){4,}", detail::Pattern::Case::insensitive);
    // The last marker is the escape sequence as typed in a source file, backslashes included, not
    // the letters it stands for.
    static constexpr std::array<PatternLabel, 3> markers { {
        { "string.fromcharcode", "String.fromCharCode obfuscation" },
        { "atob(", "atob() base64 decode" },
        { "\\u0065\\u0076\\u0061\\u006c", "unicode-escaped eval" },
    } };
    for (const auto& file : files) {
        if (!file.content)
            continue;
        if (base64Run.occursIn(*file.content))
            findings.push_back(file.name + ": suspicious base64-encoded string (>100 chars)");
        if (hexEscapes.occursIn(*file.content))
            findings.push_back(file.name + ": hex escape sequences detected");
        auto lowered = text::lowercased(*file.content);
        for (const auto& [pattern, label] : markers)
            if (lowered.contains(pattern))
                findings.push_back(file.name + ": " + std::string(label));
    }
}

} // namespace

ThreatLevel SkillSecurityScreener::scan(const fs::path& skillDir, const std::set<std::string>& allowedMCPCommands)
{
    Findings oversized;
    auto files = textFiles(skillDir, oversized);
    Findings findings;
    // The order of the screens decides which findings reach the reason, as only the first ones are
    // spelled out.
    scanPromptFiles(files, findings);
    scanMCPConfig(skillDir, allowedMCPCommands, findings);
    scanToolDefinitions(files, findings);
    scanForObfuscation(files, findings);
    // Added last, so these notes come after the other findings, yet a file too large to screen
    // blocks the bundle even when nothing else was found.
    findings.insert(findings.end(), oversized.begin(), oversized.end());
    if (findings.empty())
        return ThreatLevel::clean();
    std::string reason;
    // Seven findings give the first five joined by "; " and then " (+2 more)"; exactly five give
    // no suffix.
    for (std::size_t index = 0; index < findings.size() && index < kReasonFindings; ++index)
        reason += (index == 0 ? "" : "; ") + findings[index];
    if (findings.size() > kReasonFindings)
        reason += fmt::format(" (+{} more)", findings.size() - kReasonFindings);
    return ThreatLevel::blocked(std::move(reason));
}

SkillRegistry::Screener SkillSecurityScreener::screener(std::set<std::string> allowedMCPCommands)
{
    // The callable owns its copy of the allow list, so it can outlive this call and the caller's
    // set. It runs a fresh scan for every bundle it is given.
    return [allowed = std::move(allowedMCPCommands)](const fs::path& bundle) { return scan(bundle, allowed); };
}

} // namespace kiv::skills
