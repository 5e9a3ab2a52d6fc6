#pragma once

#include "KivBrain/Routes/StreamContext.h"

#include <memory>
#include <string_view>

namespace kiv::brain::chat {

inline constexpr std::string_view streamPath = "/v1/chat/stream";

// The gateway's hand-over of POST /v1/chat/stream, its body read: the turn
// runs on a thread of its own, and the connection closes when it ends.
void handleStream(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const StreamContext& context);

} // namespace kiv::brain::chat
