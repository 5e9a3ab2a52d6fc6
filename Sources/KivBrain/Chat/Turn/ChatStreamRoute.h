#pragma once

#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivBrain/TurnRunner.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace kiv::brain::chat {

inline constexpr std::string_view streamPath = "/v1/chat/stream";
// What one chat stream holds of the process's descriptors: its caller's
// socket and the three connections a turn opens to the model server at most.
inline constexpr std::size_t streamHolds = 4;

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
