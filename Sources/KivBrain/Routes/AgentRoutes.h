#pragma once

#include "KivBrain/Agents/AgentModelChoice.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class AgentRegistry;
class DesktopModeBridge;

// Where the paths of the routes about one agent begin.
inline constexpr std::string_view agentsPrefix = "/v1/agents/";

// The agent routes answer from the brain's agent registry; without one the
// lists are empty, lookups miss and changes answer 503.

// GET /v1/agents and GET /v1/agents/background: decorated agents by id.
// Each foreground agent also names the model its chats run now and, when
// that is not its own, why (`chooseAgentModel` over `servable`).
ResponseBytes agentsListResponse(const AgentRegistry* registry, const ServableModels& servable = {});
ResponseBytes backgroundAgentsListResponse(const AgentRegistry* registry);
// The model an agent made without one starts on: the lead agent's when that
// is a local chat model, else the local model the desktop runs.
std::string newAgentModel(const AgentRegistry* registry, const DesktopModeBridge* desktopMode);
// A model the choice refused: 400 with its reason and the member refused, so
// a client puts that field back and says why where it was typed.
ResponseBytes refusedModelResponse(const AgentModelChoice& choice, std::string_view member);
// POST /v1/agents: the body becomes the agent's file, unchanged unless its
// model is absent, null or blank (then it is given the local model in use)
// or refused (then nothing is stored). The answer names the model stored
// and the one that answers, with a warning when they differ or none does.
ResponseBytes agentCreateResponse(std::string_view body, AgentRegistry* registry, const ServableModels& servable);
// GET /v1/agents/<id>: foreground agents only.
ResponseBytes agentGetResponse(const std::string& id, const AgentRegistry* registry);
// The local model server's installed model names; nothing when it cannot be asked.
using InstalledModelNames = std::function<std::optional<std::vector<std::string>>()>;
// The server's models, asked only when it answers, so a down server does
// not read as one without models; nothing to ask without a server.
InstalledModelNames installedModelNames(std::shared_ptr<OllamaManager> ollama);

// PUT /v1/agents/<id>: the body's members replace the stored ones. A body
// that is not a JSON object, names no agent field or gives a model that is
// neither a string nor null is refused; a new model passes the choice
// POST makes, and the answer says it as POST's does.
ResponseBytes agentUpdateResponse(const std::string& id, std::string_view body, AgentRegistry* registry, const ServableModels& servable = {});
ResponseBytes agentDeleteResponse(const std::string& id, AgentRegistry* registry);
ResponseBytes agentResetResponse(const std::string& id, AgentRegistry* registry);
ResponseBytes agentRecommendModelResponse(const std::string& id, std::string_view body, const AgentRegistry* registry);

// The stored object with "isBuiltIn": true for a built-in agent and "kind"
// defaulted to "foreground", pretty-printed with sorted keys. Bytes that are
// not an object with a string "id" come back unchanged.
std::string decorateAgentBlob(std::string_view bytes);

// The block of routes under "/v1/agents/": reset, recommend-model, get,
// update and delete. Nothing for any other method.
std::optional<ResponseBytes> agentBlockResponse(const RouteRequest& request, AgentRegistry* registry, const ServableModels& servable = {});

} // namespace kiv::brain
