#pragma once

#include "KivBrain/Agents/AgentModelChoice.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/Routes/PeripheryServices.h"

#include <string_view>

namespace kiv::brain::chat {
struct CodingAgentServices;
}

namespace kiv::brain {

class AgentRegistry;
class DesktopModeBridge;

// What the desktop-mode, walkie-talkie and companion routes read. Without the
// desktop the routes answer as their comments say.
struct CompanionRouteServices {
    DesktopModeBridge* desktopMode { nullptr };
    // The walkie-talkie settings, the log, the relay's working folder and rebuild.
    const PeripheryServices& periphery;
    // Where a relayed line goes when it is routed to the coding agent.
    const chat::CodingAgentServices& codingAgent;
    // A localModel is chosen as an agent's model is, and becomes the model of
    // the agent in use and the brain's local model, as the Models app's
    // "Use" makes it; the window's own switch runs when it offers one.
    ServableModels servable {};
    AgentRegistry* agents { nullptr };
    std::function<void(std::string_view model)> useLocalModel {};
};

inline constexpr std::size_t maxRelayBodyBytes = 65536;
inline constexpr std::size_t maxRelayTextCharacters = 8000;

inline constexpr std::string_view allowRemoteZuraziruKey = "kiv.wt.allowRemoteZuraziru";
inline constexpr std::string_view ccConversationIDKey = "kiv.wt.ccConversationID";
inline constexpr std::string_view autoRebuildRestartKey = "kiv.wt.autoRebuildRestart";

// The walkie-talkie window and the companion modes, driven by a paired phone
// or any authenticated client through the desktop mode bridge. Without the
// desktop's slots they answer {"ok":false,"error":"desktop_unavailable"} with its cause and fix.
ResponseBytes desktopModeEnterResponse(const CompanionRouteServices& services);
ResponseBytes desktopModeExitResponse(const CompanionRouteServices& services);
ResponseBytes desktopModeStateResponse(const CompanionRouteServices& services);
ResponseBytes walkieTalkieRelayResponse(const RouteRequest& request, const CompanionRouteServices& services);
ResponseBytes walkieTalkieLevelResponse(const RouteRequest& request, const CompanionRouteServices& services);
ResponseBytes companionModesResponse(const CompanionRouteServices& services);
// A "version" other than the current one answers 409 and changes nothing; a
// localModel the model choice refuses answers 400 with its reason and
// changes nothing, and one it warns of is used and answered with the warning.
ResponseBytes companionModesUpdateResponse(const RouteRequest& request, const CompanionRouteServices& services);

} // namespace kiv::brain
