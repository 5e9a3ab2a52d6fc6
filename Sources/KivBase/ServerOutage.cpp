#include "KivBase/ServerOutage.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace kiv::base {

namespace {

struct ServerState {
    std::optional<ServerDescription> description;
    bool away { false };
    long failures { 0 };
};

struct Servers {
    std::mutex mutex;
    std::map<std::string, ServerState, std::less<>> states;
};

Servers& servers()
{
    static Servers all;
    return all;
}

// "http://127.0.0.1:11434/" and "http://127.0.0.1:11434" are one server.
std::string keyOf(std::string_view server)
{
    while (server.ends_with('/'))
        server.remove_suffix(1);
    return std::string(server);
}

ServerDescription descriptionOf(const ServerState& state, const std::string& key)
{
    if (state.description)
        return *state.description;
    return { "Net", key, {}, {} };
}

} // namespace

void ServerOutage::describe(std::string_view server, ServerDescription description)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    all.states[keyOf(server)].description = std::move(description);
}

OutageLine ServerOutage::away(std::string_view server, std::string_view part, std::string_view cause)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    const auto key = keyOf(server);
    auto& state = all.states[key];
    const auto described = descriptionOf(state, key);
    ++state.failures;
    if (state.away)
        return { LogLevel::debug, described.area,
            fmt::format("{} is still away ({}: {}); {} failed calls so far", described.name, part, cause, state.failures) };
    state.away = true;
    std::string text = fmt::format("{} does not answer ({}: {})", described.name, part, cause);
    if (!described.waiting.empty())
        text += ": " + described.waiting;
    if (!described.fix.empty())
        text += "; " + described.fix;
    return { LogLevel::warn, described.area, std::move(text) };
}

std::optional<OutageLine> ServerOutage::answered(std::string_view server, std::string_view part)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    const auto key = keyOf(server);
    auto found = all.states.find(key);
    if (found == all.states.end() || !found->second.away)
        return std::nullopt;
    auto& state = found->second;
    const auto described = descriptionOf(state, key);
    const auto failures = state.failures;
    state.away = false;
    state.failures = 0;
    return OutageLine { LogLevel::info, described.area,
        fmt::format("{} answers again ({} found it; {} failed calls while it was away)", described.name, part, failures) };
}

bool ServerOutage::isAway(std::string_view server)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    auto found = all.states.find(keyOf(server));
    return found != all.states.end() && found->second.away;
}

} // namespace kiv::base
