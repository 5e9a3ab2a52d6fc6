/*
 * Turns a failed module run or install into a card of title, summary and full text. For most
 * loader failures the error's kind picks the title and summary. A build failure instead takes its
 * summary from the captured output: the last recognisable error line, plus a hint when a module or
 * header was not found. The full text goes through one function that keeps the end of long output.
 */
#include "KivDidOduraWorkspace/InstallError.h"

#include "KivDidOdura/LoaderError.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <regex>
#include <vector>

namespace kiv::didodura::workspace {

namespace {

constexpr std::string_view kLibraries = "KivAppKit, KivAppControl, KivTheme, KivGeometry, KivArtRenderers";

std::string trimmedLine(std::string_view line)
{
    return std::string(text::trimmed(line, text::kSpacesAndTabs));
}

std::string afterFirst(const std::string& line, std::string_view marker)
{
    // Empty when the marker is absent and also when nothing follows it; answerOf treats both as no
    // match and tries its next form.
    auto at = line.find(marker);
    return at == std::string::npos ? std::string() : trimmedLine(std::string_view(line).substr(at + marker.size()));
}

std::optional<std::string> answerOf(const std::string& line)
{
    // "main.cpp:3:5: error: expected ';'" gives "expected ';'". The looser marker after it also
    // catches "main.cpp:3:5: fatal error: ...", where no colon stands right before " error: ".
    if (auto rest = afterFirst(line, ": error: "); !rest.empty())
        return rest;
    if (auto rest = afterFirst(line, " error: "); !rest.empty())
        return rest;
    // Lower case serves the test only. ASCII lowering keeps the length, so the offsets 7 and 12,
    // the lengths of the two prefixes, fit the original line and its capitals survive.
    auto lower = text::asciiLowercased(line);
    if (lower.starts_with("error: "))
        return line.substr(7);
    if (lower.starts_with("fatal error:"))
        return trimmedLine(std::string_view(line).substr(12));
    if (line.starts_with("CMake Error"))
        return line;
    return std::nullopt;
}

std::optional<std::string> lastErrorIn(std::string_view stream)
{
    std::vector<std::string_view> pieces;
    for (auto piece : text::piecesBetweenEveryBreak(stream))
        if (!piece.empty())
            pieces.push_back(piece);
    // The lowest line that answerOf recognises wins; closing lines such as "make: *** [all] Error
    // 1" match no form and are passed over.
    for (auto line = pieces.rbegin(); line != pieces.rend(); ++line)
        if (auto answer = answerOf(trimmedLine(*line)))
            return answer;
    return std::nullopt;
}

std::string joinedOutput(std::string_view standardOutput, std::string_view standardError)
{
    std::string joined;
    for (auto stream : { standardOutput, standardError }) {
        auto trimmed = text::trimmed(stream, text::kASCIIWhitespace);
        // A blank stream is skipped before the separator is added, so the text never starts or
        // ends with an empty gap.
        if (trimmed.empty())
            continue;
        if (!joined.empty())
            joined += "\n\n";
        joined += trimmed;
    }
    return joined.empty() ? std::string(InstallError::kNoBuildOutput) : joined;
}

std::string titleFor(const LoaderError& error, std::string_view draftName)
{
    using Kind = LoaderError::Kind;
    switch (error.kind) {
    case Kind::manifestMissing: return "Manifest not found";
    case Kind::manifestMalformed: return "Manifest malformed";
    case Kind::hostPackageNotFound: return "Host package not found";
    case Kind::shadowSetupFailed: return "Shadow package setup failed";
    case Kind::buildFailed: return std::string(draftName) + " \u2014 build failed";
    case Kind::dylibNotFound: return "Built dylib not found";
    case Kind::dlopenFailed: return "dlopen failed";
    case Kind::entryPointMissing: return "Entry point missing";
    case Kind::entryPointFailed: return "Module entry point failed";
    case Kind::quarantinedSource: return "Quarantined module source";
    case Kind::crashedInstall: return "Module blocked after crash";
    case Kind::incompatibleKit: return "Incompatible KivAppKit version";
    case Kind::untrustedBundle: return "Bundle trust below loadpath floor";
    case Kind::bundleEmpty: return "Empty bundle";
    case Kind::fileError:
    case Kind::other: break;
    }
    return "Install failed";
}

std::string summaryFor(const LoaderError& error)
{
    using Kind = LoaderError::Kind;
    // The numbered fields change meaning with the kind: for incompatibleKit, first is the host's
    // kit and second the module's; for untrustedBundle, first is the declared level and second the
    // required one.
    switch (error.kind) {
    case Kind::entryPointMissing: return language::entryPointMissingText(error.detail);
    case Kind::entryPointFailed: return fmt::format("kiv_module_main returned {}.", error.status);
    case Kind::incompatibleKit: return fmt::format("Module built for kit {}; host runs {}. {}", error.second, error.first, error.third);
    case Kind::untrustedBundle: return fmt::format("Declared '{}'; '{}' requires '{}' or higher.", error.first, error.third, error.second);
    case Kind::bundleEmpty: return std::string(language::kBundleEmptyText);
    // A build failure lands here too, but fromLoader then replaces this summary.
    default: return error.detail.empty() ? error.description() : error.detail;
    }
}

} // namespace

std::string tailOfOutput(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    auto start = text.size() - limit;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    return std::string(InstallError::kCutMarker) + std::string(text.substr(start));
}

std::optional<std::string> InstallError::lastError(std::string_view standardOutput, std::string_view standardError)
{
    if (auto found = lastErrorIn(standardError))
        return found;
    return lastErrorIn(standardOutput);
}

std::optional<std::string> InstallError::notLinkableHint(std::string_view output)
{
    // Compiled once, on the first call, since building a regex is costly. The order of the
    // patterns decides which match is reported, not the position in the output.
    static const std::regex patterns[] = {
        std::regex("no such module '([^']+)'"),
        std::regex("cannot load underlying module for '([^']+)'"),
        std::regex("fatal error: ([^:\n]+): No such file or directory"),
    };
    std::string text(output);
    for (const auto& pattern : patterns) {
        std::smatch match;
        if (std::regex_search(text, match, pattern) && match[1].matched)
            return fmt::format("'{}' isn't linkable from a Vaz Evuvi bundle. Available: {} \u2014 plus system libraries (the C++ standard "
                               "library, Qt, \u2026).",
                match[1].str(), kLibraries);
    }
    return std::nullopt;
}

InstallError InstallError::fromLoader(const LoaderError& error, std::string_view draftName)
{
    InstallError card { titleFor(error, draftName), summaryFor(error), tailOfOutput(error.description()) };
    if (error.kind != LoaderError::Kind::buildFailed)
        return card;
    // The hint is sought in the whole joined output, before the tail is cut, so a missing header
    // reported early in a long build is still found.
    auto joined = joinedOutput(error.standardOutput, error.standardError);
    card.summary = lastError(error.standardOutput, error.standardError).value_or(std::string(kBuildFailedFallback));
    if (auto hint = notLinkableHint(joined))
        card.summary += "\n\n" + *hint;
    card.fullText = tailOfOutput(joined);
    return card;
}

InstallError InstallError::fromMessage(std::string_view actionTitle, std::string_view message)
{
    // The message serves as both summary and full text; only the full text is cut when long.
    return { std::string(actionTitle), std::string(message), tailOfOutput(message) };
}

} // namespace kiv::didodura::workspace
