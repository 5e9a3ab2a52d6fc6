#pragma once

#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivBrain/TurnRunner.h"

#include <memory>
#include <string_view>

namespace kiv::brain::chat {

inline constexpr std::string_view streamPath = "/v1/chat/stream";

// What the chat route needs: the turn's services and the pool its turns run
// on, which the brain drains when it stops.
struct ChatStreamServices {
    ChatTurnServices turn;
    std::shared_ptr<TurnRunner> turns;
};

// The gateway's hand-over of POST /v1/chat/stream, its body read: the turn
// runs on the pool, and the connection closes when it ends.
void handleStream(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const ChatStreamServices& services);

} // namespace kiv::brain::chat
