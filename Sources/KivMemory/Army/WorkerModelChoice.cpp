/*
 * Decides which installed model a background pass runs on when the one asked for may be absent.
 * modelFor keeps the asked name if the server has it or its list cannot be had, and otherwise
 * turns to inPlaceOf for a substitute. Both outcomes of that search are logged through sayOnce,
 * whose mutex guards the set of lines already said.
 */
#include "KivMemory/Army/WorkerModelChoice.h"

#include "KivMemory/Army/WorkerModelResolver.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::memory {

namespace {

// The general preference: the chat role's list first, then every other
// role's, each name once.
std::vector<std::string> generalPreference()
{
    std::vector<std::string> names;
    for (auto role : { WorkerRole::chat, WorkerRole::reflection, WorkerRole::extraction, WorkerRole::repair, WorkerRole::retrieval, WorkerRole::voice }) {
        for (auto& name : WorkerModelResolver::priorityList(role))
            if (std::ranges::find(names, name) == names.end())
                names.push_back(std::move(name));
    }
    return names;
}

// "gemma4:e4b-it-q8_0" is an installed "gemma4:e4b"; "qwen2.5:32b" is no "qwen2.5:3b".
bool isInstalledAs(std::string_view installed, std::string_view candidate)
{
    if (!installed.starts_with(candidate))
        return false;
    // The length test comes first so that the index stays in range. The next character must begin
    // a tag or a variant: "qwen2.5" accepts "qwen2.5:3b" but not "qwen2.50".
    return installed.size() == candidate.size() || installed[candidate.size()] == '-' || installed[candidate.size()] == ':';
}

} // namespace

// The log is built from m_options because `options` has already been moved from; m_options must
// therefore be declared before m_log in the class.
WorkerModelChoice::WorkerModelChoice(Options options)
    : m_options(std::move(options))
    , m_log(m_options.log)
{
}

bool WorkerModelChoice::names(std::string_view installed, std::string_view asked)
{
    if (installed == asked)
        return true;
    // A name without a tag is Ollama's ":latest".
    const bool askedHasTag = asked.find(':') != std::string_view::npos;
    // Seven is the length of ":latest": "llama3" matches "llama3:latest" (6 + 7 = 13). An asked
    // name with a tag has to match exactly.
    return !askedHasTag && installed.size() == asked.size() + 7 && installed.starts_with(asked) && installed.ends_with(":latest");
}

std::optional<std::string> WorkerModelChoice::modelFor(std::string_view asked) const
{
    auto installed = m_options.installed ? m_options.installed() : std::nullopt;
    // An unknown list is not an empty one: without a list the asked name is tried as it is, while
    // an empty list leads to the warning and no model.
    if (!installed)
        return std::string(asked);
    if (std::ranges::any_of(*installed, [&](const std::string& name) { return names(name, asked); }))
        return std::string(asked);
    auto instead = inPlaceOf(*installed);
    if (!instead) {
        sayOnce(ArmyLogLevel::warn,
            fmt::format("The memory's background passes wait for a chat model: the model server has none installed. "
                        "`ollama pull {}` installs one, and the passes use it from then on",
                kModelToPull));
        return std::nullopt;
    }
    sayOnce(ArmyLogLevel::info, fmt::format("The memory's passes made for {} run on {}, which the model server has: {} is not installed", asked, *instead, asked));
    return instead;
}

std::optional<std::string> WorkerModelChoice::inPlaceOf(const std::vector<std::string>& installed) const
{
    // Preference outranks the server's order: an installed match for an earlier candidate wins
    // even if it stands last in `installed`. The installed name is returned, tag included.
    for (const auto& candidate : generalPreference()) {
        auto found = std::ranges::find_if(installed, [&](const std::string& name) { return isInstalledAs(name, candidate); });
        if (found != installed.end())
            return *found;
    }
    // A chat model outside the lists still answers a prompt.
    for (const auto& name : installed)
        if (!m_options.isEmbeddingModel || !m_options.isEmbeddingModel(name))
            return name;
    return std::nullopt;
}

void WorkerModelChoice::sayOnce(ArmyLogLevel level, std::string line) const
{
    {
        std::lock_guard lock(m_mutex);
        // The whole line is the key, so a different asked model or substitute is reported again.
        // Writing happens after the lock is released, so a slow log does not hold up other threads
        // here.
        if (!m_said.insert(line).second)
            return;
    }
    m_log.write(level, kLogSubsystem, line);
}

} // namespace kiv::memory
