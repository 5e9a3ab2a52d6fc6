/*
 * Turns a finished coding task into at most one request to open a draft app. Detection asks git
 * which module source files changed and reads app ids out of them, and falls back to scanning the
 * result text when that gives none. Both routes feed one ordered list without duplicates, from
 * which the first draft id is taken and checked against the installed apps before the open
 * callback runs. A failed git call, an unreadable file or a pattern that does not compile simply
 * yields no ids.
 */
#include "KivBrain/CodingAgents/Custody/ZuraziruAppAutoOpener.h"

#include "KivBase/Files.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Custody/GitSnapshot.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivText/Regex.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

namespace kiv::brain {

namespace {

constexpr std::array<std::string_view, 2> acceptedSourcePrefixes { "kiv.", "ai.qavo.apps." };

// Compiled once, on the first call, and shared afterwards. A compile failure is kept in the
// Expected, so callers must test it before use.
const Expected<text::Regex>& sourceIdPattern()
{
    static const auto compiled = text::Regex::compile(didodura::language::kAppIdPattern, text::RegexCase::sensitive);
    return compiled;
}

const Expected<text::Regex>& resultIdPattern()
{
    static const auto compiled = text::Regex::compile(ZuraziruAppAutoOpener::resultPattern, text::RegexCase::sensitive);
    return compiled;
}

// Compares whole components, so "a/../b" is refused at its second step while "a..b/c" passes.
bool isSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    while (!path.empty()) {
        auto slash = path.find('/');
        if (path.substr(0, slash) == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return true;
}

} // namespace

ZuraziruAppAutoOpener::ZuraziruAppAutoOpener(Services services)
    : m_services(std::move(services))
{
}

void ZuraziruAppAutoOpener::openIfDetected(const CCTask& task, const std::string& result) const
{
    if (task.prompt.find(patchContractMarker) != std::string::npos || task.prompt.find(operateContractMarker) != std::string::npos) {
        m_services.log.emit(Severity::info, std::string(skippedLine));
        return;
    }
    auto ids = detectAppIDs(task, result);
    // Only the first draft counts: from kiv.notes, kiv.draft.a, kiv.draft.b it picks kiv.draft.a,
    // and if that one is not installed kiv.draft.b is not tried.
    auto draft = std::ranges::find_if(ids, [](const std::string& id) { return id.starts_with(draftPrefix); });
    if (draft == ids.end())
        return;
    // A draft whose install failed, or that a task from the network built and
    // nobody installed, is no app yet.
    if (!m_services.isInstalled || !m_services.isInstalled(*draft)) {
        m_services.log.emit(Severity::info,
            fmt::format("[Zuraziru/AppOpen] detected app id={} task={}; not installed, nothing to open", *draft, text::shortID(task.id)));
        return;
    }
    m_services.log.emit(Severity::info,
        fmt::format("[Zuraziru/AppOpen] detected app id={} task={}; requesting desktop open", *draft, text::shortID(task.id)));
    if (m_services.open)
        m_services.open(*draft);
}

std::vector<std::string> ZuraziruAppAutoOpener::detectAppIDs(const CCTask& task, const std::string& result) const
{
    std::set<std::string> seen;
    std::vector<std::string> ids;
    // The set decides whether an id is new and the vector keeps the order of discovery, which
    // openIfDetected relies on.
    auto add = [&](std::string id) {
        if (!id.empty() && seen.insert(id).second)
            ids.push_back(std::move(id));
    };
    if (auto root = gitsnapshot::resolvedRoot(task.workingDirectory, &m_services.gitEnvironment)) {
        for (const auto& relative : changedSourceFiles(*root)) {
            for (auto& id : idsFromSourceFile(fmt::format("{}/{}", *root, relative)))
                add(std::move(id));
        }
    }
    // An id without the draft prefix also ends the search here: if the sources name only
    // kiv.notes, the result text is not read and nothing opens.
    if (!ids.empty())
        return ids;
    for (auto& id : idsFromResult(result))
        add(std::move(id));
    return ids;
}

std::vector<std::string> ZuraziruAppAutoOpener::changedSourceFiles(const std::string& root) const
{
    // With -z the paths come NUL-separated and unquoted, and -uall lists each file inside a new
    // folder instead of the folder alone.
    auto status = gitsnapshot::runGit({ "status", "--porcelain=v1", "-z", "-uall" }, root, &m_services.gitEnvironment).value_or("");
    auto paths = gitsnapshot::parsePorcelainZ(status);
    std::erase_if(paths, [](const std::string& path) { return !isSafeRelativePath(path) || !didodura::language::isSourceFile(path); });
    return paths;
}

std::vector<std::string> ZuraziruAppAutoOpener::idsFromSourceFile(const std::string& path)
{
    const auto& pattern = sourceIdPattern();
    if (!didodura::language::isSourceFile(path) || !pattern)
        return {};
    // A link among the changed files is never followed out of the repository.
    auto contents = base::readRegularFileNoFollow(path, maxSourceFileBytes);
    if (!contents || !text::isValidUtf8(*contents) || contents->find(didodura::language::kAppTypeMarker) == std::string::npos)
        return {};
    std::vector<std::string> ids;
    // Group 1 holds the id itself, without the declaration text matched around it.
    for (const auto& group : pattern->allGroupMatches(*contents, 1)) {
        if (!group)
            continue;
        auto id = contents->substr(group->begin, group->end - group->begin);
        if (std::ranges::any_of(acceptedSourcePrefixes, [&id](std::string_view prefix) { return id.starts_with(prefix); }))
            ids.push_back(std::move(id));
    }
    return ids;
}

std::vector<std::string> ZuraziruAppAutoOpener::idsFromResult(std::string_view result)
{
    const auto& pattern = resultIdPattern();
    if (!pattern)
        return {};
    std::vector<std::string> ids;
    // The closing word boundary drops sentence punctuation: "kiv.draft.notes." gives
    // kiv.draft.notes. Repeats stay in this list and are removed by detectAppIDs.
    for (const auto& match : pattern->allMatches(result))
        ids.emplace_back(result.substr(match.begin, match.end - match.begin));
    return ids;
}

} // namespace kiv::brain
