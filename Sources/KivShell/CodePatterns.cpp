#include "KivShell/CodePatterns.h"

#include "KivText/Regex.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <map>
#include <optional>

namespace kiv::shell {

namespace {

// Each search step of a pattern gets about this many milliseconds, so one
// pathological line cannot stall the scan.
constexpr std::int32_t kStepLimit = 50;

struct SymbolPattern {
    std::string_view pattern;
    SymbolKind kind;
};

constexpr std::string_view kSwiftAccess = R"(^\s*(?:public\s+|private\s+|internal\s+|open\s+|fileprivate\s+)?)";

const std::vector<SymbolPattern>& swiftSymbolPatterns()
{
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> built;
        for (auto keyword : { "func", "class", "struct", "enum", "protocol", "actor" })
            built.push_back(std::string(kSwiftAccess) + keyword + R"(\s+(\w+))");
        return built;
    }();
    static const std::vector<SymbolPattern> rows { { patterns[0], SymbolKind::Function }, { patterns[1], SymbolKind::Class },
        { patterns[2], SymbolKind::Struct }, { patterns[3], SymbolKind::Enum }, { patterns[4], SymbolKind::Protocol },
        { patterns[5], SymbolKind::Class } };
    return rows;
}

std::vector<SymbolPattern> symbolPatternSource(SourceLanguage language)
{
    switch (language) {
    case SourceLanguage::swift:
        return swiftSymbolPatterns();
    case SourceLanguage::python:
        return { { R"(^\s*def\s+(\w+))", SymbolKind::Function }, { R"(^\s*class\s+(\w+))", SymbolKind::Class },
            { R"(^(\w+)\s*=)", SymbolKind::Variable } };
    case SourceLanguage::javascript:
    case SourceLanguage::typescript:
        return { { R"(^\s*(?:export\s+)?(?:async\s+)?function\s+(\w+))", SymbolKind::Function },
            { R"(^\s*(?:export\s+)?class\s+(\w+))", SymbolKind::Class },
            { R"(^\s*(?:export\s+)?(?:const|let|var)\s+(\w+)\s*=)", SymbolKind::Variable },
            { R"(^\s*(?:export\s+)?interface\s+(\w+))", SymbolKind::Interface }, { R"(^\s*(?:export\s+)?type\s+(\w+))", SymbolKind::Type } };
    case SourceLanguage::go:
        return { { R"(^func\s+(?:\(\w+\s+\*?\w+\)\s+)?(\w+))", SymbolKind::Function }, { R"(^type\s+(\w+)\s+struct)", SymbolKind::Struct },
            { R"(^type\s+(\w+)\s+interface)", SymbolKind::Interface } };
    case SourceLanguage::rust:
        return { { R"(^\s*(?:pub\s+)?fn\s+(\w+))", SymbolKind::Function }, { R"(^\s*(?:pub\s+)?struct\s+(\w+))", SymbolKind::Struct },
            { R"(^\s*(?:pub\s+)?enum\s+(\w+))", SymbolKind::Enum }, { R"(^\s*(?:pub\s+)?trait\s+(\w+))", SymbolKind::Protocol } };
    case SourceLanguage::ruby:
        return { { R"(^\s*def\s+(\w+))", SymbolKind::Function }, { R"(^\s*class\s+(\w+))", SymbolKind::Class },
            { R"(^\s*module\s+(\w+))", SymbolKind::Class } };
    case SourceLanguage::java:
    case SourceLanguage::kotlin:
        return { { R"(^\s*(?:public\s+|private\s+|protected\s+)?(?:static\s+)?(?:\w+\s+)+(\w+)\s*\()", SymbolKind::Function },
            { R"(^\s*(?:public\s+|private\s+|protected\s+)?class\s+(\w+))", SymbolKind::Class },
            { R"(^\s*(?:public\s+|private\s+|protected\s+)?interface\s+(\w+))", SymbolKind::Interface },
            { R"(^\s*(?:public\s+|private\s+|protected\s+)?enum\s+(\w+))", SymbolKind::Enum } };
    case SourceLanguage::c:
    case SourceLanguage::cpp:
    case SourceLanguage::objc:
        return { { R"(^\s*(?:\w+[\s*]+)+(\w+)\s*\([^)]*\)\s*\{)", SymbolKind::Function }, { R"(^\s*class\s+(\w+))", SymbolKind::Class },
            { R"(^\s*struct\s+(\w+))", SymbolKind::Struct }, { R"(^\s*typedef\s+(?:struct\s+)?(?:\w+\s+)*(\w+)\s*;)", SymbolKind::Type } };
    case SourceLanguage::shell:
        return { { R"(^\s*(?:function\s+)?(\w+)\s*\(\))", SymbolKind::Function } };
    case SourceLanguage::unknown:
        break;
    }
    return {};
}

std::optional<std::string_view> importPatternSource(SourceLanguage language)
{
    switch (language) {
    case SourceLanguage::swift:
        return R"(^import\s+(\w+))";
    case SourceLanguage::python:
        return R"(^(?:from\s+(\S+)|import\s+(\S+)))";
    case SourceLanguage::javascript:
    case SourceLanguage::typescript:
        return R"re((?:import\s+.*from\s+['"](.*?)['"]|require\(['"](.*?)['"]\)))re";
    case SourceLanguage::go:
        return R"re(^\s*"(\S+)")re";
    case SourceLanguage::rust:
        return R"(^use\s+(\S+?)(?:::|;))";
    case SourceLanguage::ruby:
        return R"re(^require\s+['"](.*?)['"])re";
    case SourceLanguage::java:
    case SourceLanguage::kotlin:
        return R"(^import\s+(\S+);)";
    default:
        return std::nullopt;
    }
}

