#include "KivBrain/CodingAgents/Programs/AgentRunFiles.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBrain/BrainFiles.h"

#include <fmt/format.h>

#include <array>

namespace kiv::brain {

namespace {

constexpr std::string_view shellEntry = "Bash(*)";
constexpr std::array<std::string_view, 7> fullAllowList { "mcp__kiv-forge__*", shellEntry, "Edit(*)", "Write(*)", "Read(*)", "Glob(*)",
    "Grep(*)" };

} // namespace

std::vector<std::string> AgentRunFiles::allowList(TaskOrigin origin)
{
    std::vector<std::string> entries;
    for (auto entry : fullAllowList) {
        if (origin == TaskOrigin::remote && entry == shellEntry)
            continue;
        entries.emplace_back(entry);
    }
    return entries;
}

nlohmann::json AgentRunFiles::settings(TaskOrigin origin)
{
    return { { "permissions", { { "allow", allowList(origin) } } } };
}

AgentRunFiles AgentRunFiles::prepare(const std::string& taskFolder, TaskOrigin origin, std::uint16_t port, std::string_view token)
{
    AgentRunFiles files;
    auto folder = fmt::format("{}/{}", taskFolder, folderName);
    if (auto made = MCPConfigFile::create(folder, port, token))
        files.mcp = std::move(*made);
    else
        files.problems.push_back(made.error().message);
    auto path = fmt::format("{}/{}", folder, settingsFileName);
    auto written = [&]() -> Expected<void> {
        KIV_TRY(base::createDirectories(folder, 0700));
        auto text = KIV_TRY(json::checkedDump(settings(origin), json::Layout::pretty));
        return base::writeFileAtomically(path, text, kPrivateFileMode);
    }();
    if (written)
        files.settingsPath = path;
    else
        files.problems.push_back(written.error().message);
    return files;
}

} // namespace kiv::brain
