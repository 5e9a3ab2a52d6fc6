#pragma once

#include "KivAgents/AgentTeam.h"

#include <functional>
#include <string>
#include <vector>

// The three built-in teams, each coordinated by the lead agent, and their
// installation into whatever keeps teams: the caller hands in the store's
// operations, which are called one after another, never in parallel.
namespace kiv::agents::defaultteams {

using ExistingTeams = std::function<std::vector<AgentTeam>()>;
using CreateTeam = std::function<void(const AgentTeam&)>;
using DeleteTeam = std::function<void(const std::string& teamID)>;
using Log = std::function<void(const std::string&)>;

// Each built once per process, so repeated reads are equal, createdAt included.
AgentTeam researchTeam();
AgentTeam codeReviewTeam();
AgentTeam contentCreationTeam();
// Research, code review, content creation.
const std::vector<AgentTeam>& templates();

// Creates the templates only when the store holds no team at all.
void installIfNeeded(const ExistingTeams& existingTeams, const CreateTeam& createTeam, const Log& log = {});

// Deletes every stored team, the user's own included, then creates the templates.
void resetToDefaults(const ExistingTeams& existingTeams, const DeleteTeam& deleteTeam, const CreateTeam& createTeam, const Log& log = {});

} // namespace kiv::agents::defaultteams
