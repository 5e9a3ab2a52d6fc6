#include "KivShell/XcodeBuildTool.h"

#include "KivShell/AsyncProcess.h"
#include "KivText/Regex.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::shell {

namespace {

std::vector<std::string> matchesOf(std::string_view pattern, std::string_view text)
{
    auto regex = text::Regex::compile(pattern, text::RegexCase::insensitive);
    if (!regex)
        return {};
    std::vector<std::string> found;
    for (auto range : regex->allMatches(text))
        found.emplace_back(text.substr(range.begin, range.end - range.begin));
    return found;
}

void appendNumbered(std::string& answer, const std::vector<std::string>& lines, std::size_t shown)
{
    auto count = std::min(shown, lines.size());
    for (std::size_t index = 0; index < count; ++index)
        answer += fmt::format("\n  {}. {}", index + 1, lines[index]);
    if (lines.size() > count)
        answer += fmt::format("\n  ... and {} more", lines.size() - count);
}

std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        auto end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

} // namespace

XcodeBuildTool::Configuration::Configuration(std::string program, int seconds, std::size_t cap)
    : executable(std::move(program))
    , timeout(std::max(seconds, minimumTimeout))
    , maxOutput(std::max(cap, minimumMaxOutput))
{
}

XcodeBuildTool::XcodeBuildTool(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

XcodeBuildTool::BuildSummary XcodeBuildTool::buildAndDeploy(const std::optional<std::string>& project, const std::optional<std::string>& workspace,
    const std::string& scheme, const std::string& destination, const std::optional<std::string>& configuration, const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> args;
    if (workspace)
        args.insert(args.end(), { "-workspace", *workspace });
    else if (project)
        args.insert(args.end(), { "-project", *project });
    args.insert(args.end(), { "-scheme", scheme, "-destination", destination });
    if (configuration)
        args.insert(args.end(), { "-configuration", *configuration });
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.emplace_back("build");

    std::lock_guard lock(m_mutex);
    auto run = AsyncProcess::run({ .executable = m_configuration.executable, .args = std::move(args), .timeout = m_configuration.timeout, .maxOutput = m_configuration.maxOutput });
    BuildSummary summary;
    summary.succeeded = run.exitCode == 0;
    summary.exitCode = run.exitCode;
    summary.warnings = matchesOf("warning:[^\\n]*", run.stdout);
    summary.errors = matchesOf("error:[^\\n]*", run.stdout + run.stderr);
    summary.warningCount = summary.warnings.size();
    summary.errorCount = summary.errors.size();
    summary.stdout = std::move(run.stdout);
    summary.stderr = std::move(run.stderr);
    summary.timedOut = run.timedOut;
    return summary;
}

std::string XcodeBuildTool::BuildSummary::markdown(std::size_t maxWarnings, std::size_t maxErrors, std::size_t tailLines) const
{
    if (timedOut)
        return "Error: Build timed out.";
    if (succeeded) {
        std::string answer = "✅ Build succeeded\n";
        if (!warnings.empty()) {
            answer += fmt::format("\n⚠️ Warnings ({}):", warningCount);
            appendNumbered(answer, warnings, maxWarnings);
        }
        return answer;
    }
    std::string answer = fmt::format("❌ Build failed with exit code {}\n", exitCode);
    if (!errors.empty()) {
        answer += fmt::format("\n🔴 Errors ({}):", errorCount);
        appendNumbered(answer, errors, maxErrors);
        return answer;
    }
    auto lines = nonEmptyLines(stdout + stderr);
    if (lines.empty())
        return answer;
    answer += "\n\nLast output lines:";
    for (auto line = lines.end() - static_cast<std::ptrdiff_t>(std::min(tailLines, lines.size())); line != lines.end(); ++line)
        answer += "\n  " + *line;
    return answer;
}

} // namespace kiv::shell
