/*
 * Points the foreground personas stored as JSON files at one model. Each file is read once and
 * parsed twice: as a persona to decide whether it needs the change, then as plain JSON to make it.
 * A file that fails at any stage is skipped and the rest are still handled.
 */
#include "KivOnboarding/PersonaPin.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Agents/Persona.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kiv::onboarding {

std::vector<std::string> pinForegroundPersonasOnDisk(const std::string& agentsDirectory, const std::string& modelID, std::string_view logTag)
{
    std::vector<std::string> changed;
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing, so it ends
    // here as a missing folder.
    if (!std::filesystem::is_directory(agentsDirectory, error)) {
        base::KIVLog::info(fmt::format("{} agents directory missing at {} — no persona file to pin yet (Brain will seed on first load)", logTag, agentsDirectory), "");
        return changed;
    }
    std::filesystem::directory_iterator entries(agentsDirectory, error);
    if (error) {
        base::KIVLog::warn(fmt::format("{} could not enumerate agents directory", logTag), "");
        return changed;
    }
    // In name order, so the log lists the ids the same way every time.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : entries)
        files.push_back(entry.path());
    std::ranges::sort(files);
    for (const auto& path : files) {
        if (text::lowercased(path.extension().string()) != ".json")
            continue;
        auto bytes = base::readFile(path.string());
        if (!bytes)
            continue;
        auto persona = brain::decodePersona(*bytes);
        // Files already naming the model are not rewritten, so a second run with the same model
        // changes nothing and answers an empty list.
        if (!persona || persona->kind != brain::AgentKind::foreground || persona->preferredModel == modelID)
            continue;
        // Editing the raw document keeps keys the decoded persona may not carry. With exceptions
        // off, bad JSON gives a discarded value, which is not an object.
        auto document = nlohmann::json::parse(*bytes, nullptr, false);
        if (!document.is_object())
            continue;
        document["preferredModel"] = modelID;
        if (auto written = base::writeFileAtomically(path.string(), document.dump(2) + "\n"); !written) {
            base::KIVLog::warn(fmt::format("{} direct persona write failed for {}: {}", logTag, persona->id, written.error().message), "");
            continue;
        }
        changed.push_back(persona->id);
    }
    return changed;
}

} // namespace kiv::onboarding
