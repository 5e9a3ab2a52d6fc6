/*
 * Scans a bundle for banned binary files and for text patterns in its source files, and collects
 * what it finds in a report. The scan method walks the folder, judges each entry by its extension
 * and hands source text to scanSource, which runs each compiled rule over it through matchRule.
 * Rules match plain text, so a hit inside a comment or string counts as well. Nothing here acts on
 * a severity; callers read the counts. The JSON functions at the end write a report and read it
 * back, and must agree on key names and severity words.
 */
#include "KivDidOdura/StaticAnalysisGate.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivDidOdura/DirectoryWalk.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivText/Regex.h"
#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

namespace kiv::didodura {

namespace {

using Gate = StaticAnalysisGate;
using Severity = Gate::Severity;

// Counted in UTF-16 units on each side of a match, so a match of 10 units gives a snippet of at
// most 90 before trimming.
constexpr std::int32_t kSnippetContext = 40;

// The views point at string literals, so entries can be kept and referred to for the life of the
// program.
struct RuleSource {
    std::string_view id;
    Severity severity;
    std::string_view pattern;
    std::string_view message;
};

// In table order; every rule applies to the module language's source files.
constexpr std::array<RuleSource, 13> kRuleSources { {
    { "L1-EXEC-001", Severity::block, R"(\bQProcess\b)", "Mods may not spawn external processes. Use a declared capability instead." },
    { "L1-EXEC-002", Severity::block, R"(\b(fork|vfork|clone)\s*\()", "Mods may not fork or clone the process (process spawning)." },
    { "L1-EXEC-003", Severity::block,
        R"(\b(system|popen|execv|execve|execvp|execvP|posix_spawn|posix_spawnp|execl|execlp|execle|execvpe)\s*\()",
        "Mods may not call POSIX exec/spawn family functions." },
    { "L1-EXEC-004", Severity::block, R"(\bsyscall\s*\()", "Mods may not make raw system calls." },
    { "L1-DLOAD-001", Severity::block, R"(\bdlopen\s*\()", "Mods may not call dlopen — runtime loading is the host's job." },
    { "L1-DLOAD-002", Severity::block, R"(\bdlsym\s*\()", "Mods may not call dlsym — symbol lookup belongs to the host loader." },
    { "L1-ASM-001", Severity::block, R"(\b(asm|__asm__)\b)", "Mods may not contain inline assembly." },
    { "L1-CRED-001", Severity::block, "AKIA[0-9A-Z]{16}", "AWS access-key-id literal found. Move credentials out of source." },
    { "L1-CRED-002", Severity::block, "sk-[A-Za-z0-9]{20,}", "OpenAI-shaped API key literal found. Move credentials out of source." },
    { "L1-CRED-003", Severity::warn, R"re((?i)(api[_-]?key|secret|password|token)\s*[:=]\s*"[A-Za-z0-9+/=_-]{16,}")re",
        "Possible hardcoded credential literal. Read it from the keychain or the environment at run time." },
    { "L1-CRED-004", Severity::warn, R"((?i)Bearer\s+[A-Za-z0-9+/=_-]{20,})",
        "Possible hardcoded bearer token. Read it from the keychain or the environment at run time." },
    { "L1-FS-001", Severity::warn, R"re("(/etc/|/var/|/usr/bin/|/usr/sbin/|/usr/local/bin/|/private/etc/|/System/))re",
        "System-path literal found. Sandbox prohibits writes outside the mod's data dir." },
    { "L1-PRIV-001", Severity::warn, R"re(performSelector\s*\(\s*Selector\s*\(\s*"_)re",
        "Possible private-API selector call (leading underscore)." },
} };

// Entries are written in lower case without the dot, as extensionOf returns them. The size must
// equal the number of entries: a spare slot would be an empty view and would match files with no
// extension.
constexpr std::array<std::string_view, 9> kBannedExtensions = { "dylib", "so", "a", "o", "bundle", "framework", "dmg", "pkg", "command" };

// The source pointer refers into kRuleSources, which has static storage, so it stays valid.
struct Rule {
    const RuleSource* source;
    text::Regex regex;
};

// Compiled once for the process; a pattern that does not compile is said
// once and left out.
const std::vector<Rule>& rules()
{
    // A local static is initialized once even when several threads arrive together; afterwards all
    // scans share the table read-only.
    static const std::vector<Rule> compiled = [] {
        std::vector<Rule> table;
        for (const auto& source : kRuleSources) {
            auto regex = text::Regex::compile(source.pattern, text::RegexCase::sensitive);
            if (!regex) {
                base::KIVLog::error("invalid pattern in rule " + std::string(source.id) + ": " + regex.error().message, "StaticAnalysisGate");
                continue;
            }
            table.push_back({ &source, std::move(*regex) });
        }
        return table;
    }();
    return compiled;
}

