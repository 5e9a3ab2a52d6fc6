/*
 * Builds three fixed teams and puts them into a store through callbacks. Each team is made on
 * first use and kept in a function-local static; templates() copies those same objects into one
 * list, which both installers walk in order. The installers differ in what they do with teams
 * already there: one leaves the store alone, the other empties it first.
 */
#include "KivAgents/DefaultTeams.h"

namespace kiv::agents::defaultteams {

namespace {

constexpr std::string_view coordinator = "vello";

// The values are positional, so they must follow the member order of AgentTeam. The creation time
// is the moment a team is first asked for, not the moment it is installed.
AgentTeam makeTemplate(std::string id, std::string name, std::string description)
{
    return AgentTeam { std::move(id), std::move(name), std::string(coordinator), { "yarrick", "tulla" }, std::move(description),
        time::Clock::now(), std::nullopt };
}

const AgentTeam& research()
{
    static const AgentTeam team = makeTemplate("research-team", "Research Team",
        "Multi-agent research team. Vee coordinates, Yarrick provides creative analysis, Tulla handles data gathering. Best for "
        "complex research tasks that benefit from multiple perspectives.");
    return team;
}

const AgentTeam& codeReview()
{
    static const AgentTeam team = makeTemplate("code-review-team", "Code Review Team",
        "Code review team. Vee coordinates the review, Yarrick analyzes architecture and logic, Tulla checks for patterns and "
        "consistency. Best for thorough multi-angle code reviews.");
    return team;
}

const AgentTeam& contentCreation()
{
    static const AgentTeam team = makeTemplate("content-creation-team", "Content Creation Team",
        "Full content creation pipeline. Vee coordinates and plans, Yarrick provides creative framing, Tulla ensures clarity and "
        "consistency. Best for articles, reports, and documentation.");
    return team;
}

// Calling an empty std::function throws, and the log parameter defaults to an empty one, hence the
// test. The store callbacks get no such test and must be set.
void say(const Log& log, const std::string& message)
{
    if (log)
        log(message);
}

void createAll(const CreateTeam& createTeam)
{
    for (const auto& team : templates())
        createTeam(team);
}

} // namespace

AgentTeam researchTeam()
{
    return research();
}

AgentTeam codeReviewTeam()
{
    return codeReview();
}

AgentTeam contentCreationTeam()
{
    return contentCreation();
}

const std::vector<AgentTeam>& templates()
{
    static const std::vector<AgentTeam> all { research(), codeReview(), contentCreation() };
    return all;
}

void installIfNeeded(const ExistingTeams& existingTeams, const CreateTeam& createTeam, const Log& log)
{
    // A single stored team of any kind is enough to skip the whole installation, so a built-in
    // team the user deleted does not come back while another team remains.
    if (!existingTeams().empty())
        return;
    say(log, "Installing " + std::to_string(templates().size()) + " default team(s)");
    createAll(createTeam);
    say(log, "Default teams installed");
}

void resetToDefaults(const ExistingTeams& existingTeams, const DeleteTeam& deleteTeam, const CreateTeam& createTeam, const Log& log)
{
    // existingTeams returns its vector by value, so the loop walks a snapshot and deleteTeam may
    // change the store meanwhile. Deleting comes before creating, because the templates reuse
    // fixed ids and would otherwise be deleted or collide with their older copies.
    for (const auto& team : existingTeams())
        deleteTeam(team.id);
    createAll(createTeam);
    say(log, "Teams reset to defaults");
}

} // namespace kiv::agents::defaultteams