struct CompiledSymbolPattern {
    text::Regex regex;
    SymbolKind kind;
};

// Compiled once for the process; a pattern that does not compile is left out.
const std::map<SourceLanguage, std::vector<CompiledSymbolPattern>>& symbolRegexes()
{
    static const auto built = [] {
        std::map<SourceLanguage, std::vector<CompiledSymbolPattern>> table;
        for (auto language : kAllSourceLanguages) {
            for (const auto& row : symbolPatternSource(language)) {
                if (auto regex = text::Regex::compile(row.pattern, text::RegexCase::sensitive))
                    table[language].push_back({ std::move(*regex), row.kind });
            }
        }
        return table;
    }();
    return built;
}

const std::map<SourceLanguage, text::Regex>& importRegexes()
{
    static const auto built = [] {
        std::map<SourceLanguage, text::Regex> table;
        for (auto language : kAllSourceLanguages) {
            auto source = importPatternSource(language);
            if (!source)
                continue;
            if (auto regex = text::Regex::compile(*source, text::RegexCase::sensitive, text::RegexAnchors::everyLine))
                table.emplace(language, std::move(*regex));
        }
        return table;
    }();
    return built;
}

std::string_view slice(std::string_view text, const text::MatchRange& range)
{
    return text.substr(range.begin, range.end - range.begin);
}

void addSymbols(std::string_view line, std::int64_t number, const std::vector<CompiledSymbolPattern>& patterns, const std::string& filePath,
    ExtractedCode& found)
{
    std::vector<CodeSymbol> onLine;
    for (const auto& pattern : patterns) {
        auto matched = pattern.regex.boundedMatches(line, text::MatchCount::first, kStepLimit);
        if (matched.timedOut) {
            found.linesSkipped = true;
            return;
        }
        if (matched.matches.empty() || matched.matches.front().size() < 2 || !matched.matches.front()[1])
            continue;
        onLine.push_back({ std::string(slice(line, *matched.matches.front()[1])), pattern.kind, filePath, number,
            std::string(text::trimmed(line, text::kSpacesAndTabs)) });
    }
    found.symbols.insert(found.symbols.end(), onLine.begin(), onLine.end());
}

// All matches over the whole text; a search step over its time passes over
// the line it began on.
void addImports(std::string_view content, const text::Regex& regex, ExtractedCode& found)
{
    std::size_t from = 0;
    while (from <= content.size()) {
        auto matched = regex.boundedMatches(content, text::MatchCount::all, kStepLimit, from);
        for (const auto& groups : matched.matches) {
            for (std::size_t group = 1; group < groups.size(); ++group) {
                if (groups[group]) {
                    found.imports.emplace_back(slice(content, *groups[group]));
                    break;
                }
            }
        }
        if (!matched.timedOut)
            return;
        found.linesSkipped = true;
        auto resumeAt = matched.matches.empty() ? from : matched.matches.back().front()->end;
        auto lineEnd = content.find('\n', resumeAt);
        if (lineEnd == std::string_view::npos)
            return;
        from = lineEnd + 1;
    }
}

} // namespace

ExtractedCode extractCode(std::string_view content, SourceLanguage language, const std::string& filePath)
{
    ExtractedCode found;
    if (auto patterns = symbolRegexes().find(language); patterns != symbolRegexes().end()) {
        std::int64_t number = 0;
        for (auto line : text::piecesBetweenEveryBreak(content))
            addSymbols(line, ++number, patterns->second, filePath, found);
    }
    if (auto regex = importRegexes().find(language); regex != importRegexes().end())
        addImports(content, regex->second, found);
    return found;
}

} // namespace kiv::shell