// The lower-cased extension of the last path component, without its dot.
std::string extensionOf(const std::string& relativePath)
{
    // Taking the last component first keeps a dot in a folder name from being read as an
    // extension.
    auto name = std::filesystem::path(relativePath).filename().string();
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: .so gives nothing, while libx.SO gives
    // so.
    if (dot == std::string::npos || dot == 0)
        return {};
    return text::asciiLowercased(name.substr(dot + 1));
}

// UTF-16 offsets of UTF-8 byte offsets, walked forward once per file.
class Utf16Offsets {
public:
    explicit Utf16Offsets(std::string_view text)
        : m_text(text)
    {
    }
    // Offsets must not go down from one call to the next. The count only moves forward, so a
    // smaller offset would get the current total instead of its own.
    std::int32_t at(std::size_t byteOffset)
    {
        for (; m_byte < byteOffset && m_byte < m_text.size(); ++m_byte) {
            auto byte = static_cast<unsigned char>(m_text[m_byte]);
            // Continuation bytes add nothing, and a lead byte from 0xF0 up starts a character that
            // needs a surrogate pair. For "aé😀", 7 bytes long, at(7) is 1 + 1 + 2 = 4.
            if ((byte & 0xC0) != 0x80)
                m_units += byte >= 0xF0 ? 2 : 1;
        }
        return m_units;
    }

private:
    std::string_view m_text;
    // The first byte not yet counted; m_units covers everything before it.
    std::size_t m_byte { 0 };
    std::int32_t m_units { 0 };
};

// Both ends are clamped to the text: a match from 10 to 18 in a text of 30 units gives the range 0
// to 30. Line feeds become spaces so that they do not break up the snippet.
std::string snippetAround(const icu::UnicodeString& text, std::int32_t start, std::int32_t end)
{
    auto from = std::max(0, start - kSnippetContext);
    auto to = std::min(end + kSnippetContext, text.length());
    auto piece = text::toUtf8(text.tempSubString(from, to - from));
    std::replace(piece.begin(), piece.end(), '\n', ' ');
    return std::string(text::trimmedHorizontalSpace(piece));
}

// The text comes in two encodings of the same content: matches are given as UTF-8 byte offsets,
// while the snippet is cut from the UTF-16 string, with Utf16Offsets converting between them.
void matchRule(const Rule& rule, const std::string& relativePath, std::string_view text, const icu::UnicodeString& unicode,
    std::vector<Gate::Finding>& findings)
{
    // Made afresh for each rule, because each rule starts again at the top of the file and the
    // offsets cannot go back.
    Utf16Offsets offsets(text);
    std::size_t lineFeedsBefore = 0;
    std::size_t counted = 0;
    for (const auto& match : rule.regex.allMatches(text)) {
        lineFeedsBefore += static_cast<std::size_t>(std::count(text.begin() + counted, text.begin() + match.begin, '\n'));
        counted = match.begin;
        // The start must be converted before the end, as the converter only moves forward.
        auto start = offsets.at(match.begin);
        auto end = offsets.at(match.end);
        findings.push_back({ .ruleId = std::string(rule.source->id),
            .severity = rule.source->severity,
            .file = relativePath,
            .line = lineFeedsBefore + 1,
            .snippet = snippetAround(unicode, start, end),
            .message = std::string(rule.source->message) });
    }
}

Gate::Finding binaryFinding(const std::string& relativePath, const std::string& extension)
{
    return { .ruleId = "L1-BIN-001",
        .severity = Severity::block,
        .file = relativePath,
        .line = 0,
        .snippet = {},
        .message = "Embedded binary artifact (." + extension + std::string(language::kBinaryArtifactTail) };
}

} // namespace

// Counted anew on each call, so it follows changes to the findings. Findings of severity info are
// in neither count.
std::size_t StaticAnalysisGate::Report::blockerCount() const
{
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::block; }));
}

std::size_t StaticAnalysisGate::Report::warningCount() const
{
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::warn; }));
}

// Gives a header, a line of totals and one line per finding, such as "[block] L1-EXEC-001
// Sources/a.cpp:3" followed by the message. Snippets are left out.
std::string StaticAnalysisGate::Report::text() const
{
    std::string out(kHeader);
    out += fmt::format("\n{} blocker(s), {} warning(s) in {}\n", blockerCount(), warningCount(), bundlePath);
    for (const auto& finding : findings)
        out += fmt::format("[{}] {} {}:{} {}\n", rawValue(finding.severity), finding.ruleId, finding.file, finding.line, finding.message);
    return out;
}

std::vector<StaticAnalysisGate::Finding> StaticAnalysisGate::scanSource(const std::string& relativePath, std::string_view text)
{
    std::vector<Finding> findings;
    if (!language::isSourceFile(relativePath) || !text::isValidUtf8(text))
        return findings;
    // Converted once here and shared by all rules. The UTF-8 test above matters for this step too,
    // since byte offsets and UTF-16 units line up only for valid text.
    auto unicode = text::toUnicode(text);
    for (const auto& rule : rules())
        matchRule(rule, relativePath, text, unicode, findings);
    return findings;
}

