// Every line the program writes reads "[Brain.LEVEL] [Area] text": the logger
// writes the level and, from its subsystem, the area, so a line written around
// it (a print to standard output or error) or a message that names its part a
// second time ("Voice: ...", "[Mesh] [Mesh.listener] ...") breaks the one
// style. These checks read the sources for both, and for words of another
// platform or language in a log message.

#include "KivTestSupport/SourceText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv::test::codeOnly;

struct SourceFile {
    std::string path; // relative to the source root
    std::string text;
    std::string code; // `text` with comments and literals blanked
};

std::vector<SourceFile> programSources()
{
    std::vector<SourceFile> files;
    for (const auto* folder : { "Sources", "Pkg" }) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KIV_SOURCE_ROOT) / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            SourceFile file { fs::relative(entry.path(), KIV_SOURCE_ROOT).string(), text.str(), {} };
            file.code = codeOnly(file.text);
            files.push_back(std::move(file));
        }
    }
    return files;
}

std::size_t lineAt(const std::string& text, std::size_t offset) { return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')); }

// Writers whose output is not a log line: the launcher's and the tools'
// answers on the command line (--help, --version, a refusal before any of the
// program is loaded, the import's report), the module host's own log (a
// program of its own, whose lines its supervisor keeps in the module's log
// file), the logger itself, and the gateway's request lines, which it writes
// in batches in the logger's own form (base::logLine).
bool mayPrint(std::string_view path)
{
    for (const auto allowed : { "Sources/KivBase/KIVLog.cpp", "Sources/Kiv/KivLauncher.cpp", "Sources/Kiv/KivMain.cpp",
             "Sources/KivAppleAppsQt/kiv-screencapture.cpp", "Sources/KivBrain/Gateway/RequestLogWriter.cpp" })
        if (path == allowed)
            return true;
    return path.starts_with("Sources/kiv-modhost/");
}

// The places where `token` begins a name in `code` (not the tail of a longer one).
std::vector<std::size_t> placesOf(const std::string& code, std::string_view token)
{
    std::vector<std::size_t> places;
    for (auto at = code.find(token); at != std::string::npos; at = code.find(token, at + token.size())) {
        const bool joined = at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_');
        if (!joined)
            places.push_back(at);
    }
    return places;
}

// The statement that begins at `at`, up to its ';' (at most a few lines).
std::string statementAt(const std::string& code, std::size_t at)
{
    const auto end = code.find(';', at);
    return code.substr(at, std::min<std::size_t>(end == std::string::npos ? code.size() - at : end + 1 - at, 600));
}

// Each print to standard output or error outside the logger, as "path:line".
std::vector<std::string> printsOutsideTheLogger(const SourceFile& file)
{
    // Each writer, and what of its call shows that it writes to standard output or error.
    static const std::vector<std::pair<std::string_view, std::regex>> writers {
        { "cout", std::regex(R"(^cout\b)") },
        { "cerr", std::regex(R"(^cerr\b)") },
        { "clog", std::regex(R"(^clog\b)") },
        { "printf", std::regex(R"(^printf\s*\()") },
        { "puts", std::regex(R"(^puts\s*\()") },
        { "perror", std::regex(R"(^perror\s*\()") },
        { "putchar", std::regex(R"(^putchar\s*\()") },
        { "qDebug", std::regex(R"(^qDebug\s*\()") },
        { "qInfo", std::regex(R"(^qInfo\s*\()") },
        { "qWarning", std::regex(R"(^qWarning\s*\()") },
        { "qCritical", std::regex(R"(^qCritical\s*\()") },
        { "fprintf", std::regex(R"(^fprintf\s*\(\s*(stdout|stderr)\b)") },
        { "vfprintf", std::regex(R"(^vfprintf\s*\(\s*(stdout|stderr)\b)") },
        { "dprintf", std::regex(R"(^dprintf\s*\(\s*(1|2|STDOUT_FILENO|STDERR_FILENO)\b)") },
        { "fputs", std::regex(R"(^fputs\s*\([^;]*,\s*(stdout|stderr)\s*\)\s*;)") },
        { "fputc", std::regex(R"(^fputc\s*\([^;]*,\s*(stdout|stderr)\s*\)\s*;)") },
        { "putc", std::regex(R"(^putc\s*\([^;]*,\s*(stdout|stderr)\s*\)\s*;)") },
        { "fwrite", std::regex(R"(^fwrite\s*\([^;]*,\s*(stdout|stderr)\s*\)\s*;)") },
        { "write", std::regex(R"(^write\s*\(\s*(1|2|STDOUT_FILENO|STDERR_FILENO)\s*,)") },
    };
    std::vector<std::string> found;
    for (const auto& [token, call] : writers)
        for (const auto at : placesOf(file.code, token))
            if (std::regex_search(statementAt(file.code, at), call))
                found.push_back(file.path + ":" + std::to_string(lineAt(file.code, at)));
    return found;
}

// The top-level arguments of the call whose '(' is at `open`, as offsets.
std::vector<std::pair<std::size_t, std::size_t>> argumentsAt(const std::string& code, std::size_t open)
{
    std::vector<std::pair<std::size_t, std::size_t>> arguments;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t at = open; at < code.size(); ++at) {
        const char c = code[at];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                arguments.emplace_back(start, at);
                return arguments;
            }
        } else if (c == ',' && depth == 1) {
            arguments.emplace_back(start, at);
            start = at + 1;
        }
    }
    return {};
}

