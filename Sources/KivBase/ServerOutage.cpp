/*
 * Keeps one table for the process of whether each outside server answers, and turns the outcome of
 * calls into log lines. Callers report each call as failed or answered; a change between the two
 * states gives a warning or an info line, while a repeat gives a debug line or nothing. Every
 * access to the table holds its one mutex, and lines are returned for the caller to write after
 * the lock is released.
 */
#include "KivBase/ServerOutage.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>

namespace kiv::base {

namespace {

struct ServerState {
    std::optional<ServerDescription> description;
    bool away { false };
    // Counts from the start of the current outage; the call that ends it sets this back to zero.
    long failures { 0 };
    // Chooses between "answers now" and "answers again" when an outage ends.
    bool answeredOnce { false };
    bool announced { false };
};

struct Servers {
    std::mutex mutex;
    std::map<std::string, ServerState, std::less<>> states;
};

Servers& servers()
{
    // Built on first use, which the language makes safe between threads.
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
    // The empty texts make the callers leave out the clauses on waiting, fix and resumption.
    return { "Net", key, {}, {}, {} };
}

// A part that names itself as a log area ("[OllamaToolSupport] /api/chat")
// is named without it: the line carries one area, the server's.
std::string_view withoutArea(std::string_view part)
{
    if (part.starts_with('[')) {
        if (auto end = part.find("] "); end != std::string_view::npos)
            part.remove_prefix(end + 2);
    }
    return part;
}

} // namespace

void ServerOutage::describe(std::string_view server, ServerDescription description)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    // Replaces the description alone, so a server may be described after calls to it were counted.
    all.states[keyOf(server)].description = std::move(description);
}

OutageLine ServerOutage::away(std::string_view server, std::string_view part, std::string_view cause)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    const auto key = keyOf(server);
    auto& state = all.states[key];
    const auto described = descriptionOf(state, key);
    // Counted before the state is checked, so the failure that gives the warning is included and
    // the next one reads "2 failed calls so far".
    ++state.failures;
    if (state.away)
        return { LogLevel::debug, described.area,
            fmt::format("{} is still away ({}: {}); {} failed calls so far", described.name, withoutArea(part), cause, state.failures) };
    state.away = true;
    std::string text = fmt::format("{} does not answer ({}: {})", described.name, withoutArea(part), cause);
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
    auto& state = all.states[key];
    // Recorded even when no outage is on; otherwise the end of a first outage after good calls
    // would read "answers now".
    const bool before = std::exchange(state.answeredOnce, true);
    if (!state.away)
        return std::nullopt;
    const auto described = descriptionOf(state, key);
    const auto failures = state.failures;
    state.away = false;
    state.failures = 0;
    state.announced = true;
    std::string text = before ? fmt::format("{} answers again ({} found it; {} failed calls while it was away)", described.name, withoutArea(part), failures)
                              : fmt::format("{} answers now ({} found it; {} failed calls before it did)", described.name, withoutArea(part), failures);
    if (!described.resumed.empty())
        text += ": " + described.resumed;
    return OutageLine { LogLevel::info, described.area, std::move(text) };
}

bool ServerOutage::firstSeen(std::string_view server)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    auto& state = all.states[keyOf(server)];
    return !std::exchange(state.announced, true);
}

bool ServerOutage::isAway(std::string_view server)
{
    auto& all = servers();
    std::lock_guard lock(all.mutex);
    // Looks up without inserting, so asking about an unknown server adds no entry and gives false.
    auto found = all.states.find(keyOf(server));
    return found != all.states.end() && found->second.away;
}

} // namespace kiv::base