std::expected<StaticAnalysisGate::Report, StaticAnalysisGate::ScanError> StaticAnalysisGate::scan(const std::string& bundleDir)
{
    Report report { .bundlePath = bundleDir, .findings = {}, .scannedAt = {} };
    bool listed = walkVisible(bundleDir, [&](const WalkEntry& entry) {
        // The manifest is exempt at the top level alone, as its whole relative path is compared,
        // whereas .DS_Store is passed over at any depth.
        if (entry.relativePath == "manifest.json" || entry.relativePath.ends_with(".DS_Store"))
            return true;
        auto extension = extensionOf(entry.relativePath);
        // Comes before the regular-file test, so an entry with a banned extension is reported
        // whatever its kind, and its content is not read.
        if (std::find(kBannedExtensions.begin(), kBannedExtensions.end(), extension) != kBannedExtensions.end()) {
            report.findings.push_back(binaryFinding(entry.relativePath, extension));
            return true;
        }
        if (!entry.isRegularFile || !language::isSourceFile(entry.relativePath))
            return true;
        if (auto content = base::readRegularFile(entry.path)) {
            auto found = scanSource(entry.relativePath, *content);
            report.findings.insert(report.findings.end(), found.begin(), found.end());
        }
        return true;
    });
    // A walk that fails gives an error with the folder's path; findings gathered until then are
    // dropped, so a partial report is not mistaken for a full one.
    if (!listed)
        return std::unexpected(ScanError { bundleDir });
    // Set after the walk, so it marks the end of the scan.
    report.scannedAt = time::Clock::now();
    return report;
}

// These words are also the stored form in JSON, so changing one makes reports saved with the old
// word unreadable.
std::string_view rawValue(StaticAnalysisGate::Severity severity)
{
    switch (severity) {
    case Severity::info:
        return "info";
    case Severity::warn:
        return "warn";
    case Severity::block:
        return "block";
    }
    return "info";
}

// Tries each severity against rawValue, so the words are spelled in one place. A new severity must
// be added to this list as well, and the match is exact: "Block" gives nothing.
std::optional<StaticAnalysisGate::Severity> severityFromRawValue(std::string_view text)
{
    for (auto severity : { Severity::info, Severity::warn, Severity::block }) {
        if (rawValue(severity) == text)
            return severity;
    }
    return std::nullopt;
}

nlohmann::json toJson(const StaticAnalysisGate::Finding& finding)
{
    return { { "ruleId", finding.ruleId }, { "severity", std::string(rawValue(finding.severity)) }, { "file", finding.file },
        { "line", finding.line }, { "snippet", finding.snippet }, { "message", finding.message } };
}

nlohmann::json toJson(const StaticAnalysisGate::Report& report)
{
    json::Value findings = json::Value::array();
    for (const auto& finding : report.findings)
        findings.push_back(toJson(finding));
    return { { "bundlePath", report.bundlePath }, { "findings", std::move(findings) }, { "scannedAt", time::iso8601(report.scannedAt) } };
}

// Accepts a finding whole or not at all; a single missing field gives nothing.
std::optional<StaticAnalysisGate::Finding> findingFromJson(const nlohmann::json& value)
{
    auto ruleId = json::stringIfPresent(value, "ruleId");
    // A missing severity becomes an empty text, which matches no severity and is refused below.
    auto severity = severityFromRawValue(json::stringIfPresent(value, "severity").value_or(""));
    auto file = json::stringIfPresent(value, "file");
    auto line = json::integerIfPresent(value, "line");
    auto snippet = json::stringIfPresent(value, "snippet");
    auto message = json::stringIfPresent(value, "message");
    if (!ruleId || !severity || !file || !line || *line < 0 || !snippet || !message)
        return std::nullopt;
    // Filled by position, so the values must stay in the order in which Finding declares its
    // fields.
    return StaticAnalysisGate::Finding { *ruleId, *severity, *file, static_cast<std::size_t>(*line), *snippet, *message };
}

std::optional<StaticAnalysisGate::Report> reportFromJson(const nlohmann::json& value)
{
    auto bundlePath = json::stringIfPresent(value, "bundlePath");
    auto scannedAt = time::parseIso8601(json::stringIfPresent(value, "scannedAt").value_or(""));
    const auto* findings = json::find(value, "findings");
    if (!bundlePath || !scannedAt || !findings || !findings->is_array())
        return std::nullopt;
    StaticAnalysisGate::Report report { .bundlePath = *bundlePath, .findings = {}, .scannedAt = *scannedAt };
    for (const auto& element : *findings) {
        auto finding = findingFromJson(element);
        // One unreadable finding voids the report; dropping it quietly would make the counts too
        // low.
        if (!finding)
            return std::nullopt;
        report.findings.push_back(std::move(*finding));
    }
    return report;
}

} // namespace kiv::didodura
