#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <string_view>

namespace kiv::brain {

struct GatewayServices;

inline constexpr std::size_t maxRelayBodyBytes = 65536;
inline constexpr std::size_t maxRelayTextCharacters = 8000;

inline constexpr std::string_view allowRemoteZuraziruKey = "kiv.wt.allowRemoteZuraziru";
inline constexpr std::string_view routeToCCKey = "kiv.wt.routeToCC";
inline constexpr std::string_view ccWorkDirKey = "kiv.wt.ccWorkDir";
inline constexpr std::string_view ccConversationIDKey = "kiv.wt.ccConversationID";
inline constexpr std::string_view autoRebuildRestartKey = "kiv.wt.autoRebuildRestart";

// The walkie-talkie window and the companion modes, driven by a paired phone
// or any authenticated client through the desktop mode bridge. Without the
// desktop's slots they answer {"ok":false,"error":"desktop_unavailable"}.
ResponseBytes desktopModeEnterResponse(const GatewayServices& services);
ResponseBytes desktopModeExitResponse(const GatewayServices& services);
ResponseBytes desktopModeStateResponse(const GatewayServices& services);
ResponseBytes walkieTalkieRelayResponse(const RouteRequest& request, const GatewayServices& services);
ResponseBytes walkieTalkieLevelResponse(const RouteRequest& request, const GatewayServices& services);
ResponseBytes companionModesResponse(const GatewayServices& services);
// A "version" other than the current one answers 409 and changes nothing.
ResponseBytes companionModesUpdateResponse(const RouteRequest& request, const GatewayServices& services);

} // namespace kiv::brain