// The string literals of `text` between `from` and `to`, joined where one
// directly follows another.
std::vector<std::string> literalsIn(const std::string& text, const std::string& code, std::size_t from, std::size_t to)
{
    std::vector<std::string> literals;
    for (std::size_t at = from; at < to; ++at) {
        if (code[at] != '"')
            continue;
        const auto end = code.find('"', at + 1);
        if (end == std::string::npos || end >= to)
            break;
        literals.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return literals;
}

// The message's own opening literal: the argument begins with it, directly
// or as a format or a string made from it; nullopt for a message made elsewhere.
std::optional<std::string> openingLiteral(const std::string& text, const std::string& code, std::size_t from, std::size_t to)
{
    static const std::regex head(R"(^\s*(return\s+)?(fmt::format\s*\(\s*|std::string\s*\(\s*)?")");
    std::smatch match;
    const std::string argument = code.substr(from, to - from);
    if (!std::regex_search(argument, match, head))
        return std::nullopt;
    const auto quote = from + static_cast<std::size_t>(match.length(0)) - 1;
    const auto literals = literalsIn(text, code, quote, to);
    if (literals.empty())
        return std::nullopt;
    return literals.front();
}

enum class Area {
    given, // the logger writes the area from its subsystem
    inMessage, // the message begins with its area: "[Area] text"
};

// What is wrong with an area's name, or an empty text: the program's own
// name of the part, never a bundle id ("ai.qavo.Kiv") nor a level said a
// second time ("PairingListener/debug", "{}/{}" filled with one).
std::string faultOfArea(std::string_view area)
{
    static const std::regex bundleID(R"(^[a-z][a-z0-9-]*\.[A-Za-z0-9.-]+$)");
    static const std::regex level(R"(/(debug|info|warn|error|DEBUG|INFO|WARN|ERROR|\{\})$)");
    const std::string name(area);
    if (std::regex_search(name, bundleID))
        return "a bundle id as its area";
    if (std::regex_search(name, level))
        return "a level in its area";
    return {};
}

// What is wrong with a message's opening, or an empty text.
std::string faultOfOpening(std::string_view message, Area area)
{
    static const std::regex areaTag(R"(^\[([^\]\s][^\]]*)\] )");
    // A second area after the first, or a part named with a colon: "[Mesh.listener] ",
    // "Voice: ", "Brain: warn: ", "✓ StreamStore: ".
    static const std::regex secondPrefix(R"(^(\[|([^\x00-\x7F]+ )?[A-Z][^\s:\[\]{}]*: ))");
    std::string rest(message);
    if (area == Area::inMessage) {
        if (rest.starts_with("{"))
            return {}; // the area is a formatted value
        std::smatch tag;
        if (!std::regex_search(rest, tag, areaTag))
            return "no area";
        if (auto fault = faultOfArea(tag[1].str()); !fault.empty())
            return fault;
        rest = tag.suffix();
    }
    if (std::regex_search(rest, std::regex(secondPrefix)))
        return "its part named a second time";
    return {};
}

// Words of another platform or language that a log line must not carry.
std::string foreignWordIn(std::string_view literal)
{
    static const std::regex foreign(R"(\.\.<|\btcc\b|\bTCC\b|LocalNetwork|access denied \(status)");
    std::cmatch match;
    if (std::regex_search(literal.data(), literal.data() + literal.size(), match, foreign))
        return match.str();
    return {};
}

struct LoggerCall {
    std::string_view token; // where a call may begin
    std::regex head; // read from the token on; ends at the call's '('
    int messageArgument;
    int subsystemArgument; // -1: the logger names the area itself
    bool brainLog; // the message carries its area
};

const std::vector<LoggerCall>& loggerCalls()
{
    static const std::vector<LoggerCall> calls {
        { "KIVLog::", std::regex(R"(^KIVLog::(debug|info|warn|error)\s*\()"), 0, 1, false },
        { "KIVLog::", std::regex(R"(^KIVLog::write\s*\()"), 1, 2, false },
        // The voice's loggers, each made with its subsystem.
        { "Log.", std::regex(R"(^Log\.(debug|info|warn|error)\s*\()"), 0, -1, false },
        // The memory workers' log: subsystem first.
        { "m_log.", std::regex(R"(^m_log\.(debug|info|warn|error)\s*\()"), 1, 0, false },
        // The pairing side's and the skills' logs: a level's name, then the
        // message; the assembly names the area.
        { "log(", std::regex(R"(^log\s*\((?=\s*"[^"]*"\s*,))"), 1, -1, false },
        { "m_log(", std::regex(R"(^m_log\s*\((?=\s*"[^"]*"\s*,))"), 1, -1, false },
        { "emit", std::regex(R"(^emit\s*\((?=\s*(Severity::|severityOf)))"), 1, -1, true },
        { "emitDebug", std::regex(R"(^emitDebug\s*\()"), 0, -1, true },
    };
    return calls;
}

// Where the calls of `call` open their '(' in `code`.
std::vector<std::size_t> callsOf(const std::string& code, const LoggerCall& call)
{
    std::vector<std::size_t> opens;
    const bool suffix = call.token == "Log.";
    for (auto at = code.find(call.token); at != std::string::npos; at = code.find(call.token, at + 1)) {
        // "Log." ends a name ("voiceLog."); the other tokens begin one.
        const bool joined = at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_');
        if (suffix != joined)
            continue;
        std::smatch match;
        const std::string window = code.substr(at, 80);
        if (std::regex_search(window, match, call.head))
            opens.push_back(at + static_cast<std::size_t>(match.length(0)) - 1);
    }
    return opens;
}

// Each log call whose message opens against the style, as "path:line: fault: message".
std::vector<std::string> faultyMessages(const SourceFile& file)
{
    std::vector<std::string> found;
    for (const auto& call : loggerCalls()) {
        for (const auto open : callsOf(file.code, call)) {
            const auto arguments = argumentsAt(file.code, open);
            if (static_cast<int>(arguments.size()) <= call.messageArgument)
                continue;
            auto [from, to] = arguments[static_cast<std::size_t>(call.messageArgument)];
            // emitDebug([...] { return ...; }): the message is what the lambda returns.
            if (call.brainLog && call.messageArgument == 0) {
                const auto body = file.code.find('{', from);
                if (body == std::string::npos || body >= to)
                    continue;
                from = body + 1;
            }
            const auto place = file.path + ":" + std::to_string(lineAt(file.code, from)) + ": ";
            for (const auto& literal : literalsIn(file.text, file.code, from, to))
                if (const auto word = foreignWordIn(literal); !word.empty())
                    found.push_back(place + "another platform's or language's words (" + word + "): " + literal);
            const auto opening = openingLiteral(file.text, file.code, from, to);
            if (!opening)
                continue;
            Area area = call.brainLog ? Area::inMessage : Area::given;
            if (call.subsystemArgument >= 0 && static_cast<int>(arguments.size()) > call.subsystemArgument) {
                const auto [subFrom, subTo] = arguments[static_cast<std::size_t>(call.subsystemArgument)];
                static const std::regex empty(R"(^\s*(\{\s*\}|""|std::string_view\s*\(\s*\))\s*$)");
                if (std::regex_search(file.code.substr(subFrom, subTo - subFrom), empty))
                    area = Area::inMessage;
                for (const auto& literal : literalsIn(file.text, file.code, subFrom, subTo))
                    if (const auto fault = faultOfArea(literal); !fault.empty())
                        found.push_back(place + fault + ": " + literal);
            }
            if (const auto fault = faultOfOpening(*opening, area); !fault.empty())
                found.push_back(place + fault + ": " + *opening);
        }
    }
    return found;
}

// Each named area a logger is given (a constant whose name says it is a log
// subsystem, tag or area) that is not the program's own name of a part, as
// "path:line: fault: value". A tag ("[Area] ") is read for its area.
std::vector<std::string> areaConstantsAgainstTheStyle(const SourceFile& file)
{
    static const std::regex constant(R"re(\b\w*(Subsystem|LogTag|LogArea|logArea)\w*\s*(=|\{)\s*"([^"]*)")re");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(file.text.begin(), file.text.end(), constant); it != std::sregex_iterator(); ++it) {
        const auto at = static_cast<std::size_t>(it->position(0));
        if (file.code.compare(at, 1, file.text, at, 1) != 0 || std::isspace(static_cast<unsigned char>(file.code[at])))
            continue; // in a comment or a literal
        std::string area = (*it)[3].str();
        if (area.starts_with("[") && area.find(']') != std::string::npos)
            area = area.substr(1, area.find(']') - 1);
        if (const auto fault = faultOfArea(area); !fault.empty())
            found.push_back(file.path + ":" + std::to_string(lineAt(file.text, at)) + ": " + fault + ": " + (*it)[3].str());
    }
    return found;
}

// The level a logger call writes at, from its name or its first argument:
// "debug", "info", "warn", "error", or empty where the level is a variable.
std::string levelOfCall(const std::string& code, std::size_t at, std::size_t open, const std::vector<std::pair<std::size_t, std::size_t>>& arguments)
{
    static const std::regex named(R"((debug|info|warn|error)\s*\($)");
    static const std::regex severity(R"(^\s*(Severity::|LogLevel::|MeshIdentityLogLevel::)?"?(debug|info|warn|error)\b)");
    const std::string head = code.substr(at, open + 1 - at);
    std::smatch match;
    if (head.find("emitDebug") != std::string::npos)
        return "debug";
    if (std::regex_search(head, match, named))
        return match[1].str();
    if (arguments.empty())
        return {};
    const auto [from, to] = arguments.front();
    const std::string first = code.substr(from, to - from);
    if (std::regex_search(first, match, severity))
        return match[2].str();
    return {};
}

// What a person reading the log never needs: a developer's trace, written at
// the debug level only.
const std::vector<std::pair<std::regex, std::string_view>>& developersTraces()
{
    static const std::vector<std::pair<std::regex, std::string_view>> traces {
        { std::regex(R"(routing decision)"), "a routing reason" },
        { std::regex(R"(OUT status=|tokens=)"), "a turn's counters" },
        { std::regex(R"(certificate \{\}|[Ff]ingerprint \{\})"), "a certificate digest" },
        { std::regex(R"(Mesh identity: )"), "an identity key" },
        { std::regex(R"(config — engine=|reapply for|piperVoice=)"), "a voice's configuration" },
        { std::regex(R"(oldState=|→ \.)"), "an enumeration's state" },
        { std::regex(R"(onAppear|onDisappear|activate ok)"), "a view's life" },
        { std::regex(R"(XPC bridge injection|shadow dylibs|Harmony)"), "a module loader's or a model format's trace" },
        { std::regex(R"(encoder now )"), "the memory's encoder switch, which the model server's own line tells" },
    };
    return traces;
}

// Each logger call at info or warn whose message holds a developer's trace,
// as "path:line: what: literal".
std::vector<std::string> tracesAboveDebug(const SourceFile& file)
{
    std::vector<std::string> found;
    for (const auto& call : loggerCalls()) {
        for (const auto open : callsOf(file.code, call)) {
            const auto arguments = argumentsAt(file.code, open);
            if (static_cast<int>(arguments.size()) <= call.messageArgument)
                continue;
            const auto at = file.code.rfind(call.token, open);
            const auto level = levelOfCall(file.code, at, open, arguments);
            if (level != "info" && level != "warn")
                continue;
            const auto [from, to] = arguments[static_cast<std::size_t>(call.messageArgument)];
            for (const auto& literal : literalsIn(file.text, file.code, from, to))
                for (const auto& [trace, what] : developersTraces())
                    if (std::regex_search(literal, trace))
                        found.push_back(file.path + ":" + std::to_string(lineAt(file.code, from)) + ": " + std::string(what) + " at " + level + ": " + literal);
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST(LogLineSourceTest, TheChecksRefuseEachWayALineLeavesTheStyle)
{
    struct Case {
        std::string_view source;
        bool printsOutside;
        bool faultyMessage;
    };
    const Case cases[] {
        { R"c(std::fprintf(stderr, "%s\n", line.c_str());)c", true, false },
        { R"c(std::cerr << line << '\n';)c", true, false },
        { R"c(std::fwrite(text.data(), 1, text.size(), stdout);)c", true, false },
        { R"c(qWarning("CardLayoutState: unknown");)c", true, false },
        { R"c(std::printf("%s\n", text);)c", true, false },
        { R"c(auto n = std::snprintf(buffer, sizeof buffer, "%d", 3);)c", false, false },
        { R"c(std::fwrite(line.data(), 1, line.size(), m_output);)c", false, false },
        { R"c(base::KIVLog::info("Voice: no session bus", VoiceEngine::kLogSubsystem);)c", false, true },
        { R"c(base::KIVLog::info("no session bus — media keys are off", VoiceEngine::kLogSubsystem);)c", false, false },
        { R"c(base::KIVLog::info("[WebDesigner] web channel client missing", "");)c", false, false },
        { R"c(base::KIVLog::debug("[WT] show()", kLogTag);)c", false, true },
        { R"c(voiceLog.info(fmt::format("Voice: applied {} config", agentID));)c", false, true },
        { R"c(m_log.warn("Watcher", "Watcher: the check failed");)c", false, true },
        { R"c(m_log.warn("Watcher", "the check failed");)c", false, false },
        { R"c(log().emit(Severity::warn, fmt::format("Brain: warn: Ollama unreachable at {}", url));)c", false, true },
        { R"c(log.emit(Severity::info, "✓ StreamStore: 0 entries loaded");)c", false, true },
        { R"c(log.emit(Severity::info, "[Mesh] [Mesh.listener] state=ready");)c", false, true },
        { R"c(log.emit(Severity::info, "[StreamStore] 0 entries loaded");)c", false, false },
        { R"c(log.emit(Severity::info, fmt::format("[OllamaToolSupport] HTTP {} — body[0..<300]={}", s, b));)c", false, true },
        { R"c(log.emit(Severity::warn, "[Mesh] browse failed → LocalNetwork denied: " + why);)c", false, true },
        { R"c(log.emitDebug([&] { return "Harness: ⚠ no coder"; });)c", false, true },
        { R"c(log.emitDebug([&] { return fmt::format("[Harness] no coder {}", x); });)c", false, false },
        { R"c(base::KIVLog::error("open failed", "ai.qavo.Kiv");)c", false, true },
        { R"c(base::KIVLog::error("open failed", "ConversationStore");)c", false, false },
        { R"c(log.emit(severityOfLevelName(level), fmt::format("[{}/{}] {}", area, level, message));)c", false, true },
        { R"c(log.emit(severityOfLevelName(level), fmt::format("[{}] {}", area, message));)c", false, false },
        { R"c(log.emit(Severity::debug, fmt::format("[{}/{}] {}", area, level, message));)c", false, true },
        { R"c(log.emit(Severity::debug, "[PairingListener/debug] bound");)c", false, true },
        { R"c(log("error", fmt::format("[PairingListener] Failed to bind on port {}", port));)c", false, true },
        { R"c(m_core->log("debug", "the TLS listener stopped");)c", false, false },
        { R"c(m_log("warn", "Skills: skipping a malformed skill");)c", false, true },
    };
    for (const auto& testCase : cases) {
        SourceFile file { "case.cpp", std::string(testCase.source), {} };
        file.code = codeOnly(file.text);
        EXPECT_EQ(!printsOutsideTheLogger(file).empty(), testCase.printsOutside) << testCase.source;
        EXPECT_EQ(!faultyMessages(file).empty(), testCase.faultyMessage) << testCase.source << "\n" << joined(faultyMessages(file));
    }
}

TEST(LogLineSourceTest, TheAreaCheckRefusesABundleIDAndALevel)
{
    struct Case {
        std::string_view source;
        bool fault;
    };
    const Case cases[] {
        { R"c(inline constexpr const char* kConversationLogSubsystem = "ai.qavo.Kiv";)c", true },
        { R"c(inline constexpr const char* kConversationLogSubsystem = "ConversationStore";)c", false },
        { R"c(constexpr std::string_view kLogSubsystem { "ZuZ·Distill·Fast" };)c", false },
        { R"c(constexpr std::string_view kPublishLogTag = "[Drafts/debug] ";)c", true },
        { R"c(// kLogSubsystem = "ai.qavo.Kiv" was the old one)c", false },
    };
    for (const auto& testCase : cases) {
        SourceFile file { "case.cpp", std::string(testCase.source), {} };
        file.code = codeOnly(file.text);
        EXPECT_EQ(!areaConstantsAgainstTheStyle(file).empty(), testCase.fault) << testCase.source;
    }
}

TEST(LogLineSourceTest, TheTraceCheckReadsTheLevelOfEachKindOfCall)
{
    struct Case {
        std::string_view source;
        bool fault;
    };
    const Case cases[] {
        { R"c(m_log.emit(Severity::info, fmt::format("[ChatStreamRoute] routing decision: tier={}", tier));)c", true },
        { R"c(m_log.emitDebug([&] { return fmt::format("[ChatStreamRoute] routing decision: tier={}", tier); });)c", false },
        { R"c(voiceLog.info(fmt::format("auto-listen task spawning (oldState={})", name));)c", true },
        { R"c(voiceLog.debug(fmt::format("auto-listen task spawning (oldState={})", name));)c", false },
        { R"c(base::KIVLog::info("onAppear id=" + m_appId, "XPCProxy");)c", true },
        { R"c(base::KIVLog::warn("Embedding failed mid-call", kLogSubsystem);)c", false },
    };
    for (const auto& testCase : cases) {
        SourceFile file { "case.cpp", std::string(testCase.source), {} };
        file.code = codeOnly(file.text);
        EXPECT_EQ(!tracesAboveDebug(file).empty(), testCase.fault) << testCase.source << "\n" << joined(tracesAboveDebug(file));
    }
}

// Each message the program writes at info or warn is one a person needs:
// a developer's trace is a debug line.
TEST(LogLineSourceTest, NoDevelopersTraceIsWrittenAtTheDefaultLevel)
{
    std::vector<std::string> traces;
    for (const auto& file : programSources())
        for (auto& found : tracesAboveDebug(file))
            traces.push_back(std::move(found));
    EXPECT_EQ(joined(traces), "") << "a developer's trace written where a person reads the log";
}

TEST(LogLineSourceTest, EveryLineOfTheProgramGoesThroughTheLoggerInItsOneStyle)
{
    std::vector<std::string> prints;
    std::vector<std::string> messages;
    for (const auto& file : programSources()) {
        for (auto& found : areaConstantsAgainstTheStyle(file))
            messages.push_back(std::move(found));
        if (!mayPrint(file.path))
            for (auto& found : printsOutsideTheLogger(file))
                prints.push_back(std::move(found));
        for (auto& found : faultyMessages(file))
            messages.push_back(std::move(found));
    }
    EXPECT_EQ(joined(prints), "") << "a print to standard output or error outside the logger";
    EXPECT_EQ(joined(messages), "") << "a log message against \"[Brain.LEVEL] [Area] text\"";
}

} // namespace
